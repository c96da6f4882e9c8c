#include "robot.h"

#include <cstring>
#include <list>

#include "../console/trace.h"

namespace {

struct commpath {
  int flag1, flag2, ClientSock, ServerSock;
  char ClientIP[16];
  unsigned short Clientport;
};

std::list<commpath> commpaths;  // oldest first

}  // namespace

int CheckRobotRequest(unsigned, std::string_view request, commmgtWK& wk) {
  wk.flag1 = wk.flag2 = 0;
  wk.OldServerSock = -1;
  if (FindTextNoCase(request, "User-Agent: Brontel/", 19) < 0) return 0;
  wk.flag1 = 1;
  if (FindTextNoCase(request, "Request-Range: bytes=", 20) < 0) return 0;
  wk.flag2 = 1;
  return 1;
}

void commpath_add(const commmgtWK& wk) {
  commpath e{wk.flag1, wk.flag2, wk.ClientSock, wk.ServerSock, {}, wk.Clientport};
  std::memcpy(e.ClientIP, wk.ClientIP, sizeof e.ClientIP);
  commpaths.push_back(e);
}

int commpath_remove(int server_sock) {
  for (auto it = commpaths.begin(); it != commpaths.end(); ++it) {
    if (it->ServerSock == server_sock) {
      commpaths.erase(it);
      return 1;
    }
  }
  return 0;
}

void commpath_free() {
  TraceWriteHeld(0, "free_chain element=%x\n", 0u);
  for (auto& e : commpaths) TraceWriteHeld(0, "free_chain_element=%x\n", static_cast<unsigned>(e.ServerSock));
  commpaths.clear();
}
