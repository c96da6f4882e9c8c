// Bringing the proxy up and down.
#pragma once
#include <string>

// Directory notices of the start-up check, by kind (1 cache, 2 HTTP home, 3 log, 4 trace).
extern std::string DirNotices[5];

// Runs the start-up sequence in the working directory, listening on `port`.
// Returns 0 when serving, 1 when the program must end (block list file missing), 3 when there is
// no listener.
int TorvaneStartup(unsigned short port);
// The confirmed end: settings written, listener closed, every thread ended, lists freed.
void TorvaneEnd();
