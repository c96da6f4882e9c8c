// Renders Torvane's window as on a first start (offscreen, in a scratch folder) into a PNG:
//   torvane_screenshot OUT.png
#include <ftw.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "ui_qt.h"
#include "window.h"

namespace {

int remove_entry(const char* p, const struct stat*, int, FTW*) { return std::remove(p); }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: torvane_screenshot OUT.png\n");
    return 2;
  }
  char cwd[4096];
  std::string out = argv[1][0] == '/' ? argv[1] : std::string(getcwd(cwd, sizeof cwd)) + "/" + argv[1];
  char tmpl[] = "/tmp/tvn_shot_XXXXXX";
  std::string dir = mkdtemp(tmpl);
  if (chdir(dir.c_str()) != 0) return 1;
  setenv("DRIVE_ROOT", (dir + "/drives").c_str(), 1);
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  UiQtOpen(&argc, argv);
  UiScriptBegin();  // nothing may wait for a person
  // The usual port; when another proxy holds it the window runs without a listener, as it would.
  int r = TorvaneWindowOpen(7000);
  bool ok = false;
  if (r == 0) {
    ok = UiTestGrab(TorvaneWindow(), out.c_str());
    TorvaneWindowEnd();
  }
  nftw(dir.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
  if (!ok) std::fprintf(stderr, "torvane_screenshot: no picture written\n");
  return ok ? 0 : 1;
}
