/*
 * Recognises robot requests by their User-Agent and Request-Range headers and keeps the list of
 * upstream transfers that a robot resume can take over. An entry is added when a server is
 * connected, marked interrupted with its socket and kept file when a robot transfer breaks, found
 * by client IP and URL, then removed or reaped after kKeptLimitMs. Reaping runs only inside add,
 * keep and lookup.
 */
#include "robot.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <list>

#include "clock.h"
#include "../console/trace.h"

namespace {

std::list<commpath> commpaths;  // oldest first

// A kept file first, then the socket: once the number is free it may name another file.
void release(const commpath& e) {
  if (!e.kept.path.empty()) std::remove(e.kept.path.c_str());
  // Only interrupted entries own their socket here; a running transfer closes its own.
  if (e.interrupted) UntrackAndClose(e.ServerSock);
}

}  // namespace

int CheckRobotRequest(unsigned, std::string_view request, commmgtWK& wk) {
  wk.flag1 = wk.flag2 = 0;
  wk.OldServerSock = -1;
  wk.ResumeOffset = -1;
  if (FindTextNoCase(request, "User-Agent: Brontel/", 19) < 0) return 0;
  wk.flag1 = 1;
  // The 20 compared bytes end at "bytes", so p below points at the '=' tested next.
  long at = FindTextNoCase(request, "Request-Range: bytes=", 20);
  if (at < 0) return 0;
  wk.flag2 = 1;
  // "Request-Range: bytes=N-": the body bytes the robot already holds.
  size_t p = static_cast<size_t>(at) + 20;
  if (p < request.size() && request[p] == '=' && p + 1 < request.size() && request[p + 1] >= '0' &&
      request[p + 1] <= '9') {
    // At most 18 digits keep strtoll within long long; with no digit after '=', flag2 stays 1 and
    // ResumeOffset -1.
    std::string digits(request.substr(p + 1, 18));
    wk.ResumeOffset = std::strtoll(digits.c_str(), nullptr, 10);
  }
  return 1;
}

void commpath_add(const commmgtWK& wk) {
  commpath_reap(static_cast<unsigned>(wk.ClientSock), MonotonicMs());
  commpath e;
  e.flag1 = wk.flag1;
  e.flag2 = wk.flag2;
  e.ClientSock = wk.ClientSock;
  e.ServerSock = wk.ServerSock;
  std::memcpy(e.ClientIP, wk.ClientIP, sizeof e.ClientIP);
  e.Clientport = wk.Clientport;
  commpaths.push_back(std::move(e));
}

void commpath_keep(unsigned id, int server_sock, std::string_view url, KeptFile kept) {
  long long now = MonotonicMs();
  commpath_reap(id, now);
  for (auto& e : commpaths) {
    if (e.ServerSock == server_sock && !e.interrupted) {
      e.interrupted = true;
      e.since = now;
      e.url = url;
      e.kept = std::move(kept);
      return;
    }
  }
  // With no running entry, a temporary interrupted one lets release close the socket and remove
  // the file at once.
  commpath lone;
  lone.ServerSock = server_sock;
  lone.interrupted = true;
  lone.kept = std::move(kept);
  release(lone);
}

int commpath_get_robot_inf(unsigned id, const char* client_ip, std::string_view url, commpath* out) {
  commpath_reap(id, MonotonicMs());
  for (auto& e : commpaths) {
    if (e.interrupted && e.flag1 == 1 && std::strcmp(e.ClientIP, client_ip) == 0 && e.url == url) {
      TraceWriteHeld(id, "commpath_get_robot_inf_同じものが存在している。%s\n", e.ClientIP);
      // The entry stays in the list; only commpath_remove hands over its socket and file.
      if (out) *out = e;
      return 1;
    }
  }
  TraceWriteHeld(id, "commpath_get_robot_inf_同じものが存在しない。\n");
  return 0;
}

int commpath_remove(int server_sock, commpath* out) {
  for (auto it = commpaths.begin(); it != commpaths.end(); ++it) {
    if (it->ServerSock == server_sock) {
      if (out) *out = std::move(*it);
      commpaths.erase(it);
      return 1;
    }
  }
  return 0;
}

int commpath_reap(unsigned id, long long now_ms) {
  int n = 0;
  for (auto it = commpaths.begin(); it != commpaths.end();) {
    // E.g. an entry broken off at 5,000 ms is released from 605,000 ms on.
    if (it->interrupted && now_ms - it->since >= kKeptLimitMs) {
      TraceWriteHeld(id, "\n(%x)commpath_再開されなかったソケット番号 %x をクローズしました。\n", id,
                     static_cast<unsigned>(it->ServerSock));
      release(*it);
      it = commpaths.erase(it);
      ++n;
    } else {
      ++it;
    }
  }
  return n;
}

void commpath_free() {
  TraceWriteHeld(0, "free_chain element=%x\n", static_cast<unsigned>(commpaths.size()));
  for (auto& e : commpaths) {
    TraceWriteHeld(0, "free_chain_element=%x\n", static_cast<unsigned>(e.ServerSock));
    release(e);
  }
  commpaths.clear();
}
