#pragma once

// Thread routine: accepts and serves connections until accept fails.
void ServerThread(int listen_fd, int LocalClientID);
// Starts one more ServerThread while fewer than MaxThread run: 1 started, 0 at the limit,
// -1 when no thread could be created.
int StartServerThread(int listen_fd);
