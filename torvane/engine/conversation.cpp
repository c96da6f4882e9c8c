// One client connection: read the request, log it, recognise the robot, parse and serve it.
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>
#include <unordered_set>

#include "engine.h"
#include "net.h"
#include "replies.h"
#include "robot.h"
#include "tunnel.h"
#include "../console/log.h"
#include "../console/trace.h"

std::atomic<int> nClientID{0};

namespace {

// Every open socket is registered here so ShutdownTrackedSockets can shut them all down. `closing`
// makes any socket tracked after that point shut down at once.
std::mutex tracked_mutex;
std::unordered_set<int> tracked;
bool closing = false;

// A direct request ("GET /x HTTP/1.0") becomes a proxy request for the local web server.
void rewrite_direct(std::string& T) {
  size_t b = T.find(' ');
  if (b == std::string::npos) return;
  size_t p = T.find_first_not_of(' ', b);
  if (p != std::string::npos && T[p] == '/') T.insert(p, "http://localhost");
}

}  // namespace

void TrackSocket(int fd) {
  std::lock_guard<std::mutex> g(tracked_mutex);
  tracked.insert(fd);
  if (closing) ::shutdown(fd, SHUT_RDWR);
}

// The descriptor leaves the set before it is closed. Its number may be reused by a new socket at
// once, and that socket must not be shut down through a stale entry.
void UntrackAndClose(int fd) {
  if (fd < 0) return;
  {
    std::lock_guard<std::mutex> g(tracked_mutex);
    tracked.erase(fd);
  }
  ::close(fd);
}

void ShutdownTrackedSockets() {
  std::lock_guard<std::mutex> g(tracked_mutex);
  closing = true;
  for (int fd : tracked) ::shutdown(fd, SHUT_RDWR);
}

void CloseClient(commmgtWK& wk) {
  // `end_flag` makes a second close of the same client do nothing.
  if (wk.end_flag) return;
  UntrackAndClose(wk.ClientSock);
  wk.end_flag = 1;
}

void CloseClientLingering(commmgtWK& wk) {
  if (wk.end_flag) return;
  ::shutdown(wk.ClientSock, SHUT_WR);
  char sink[4096];
  for (int i = 0; i < 256; ++i)  // at most 1 MB or 2 s of unread request
    if (RecvWait(wk.ClientSock, sink, sizeof sink, 2000) <= 0) break;
  CloseClient(wk);
}

int CommunicationWithClient(int sock, int, commmgtWK& wk) {
  unsigned id = static_cast<unsigned>(sock);
  std::string head, T, MethodID, host, URL;
  int port = 80;
  RequestBody body;
  while (!wk.end_flag) {
    // 0 means the client's connection ended. A negative result is a malformed head and gets a Bad
    // Request reply.
    int r = ReadRequestHead(id, sock, head, body);
    if (r == 0) break;
    if (r < 0) {
      BadRequestMessageToClient(wk);
      break;
    }
    if (Tracing()) {
      char line[160];
      std::snprintf(line, sizeof line, "\n(%x)クライアントからの読み込みバッフアの状態: %x; %d; %x; \n", id, 0u,
                    static_cast<int>(head.size()), 0u);
      int t = TraceData(id, line, head, true);
      // A trace failure of either kind ends the conversation.
      if (t == 1) {
        std::printf("(%x)File cann't create !!!: %lx \n", id, static_cast<unsigned long>(sock));
        break;
      }
      if (t == 2) {
        std::printf("***入力エラー***\n");
        break;
      }
    }
    if (FindTextNoCase(head, "localhost/tvn.info.txt", 21) < 0) AccessLogWrite(head, id);
    CheckRobotRequest(id, head, wk);
    // T is a copy, so `head` keeps the client's bytes while T is rewritten and parsed.
    T = head;
    if (HTTPServerSW == 1) rewrite_direct(T);
    if (ParseData(id, T, MethodID, host, port, URL) == 0) {
      BadRequestMessageToClient(wk);
      break;
    }
    // MethodID carries its trailing space, as the comparison shows.
    if (MethodID == "CONNECT ") TunnelRequest(id, T, host, port, URL, wk, body.early);
    else ProxySendRcv(id, T, MethodID, host, port, URL, wk, body);
  }
  TraceWrite(id, "\n(%x)CommunicationWithClient-censor=%sです。\n", id, "censor");
  TraceWrite(id, "\n(%x)CommunicationWithClient-を出ます。\n", id);
  return 1;
}
