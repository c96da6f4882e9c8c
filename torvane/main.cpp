// torvane [--headless] [--port N] [--connect-ports P,...]: the caching and filtering proxy.
#include <signal.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/startup.h"
#include "engine/tunnel.h"

namespace {

int usage() {
  std::fprintf(stderr, "usage: torvane [--headless] [--port N] [--connect-ports P[,P...]]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  unsigned short port = 7000;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--headless") == 0) continue;
    if (std::strcmp(argv[i], "--port") == 0 && i + 1 < argc) {
      char* end;
      long p = std::strtol(argv[++i], &end, 10);
      if (*end || p < 1 || p > 65535) return usage();
      port = static_cast<unsigned short>(p);
      continue;
    }
    if (std::strcmp(argv[i], "--connect-ports") == 0 && i + 1 < argc) {
      if (!SetConnectPorts(argv[++i])) return usage();
      continue;
    }
    return usage();
  }
  // SIGINT and SIGTERM are the confirmed close; every thread leaves them to the main thread.
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  signal(SIGPIPE, SIG_IGN);

  if (int r = TorvaneStartup(port)) return r;
  int sig = 0;
  sigwait(&set, &sig);
  TorvaneEnd();
  return 0;
}
