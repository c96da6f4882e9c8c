// Robot sessions: recognising the robot's requests and the list of upstream transfers
// (the commpath list) that a resume can take over.
#pragma once
#include <string_view>

#include "engine.h"

// Sets flag1/flag2/OldServerSock of `wk`; 1 for a resume request, else 0.
int CheckRobotRequest(unsigned id, std::string_view request, commmgtWK& wk);

// The commpath list; callers hold SyncSemaphore.
void commpath_add(const commmgtWK& wk);
int commpath_remove(int server_sock);
// Frees the whole list at the end of the program.
void commpath_free();
