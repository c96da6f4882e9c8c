// Torvane's process-wide settings, loaded from "TVN.ini" at start-up and written back at exit.
#pragma once
#include <atomic>
#include <mutex>
#include <string>

// A text setting that the window thread may change while client threads read it.
class SharedText {
 public:
  SharedText() = default;
  explicit SharedText(std::string v) : v_(std::move(v)) {}
  std::string get() const {
    std::lock_guard<std::mutex> g(m_);
    return v_;
  }
  void set(std::string v) {
    std::lock_guard<std::mutex> g(m_);
    v_ = std::move(v);
  }

 private:
  mutable std::mutex m_;
  std::string v_;
};

extern std::atomic<int> TVN_PORT_NO, MaxThread, ProxySwitch, ProxyServerPortNo, LBPortNo;
extern std::atomic<int> SiteCopyMode, FilterSW, JunkSW, PrivacySW, CookieCut, RefererOff, PragmaCut;
extern std::atomic<int> PutProhibit, CgiProhibit, CGICacheMode, HTTPServerSW;
extern std::atomic<int> NudeLevel, SexLevel, ViolenceLevel, LanguageLevel, EtcLevel, FilteringMethod;
extern SharedText ProxyDomainName, LBDomainName, CacheBaseDir, HttpHomeDir, blocklistfile;

struct LogSettingsRec {
  std::atomic<int> LogFileCreationMode{0};
  std::atomic<int> LoggingMode{1};
  std::atomic<int> LogDataPrecision{0};
  SharedText LogBaseDir;  // always ends in "/"
};
extern LogSettingsRec LogSettings;

// Client access rules; read at start-up only.
struct AccessRulesRec {
  int rule_flag = 0;
  int order = 0;       // 0 not set, 1 allow-first, 2 deny-first
  int allow_kind = 0;  // 0 none, 1 name pattern, 2 address pattern
  std::string allow_pattern;
  int deny_kind = 0;
  std::string deny_pattern;
};
extern AccessRulesRec AccessRules;

extern std::atomic<int> tracesw;
extern std::string tracefile;
extern std::string StartDir;  // working directory at start-up, ending in "/"

// Label bureau defaults (settings-level texts).
extern const char* const kDefaultLBDomainName;

// Defaults of every setting; `start_dir` becomes StartDir and the default log directory.
void SetDefaultSettings(const std::string& start_dir);
// Reads "TVN.ini" in StartDir. Returns 1 when it cannot be opened or a read error occurs, else 0.
int ReadSettings();
// Replaces "TVN.ini" in StartDir with the fixed list of lines. Returns 0, or 1 when not written.
int WriteSettings();
