// The robot's resume: the temporary file of its interrupted transfer is carried over to the
// resumed transfer, which joins the rest of the reply onto it.
#include <cstdio>
#include <mutex>

#include "cache.h"
#include "../engine/robot.h"
#include "../console/trace.h"

void CachePrepareResume(unsigned id, int server_sock, std::string_view url, CacheState& cs, commmgtWK& wk) {
  commpath old;
  bool found;
  {
    std::lock_guard<std::mutex> g(SyncSemaphore);
    found = commpath_get_robot_inf(id, wk.ClientIP, url, &old) && commpath_remove(old.ServerSock, &old);
  }
  wk.OldServerSock = -1;
  if (!found) return;  // no earlier transfer: the reply starts a fresh temporary file
  wk.OldServerSock = old.ServerSock;
  std::string from = cs.cachesw == 1 ? TempName(cs, old.ServerSock) : std::string();
  if (!old.kept.path.empty() && old.kept.path == from) {
    // Renamed while the old socket is still open, so no other transfer can own that name yet.
    std::string to = TempName(cs, server_sock);
    if (std::rename(from.c_str(), to.c_str()) == 0) {
      cs.tempname = to;
      cs.carried = old.kept;
      cs.carried.path = to;
    } else {
      TraceWrite(id, "RecieverThread_oldtempfilename=%s doesn'texist !!!\n", from.c_str());
      std::remove(from.c_str());
    }
  } else {
    TraceWrite(id, "RecieverThread_oldtempfilename=%s doesn'texist !!!\n", from.c_str());
    if (!old.kept.path.empty()) std::remove(old.kept.path.c_str());
  }
  UntrackAndClose(old.ServerSock);
  TraceWrite(id, "\n(%x)CheckRobotRequest-commmgtWK->OldServerSockソケット番号 %x をクローズしました。\n", id,
             static_cast<unsigned>(old.ServerSock));
}
