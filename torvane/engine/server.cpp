// The listener's threads: each accepts one connection at a time, admits it and serves it.
#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "engine.h"
#include "net.h"
#include "server.h"
#include "../console/log.h"
#include "../console/trace.h"
#include "../control/access.h"

namespace {

std::string client_name(unsigned id, const std::string& addr, const sockaddr_in& sa) {
  if (addr.compare(0, 9, "127.0.0.1") == 0) return "localhost";
  char host[NI_MAXHOST];
  // The lookup runs without the lock, so a slow name server stalls no other connection.
  if (getnameinfo(reinterpret_cast<const sockaddr*>(&sa), sizeof sa, host, sizeof host, nullptr, 0, NI_NAMEREQD) != 0) {
    TraceWrite(id, "\nServerThread-サーバホスト[%s]の情報獲得に失敗しました\n", addr.c_str());
    return {};
  }
  return host;
}

}  // namespace

// The compare-exchange loop reloads n on each failed attempt and retries until it claims slot n
// below MaxThread. That slot number becomes the new thread's LocalClientID. If the thread cannot
// be created, the slot is given back.
int StartServerThread(int listen_fd) {
  // The slot is taken before the thread starts, so the pool never outgrows MaxThread.
  int n = nClientID.load();
  do {
    if (n >= MaxThread) return 0;
  } while (!nClientID.compare_exchange_weak(n, n + 1));
  try {
    std::thread(ServerThread, listen_fd, n).detach();
    return 1;
  } catch (...) {
    --nClientID;
    return -1;
  }
}

void ServerThread(int listen_fd, int LocalClientID) {
  unsigned lid = static_cast<unsigned>(listen_fd);
  for (;;) {
    sockaddr_in sa{};
    socklen_t sl = sizeof sa;
    int c = ::accept4(listen_fd, reinterpret_cast<sockaddr*>(&sa), &sl, SOCK_CLOEXEC);
    if (c < 0) {
      // An interrupted call or a connection aborted before acceptance only retries. Any other
      // error ends this thread and returns its slot to nClientID.
      if (errno == EINTR || errno == ECONNABORTED) continue;
      TraceWrite(lid, "\n(%x)ServerThread-ACCEPTエラー(エラー番号=%d)-クライアント用ソケット番号は %lx です \n", lid, errno,
                 static_cast<unsigned long>(lid));
      TraceWrite(lid, "\n(%x)ServerThread-Threadを終了せます。nClientIDは %lx です、MaxThreadは %lx です \n", lid,
                 static_cast<unsigned long>(nClientID.load()), static_cast<unsigned long>(MaxThread.load()));
      --nClientID;
      return;
    }
    TrackSocket(c);
    unsigned id = static_cast<unsigned>(c);
    commmgtWK wk;
    std::string addr = DottedAddress(sa);
    unsigned short port = ntohs(sa.sin_port);
    // The name is empty when the lookup failed. It is cut to 127 bytes before it is checked and
    // logged.
    std::string name = client_name(id, addr, sa).substr(0, 127);
    // A nonzero result means refused. The refused socket is closed and this thread goes straight
    // back to accept without starting another thread.
    int refused = CheckClientAuthrization(id, name, addr, AccessRules);
    TraceWrite(id, "ServerThread- CheckClientAuthrizationの返却コード= %x\n", refused);
    char line[512];
    if (refused) {
      std::snprintf(line, sizeof line, "Unauthrized access from DN=%s,IP adress=%s,Port=%d\n", name.c_str(),
                    addr.c_str(), port);
      ConnectLogWrite(line);
      UntrackAndClose(c);
      continue;
    }
    std::snprintf(line, sizeof line, "DN=%s,IP adress=%s,Port=%d\n", name.c_str(), addr.c_str(), port);
    ConnectLogWrite(line);
    wk.ClientSock = c;
    wk.end_flag = 0;
    std::snprintf(wk.ClientIP, sizeof wk.ClientIP, "%s", addr.c_str());
    wk.Clientport = port;
    // Another accepting thread is started before serving, so the listener stays attended while
    // this one is busy. At the limit (0) serving goes on anyway. A creation failure (-1) closes
    // this client and ends this thread, giving back its slot.
    if (StartServerThread(listen_fd) < 0) {
      TraceWrite(id, "\n(%x)ServerThread-サーバ・スレッドを生成できませんでした\n", id);
      UntrackAndClose(c);
      --nClientID;
      return;
    }
    int r = CommunicationWithClient(c, LocalClientID, wk);
    TraceWrite(id, "ServerThread- CommunicationWithClientの返却コード= %x:end_flag=%x\n", r, wk.end_flag);
    // The client is closed here only when end_flag is still 0 after serving. Either way, the
    // thread then loops back to accept.
    if (wk.end_flag == 0) {
      CloseClient(wk);
      TraceWrite(id, "\n(%x)ServerThread-ThreadSockソケット番号 %x をクローズしました。\n", id, id);
    }
  }
}
