// The settings reader over arbitrary files; the writer's output reads back to the same numbers.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "console/settings.h"
#include "textfile.h"

// Creates one scratch folder on the first call and returns it for every later input; mkdtemp fills
// in the XXXXXX of the local array in place, so the name is copied out before the array goes.
static std::string dir() {
  static std::string d = [] {
    char t[] = "/tmp/fuzz_settings_XXXXXX";
    return std::string(mkdtemp(t));
  }();
  return d;
}

// Joins the listed numeric settings with commas, ending with AccessRules.order, so a whole reading
// can be compared with another as one string.
static std::string numbers() {
  std::string s;
  for (auto* v : {&TVN_PORT_NO, &MaxThread, &ProxySwitch, &ProxyServerPortNo, &LBPortNo, &SiteCopyMode, &FilterSW,
                  &JunkSW, &PrivacySW, &CookieCut, &RefererOff, &PragmaCut, &PutProhibit, &CgiProhibit, &CGICacheMode,
                  &HTTPServerSW, &NudeLevel, &SexLevel, &ViolenceLevel, &LanguageLevel, &EtcLevel, &FilteringMethod,
                  &LogSettings.LogFileCreationMode, &LogSettings.LoggingMode, &LogSettings.LogDataPrecision})
    s += std::to_string(v->load()) + ",";
  return s + std::to_string(AccessRules.order);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Defaults go back first, so a value left from the previous input cannot pass as read from this
  // one.
  SetDefaultSettings(dir());
  if (FilePtr f = OpenFile(dir() + "/TVN.ini", "wb")) std::fwrite(data, 1, size, f.get());
  ReadSettings();
  // Whatever the file holds, the values read must lie in these ranges.
  if (MaxThread < 1 || MaxThread > 100 || ProxySwitch < 0 || ProxySwitch > 1 || tracesw < 0 || tracesw > 5) std::abort();
  if (LogSettings.LogBaseDir.get().empty() || LogSettings.LogBaseDir.get().back() != '/') std::abort();
  if (WriteSettings() != 0) std::abort();
  std::string first = numbers();
  // Defaults again before rereading, so matching numbers can only have come back from the written
  // file.
  SetDefaultSettings(dir());
  if (ReadSettings() != 0 || numbers() != first) std::abort();
  return 0;
}
