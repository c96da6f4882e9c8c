// Robot sessions: recognising the robot's requests and the list of upstream transfers
// (the commpath list) from which the robot's resume takes over an interrupted transfer.
#pragma once
#include <string>
#include <string_view>

#include "engine.h"
#include "../cache/cache.h"

// Sets flag1, flag2, OldServerSock (none) and ResumeOffset of `wk`; 1 for a resume request.
int CheckRobotRequest(unsigned id, std::string_view request, commmgtWK& wk);

// One upstream transfer that has started and not been removed.
struct commpath {
  int flag1 = 0, flag2 = 0, ClientSock = -1, ServerSock = -1;
  char ClientIP[16] = "";
  unsigned short Clientport = 0;
  // A robot transfer that broke off: its server socket stays open (shut down) so that its
  // number, which names the kept temporary file, is not given to another transfer meanwhile.
  bool interrupted = false;
  long long since = 0;  // when it broke off (MonotonicMs)
  std::string url;
  KeptFile kept;
};

// A kept socket and file are released when no resume has come within this time.
constexpr long long kKeptLimitMs = 10 * 60 * 1000;

// The commpath list; callers hold SyncSemaphore.
void commpath_add(const commmgtWK& wk);
// Marks the transfer on `server_sock` as interrupted, keeping its socket and `kept` file for a
// resume of `url`. Without an entry both are released at once.
void commpath_keep(unsigned id, int server_sock, std::string_view url, KeptFile kept);
// The oldest interrupted robot transfer of `client_ip` for `url`: 1 and its fields, else 0.
// Transfers still running are never returned.
int commpath_get_robot_inf(unsigned id, const char* client_ip, std::string_view url, commpath* out);
// Removes the entry of `server_sock`: 1 and its fields, or 0. The caller then owns a kept
// socket and file.
int commpath_remove(int server_sock, commpath* out = nullptr);
// Releases interrupted transfers older than kKeptLimitMs at `now_ms`; returns how many.
int commpath_reap(unsigned id, long long now_ms);
// Frees the whole list at the end of the program, closing kept sockets and removing kept files.
void commpath_free();
