/*
 * CONNECT tunnels for HTTPS. TunnelRequest refuses blocked hosts and ports outside the allowed
 * set. It connects either to the target or to the parent proxy. Without a parent it answers the
 * client with its own 200 reply; with one, it forwards the client's CONNECT. It then passes on any
 * bytes the client sent early and relays both ways until one side stops, closing both sockets at
 * the end. The allowed port set is guarded by a mutex and replaced whole by SetConnectPorts.
 */
#include "tunnel.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <set>

#include "net.h"
#include "replies.h"
#include "../console/trace.h"

namespace {

// Fifteen minutes without traffic in either direction ends a tunnel.
constexpr int kTunnelIdleMs = 15 * 60 * 1000;

std::mutex ports_mutex;
std::set<int> connect_ports{443};

// Relays both ways until either side closes or fails, or nothing moves for the idle time.
void pump(int client, int server) {
  char buf[kBufSize];
  pollfd p[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
  for (;;) {
    // A timeout (0) or any error other than EINTR ends the relay.
    int r = ::poll(p, 2, kTunnelIdleMs);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return;
    for (int i = 0; i < 2; ++i) {
      // Hang-up and error events are read too, so recv returns 0 or fails and the relay ends
      // instead of polling forever.
      if (!(p[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      long n = ::recv(p[i].fd, buf, sizeof buf, 0);
      // Data read from one side goes to the other (index 1 - i). An end of stream, a read error or
      // a failed send ends both directions.
      if (n <= 0 || SendAll(p[1 - i].fd, buf, static_cast<size_t>(n)) != 0) return;
    }
  }
}

}  // namespace

bool SetConnectPorts(const char* list) {
  std::set<int> ports;
  const char* p = list;
  while (*p) {
    char* end;
    long v = std::strtol(p, &end, 10);
    // For example, "443,8443" gives {443, 8443}. "443,,8443" fails because strtol reads nothing at
    // the second comma. "443," passes because the pointer then lands on the terminator. Any value
    // outside 1 to 65535, or a character other than a comma after a number, rejects the whole
    // list.
    if (end == p || v < 1 || v > 65535 || (*end && *end != ',')) return false;
    ports.insert(static_cast<int>(v));
    p = *end ? end + 1 : end;
  }
  if (ports.empty()) return false;
  std::lock_guard<std::mutex> g(ports_mutex);
  // The set is swapped only after the whole list parsed, so a rejected list leaves the previous
  // ports in force.
  connect_ports = ports;
  return true;
}

bool ConnectPortAllowed(int port) {
  std::lock_guard<std::mutex> g(ports_mutex);
  return connect_ports.count(port) != 0;
}

void TunnelRequest(unsigned id, const std::string& T, const std::string& host, int port, const std::string& url,
                   commmgtWK& wk, const std::string& early) {
  std::string to_host = host;
  int to_port = port;
  // With a parent proxy, the connection goes to the configured proxy host and port instead of the
  // target.
  bool parent = ProxySwitch == 1;
  if (parent) {
    to_host = ProxyDomainName.get();
    to_port = ProxyServerPortNo;
  }
  if (BlockListRefuses(id, wk, to_host, url)) return;
  // The check uses the requested target port, not the parent proxy's port.
  if (!ConnectPortAllowed(port)) {
    ForbiddenMessageToClient(wk);
    return;
  }
  int server = ConnectionRequest(id, to_host, to_port, wk);
  if (server < 0) return;
  wk.ServerSock = server;
  // Through a parent proxy its own answer to the CONNECT reaches the client.
  const std::string established = "HTTP/1.0 200 Connection established\r\n\r\n";
  // Through a parent, the original request text T is forwarded and the parent's answer reaches the
  // client through the relay.
  bool ok = parent ? SendAll(server, T.data(), T.size()) == 0
                   : SendAll(wk.ClientSock, established.data(), established.size()) == 0;
  // The early bytes the client already sent are forwarded to the server before relaying begins.
  if (ok && !early.empty()) ok = SendAll(server, early.data(), early.size()) == 0;
  if (ok) pump(wk.ClientSock, server);
  UntrackAndClose(server);
  wk.ServerSock = -1;
  CloseClient(wk);
}
