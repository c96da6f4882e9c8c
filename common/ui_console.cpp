#include <cstdio>
#include <string>

#include "sjis.h"
#include "ui.h"

int UiMessageBox(const char* text, const char* title, unsigned flags) {
  std::string line = std::string("[") + title + "] " + text + "\n";
  std::string out = ToLocale(line);
  std::fwrite(out.data(), 1, out.size(), stderr);
  std::fflush(stderr);
  return (flags & 0xF) == UI_YESNO ? UI_IDYES : UI_IDOK;
}
