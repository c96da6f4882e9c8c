// Request heads from a client: the head reader over a real socket, then the parser.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/engine.h"
#include "console/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 200000) return 0;
  ProxySwitch = data[0] & 1;
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) return 0;
  // The input arrives in one piece (a pair's buffer holds it; the rest is dropped).
  ssize_t sent = send(sv[1], data + 1, size - 1, MSG_DONTWAIT | MSG_NOSIGNAL);
  shutdown(sv[1], SHUT_WR);
  std::string head;
  RequestBody body;
  int r = ReadRequestHead(0, sv[0], head, body);
  close(sv[0]);
  close(sv[1]);
  if (r < 0 && sent >= 25599) return 0;
  if (r <= 0) return 0;
  if (head.size() > 25599) std::abort();
  std::string T = head, method, host, url;
  int port = 80;
  if (ParseData(0, T, method, host, port, url) == 1 && !host.empty()) {
    // What a parse yields always fits its buffers.
    if (url.size() > 2559 || host.size() > url.size() || method.size() > 99) std::abort();
    if (port < 1 || port > 65535) std::abort();
    if (T.size() > head.size() + 2) std::abort();
  }
  return 0;
}
