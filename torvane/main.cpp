// torvane [--headless] [--port N] [--connect-ports P,...]: the caching and filtering proxy.
#include <signal.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "console/window.h"
#include "engine/startup.h"
#include "engine/tunnel.h"
#include "ui_qt.h"

namespace {

int usage() {
  std::fprintf(stderr, "usage: torvane [--headless] [--port N] [--connect-ports P[,P...]]\n");
  return 2;
}

// A window needs a display: an X or Wayland one, or a Qt platform named outright (offscreen too).
bool display_available() {
  for (const char* var : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    const char* v = std::getenv(var);
    if (v && *v) return true;
  }
  return false;
}

// The window's run: SIGINT and SIGTERM end the loop, which closes the window as confirmed.
int run_window(int argc, char** argv, unsigned short port, sigset_t set) {
  std::string error;
  if (!UiQtLoad(&argc, argv, &error)) {
    std::fprintf(stderr, "torvane: no window (%s); use --headless\n", error.c_str());
    return 3;
  }
  UiSetHelpDir(TVN_HELP_DIR);
  std::thread([set] {
    int sig = 0;
    sigwait(&set, &sig);
    UiPost([] { UiQuit(0); });
  }).detach();
  if (int r = TorvaneWindowOpen(port)) return r;
  return TorvaneWindowRun();
}

}  // namespace

// Under LeakSanitizer: fontconfig and the toolkit keep some caches until the process ends (the
// toolkit is loaded as a module, so its own suppressions are not seen).
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\nleak:libQt6\n"; }

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  unsigned short port = 7000;
  bool headless = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--headless") == 0) {
      headless = true;
      continue;
    }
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
  if (!headless && display_available()) return run_window(argc, argv, port, set);

  if (int r = TorvaneStartup(port)) return r;
  int sig = 0;
  sigwait(&set, &sig);
  TorvaneEnd();
  return 0;
}
