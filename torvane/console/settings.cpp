/*
 * Keeps every Torvane setting in process-wide globals, fills them with defaults, overlays values
 * read from "TVN.ini" and writes them all back. Numbers are std::atomic<int> and texts are
 * SharedText, so other threads can read them while the window changes them. SetDefaultSettings
 * must run first, because it sets StartDir, and StartDir locates the file for both ReadSettings
 * and WriteSettings. ReadSettings matches each line against the kKeys table and hands the value to
 * take, which stores it only if it passes that key's checks. A key missing from the file keeps its
 * default. WriteSettings always emits the same fixed list of lines.
 */
#include "settings.h"

#include <cstdio>
#include <cstring>

#include "sjis.h"
#include "textfile.h"
#include "trace.h"
#include "../control/access.h"

std::atomic<int> TVN_PORT_NO, MaxThread, ProxySwitch, ProxyServerPortNo, LBPortNo;
std::atomic<int> SiteCopyMode, FilterSW, JunkSW, PrivacySW, CookieCut, RefererOff, PragmaCut;
std::atomic<int> PutProhibit, CgiProhibit, CGICacheMode, HTTPServerSW;
std::atomic<int> NudeLevel, SexLevel, ViolenceLevel, LanguageLevel, EtcLevel, FilteringMethod;
SharedText ProxyDomainName, LBDomainName, CacheBaseDir, HttpHomeDir, blocklistfile;
LogSettingsRec LogSettings;
AccessRulesRec AccessRules;
std::atomic<int> tracesw;
// Unlike the atomics and SharedText values above, tracefile and StartDir are plain std::string
// with no lock of their own.
std::string tracefile;
std::string StartDir;

// Also the LBDomainName default that the tests expect in a freshly written file.
const char* const kDefaultLBDomainName = "labels.torvane.invalid";

void SetDefaultSettings(const std::string& start_dir) {
  StartDir = start_dir;
  // StartDir has "TVN.ini" appended directly, so it must end in a separator. An empty start_dir
  // becomes "/".
  if (StartDir.empty() || (StartDir.back() != '/' && StartDir.back() != '\\')) StartDir += '/';
  TVN_PORT_NO = 7000;
  MaxThread = 64;
  ProxySwitch = 0;
  ProxyDomainName.set("");
  ProxyServerPortNo = 8080;
  LBDomainName.set(kDefaultLBDomainName);
  LBPortNo = 80;
  CacheBaseDir.set("c:/cache");
  HttpHomeDir.set("c:/cache");
  SiteCopyMode = 1;
  FilterSW = JunkSW = PrivacySW = 0;
  CookieCut = RefererOff = PragmaCut = 1;
  PutProhibit = CgiProhibit = 0;
  CGICacheMode = 1;
  HTTPServerSW = 1;
  blocklistfile.set("blocklist.txt");
  NudeLevel = SexLevel = ViolenceLevel = LanguageLevel = EtcLevel = FilteringMethod = 0;
  LogSettings.LogFileCreationMode = 0;
  LogSettings.LoggingMode = 1;
  LogSettings.LogDataPrecision = 0;
  // The log directory defaults to StartDir. WriteSettings leaves out a LogBaseDir equal to
  // StartDir, so the key only appears in the file when it differs.
  LogSettings.LogBaseDir.set(StartDir);
  // Resets to the value-initialised record: order 0 (not set), both kinds 0 and both patterns
  // empty.
  AccessRules = AccessRulesRec{};
  tracesw = 0;
  tracefile = "e:/trace/trace.txt";
}

namespace {

// Tells take how to read the text after the key: a number, the first word, the rest of the line,
// the rest as a directory, or one of the access-rule forms.
enum Kind { Number, Word, Line, Directory, Order, Allow, Deny };

// One table row. read_as is the lowercase key with its "=", and num or text is the target for the
// kinds that store one. lo and hi bound a number unless lo is kAny. nonzero refuses 0.
struct Key {
  const char* read_as;
  Kind kind;
  std::atomic<int>* num;
  SharedText* text;
  long lo, hi;  // accepted range of a number
  bool nonzero;
};

// Only lo is compared with kAny, so a row with lo = kAny takes any number that fits in 32 bits.
constexpr long kAny = -1;

// Searched in order with a prefix compare, and the first match wins. Every key ends in "=", so a
// blank before the "=" ("FilterSW =1") matches nothing and the line is ignored. The tracefile row
// has no text target, so take stores it into the tracefile string.
const Key kKeys[] = {
    {"tvn_port_no=", Number, &TVN_PORT_NO, nullptr, kAny, kAny, true},
    {"maxthread=", Number, &MaxThread, nullptr, 1, 100, false},
    {"proxyswitch=", Number, &ProxySwitch, nullptr, 0, 1, false},
    {"proxydomainname=", Word, nullptr, &ProxyDomainName, 0, 0, false},
    {"proxyserverportno=", Number, &ProxyServerPortNo, nullptr, kAny, kAny, false},
    {"lbdomainname=", Word, nullptr, &LBDomainName, 0, 0, false},
    {"lbportno=", Number, &LBPortNo, nullptr, kAny, kAny, false},
    {"cachebasedir=", Line, nullptr, &CacheBaseDir, 0, 0, false},
    {"httphomedir=", Line, nullptr, &HttpHomeDir, 0, 0, false},
    {"sitecopymode=", Number, &SiteCopyMode, nullptr, 0, 1, false},
    {"filtersw=", Number, &FilterSW, nullptr, 0, 1, false},
    {"junksw=", Number, &JunkSW, nullptr, 0, 1, false},
    {"privacysw=", Number, &PrivacySW, nullptr, 0, 1, false},
    {"cookiecut=", Number, &CookieCut, nullptr, 0, 1, false},
    {"refereroff=", Number, &RefererOff, nullptr, 0, 1, false},
    {"pragmacut=", Number, &PragmaCut, nullptr, 0, 1, false},
    {"putprohibit=", Number, &PutProhibit, nullptr, 0, 1, false},
    {"cgiprohibit=", Number, &CgiProhibit, nullptr, 0, 1, false},
    {"cgicachemode=", Number, &CGICacheMode, nullptr, 0, 1, false},
    {"httpserversw=", Number, &HTTPServerSW, nullptr, 0, 1, false},
    {"blocklistfile=", Line, nullptr, &blocklistfile, 0, 0, false},
    {"nudelevel=", Number, &NudeLevel, nullptr, kAny, kAny, false},
    {"sexlevel=", Number, &SexLevel, nullptr, kAny, kAny, false},
    {"violencelevel=", Number, &ViolenceLevel, nullptr, kAny, kAny, false},
    {"languagelevel=", Number, &LanguageLevel, nullptr, kAny, kAny, false},
    {"etclevel=", Number, &EtcLevel, nullptr, kAny, kAny, false},
    {"filteringmethod=", Number, &FilteringMethod, nullptr, kAny, kAny, false},
    {"logfilecreationmode=", Number, &LogSettings.LogFileCreationMode, nullptr, kAny, kAny, false},
    {"loggingmode=", Number, &LogSettings.LoggingMode, nullptr, kAny, kAny, false},
    {"logdataprecision=", Number, &LogSettings.LogDataPrecision, nullptr, kAny, kAny, false},
    {"logbasedir=", Directory, nullptr, &LogSettings.LogBaseDir, 0, 0, false},
    {"order=", Order, nullptr, nullptr, 0, 0, false},
    {"allow from=", Allow, nullptr, nullptr, 0, 0, false},
    {"deny from=", Deny, nullptr, nullptr, 0, 0, false},
    {"tracesw=", Number, &tracesw, nullptr, 0, 5, false},
    {"tracefile=", Line, nullptr, nullptr, 0, 0, false},
};

// Numbers are stored in 32 bits; a value that does not fit is not accepted.
constexpr long kIntMax = 2147483647;

// Stores the value `v` into the setting described by `k`. A value that fails a check is dropped
// without a message, and the setting keeps whatever it held before.
void take(const Key& k, const char* v) {
  switch (k.kind) {
    case Number: {
      // Going by the tests, an empty value reads as 0: "LBPortNo=" stores 0, while "maxthread=" is
      // refused by the range check.
      long n = ReadNumber(v);
      // For example, 99999999999 exceeds kIntMax, so NudeLevel keeps its value.
      if (n > kIntMax) return;
      // maxthread=101 lies outside 1..100 and maxthread=0 below it; in both cases MaxThread stays,
      // for instance, at 64.
      if (k.lo != kAny && (n < k.lo || n > k.hi)) return;
      // Only tvn_port_no sets nonzero, so "tvn_port_no=0" keeps 7000.
      if (k.nonzero && n == 0) return;
      *k.num = static_cast<int>(n);
      return;
    }
    case Word:
      // Takes the first blank-delimited word, e.g. "  parent.example  second" gives
      // "parent.example". The word is cut to 319 characters for LBDomainName and 255 for every
      // other Word key.
      k.text->set(ReadWord(v).substr(0, k.text == &LBDomainName ? 319 : 255));
      return;
    case Line:
      // Everything after the key is kept, trailing blanks included, as in "d:/my cache  ".
      if (k.text) k.text->set(ReadRest(v));
      else tracefile = ReadRest(v);  // the trace file
      return;
    case Directory: {
      std::string d = ReadRest(v);
      // Keeps the LogBaseDir rule of a trailing "/": "e:/logs" becomes "e:/logs/", and an empty
      // value becomes "/", which WriteSettings then leaves out.
      if (d.empty() || d.back() != '/') d += '/';
      k.text->set(d);
      return;
    }
    case Order: {
      const char* p = SkipBlanks(v);
      // Only the first 10 characters are compared, so text after "allow,deny" is ignored. Any
      // other value leaves the order unchanged.
      if (std::strncmp(p, "allow,deny", 10) == 0) AccessRules.order = 1;
      else if (std::strncmp(p, "deny,allow", 10) == 0) AccessRules.order = 2;
      return;
    }
    case Allow:
    case Deny: {
      // The pattern is the first word, cut to 255 characters. Allow and Deny differ only in the
      // flag passed on.
      std::string w = ReadWord(v).substr(0, 255);
      SetAccessPattern(AccessRules, k.kind == Allow, w);
      return;
    }
  }
}

}  // namespace

// Returns 1 when TVN.ini cannot be opened, and then every setting keeps its current value. Each
// line is lowercased before matching, so keys are case-insensitive and stored text values arrive
// lowercased ("Parent.Example" is stored as "parent.example").
int ReadSettings() {
  FilePtr f = OpenFile(StartDir + "TVN.ini", "r");
  if (!f) return 1;
  LineReader r(f.get());
  std::string line;
  while (r.Next(line)) {
    sjis_lower(line);
    const char* p = SkipBlanks(line.c_str());
    // Skips blank lines and lines starting with "#" or "//" after leading blanks. Lines such as
    // "[Torvane]" or unknown keys match no row and fall through the loop.
    if (*p == '\0' || *p == '#' || (p[0] == '/' && p[1] == '/')) continue;
    for (const Key& k : kKeys) {
      size_t n = std::strlen(k.read_as);
      if (std::strncmp(p, k.read_as, n) == 0) {
        // Breaks after the first matching row, so a line sets at most one setting. A key repeated
        // in the file keeps its last value.
        take(k, p + n);
        break;
      }
    }
  }
  // Lines already read stay applied even when a read error makes the result 1.
  return r.Error() ? 1 : 0;
}

// Writes every setting to "TVN.ini.new" beside the real file, then renames it over "TVN.ini", so a
// failed write leaves the previous file in place. Returns 1 when the temporary file cannot be
// opened, written or renamed.
int WriteSettings() {
  TraceWrite(0, "write_initialization_file_chdir の結果は :\n %x　\n %s です。\n", 0, StartDir.c_str());
  std::string path = StartDir + "TVN.ini";
  std::string tmp = path + ".new";
  FilePtr f = OpenFile(tmp, "w");
  if (!f) return 1;
  FILE* o = f.get();
  std::fprintf(o, "[Torvane]\n");
  std::fprintf(o, "TVN_PORT_NO=%d\n", TVN_PORT_NO.load());
  std::fprintf(o, "MaxThread=%d\n", MaxThread.load());
  std::fprintf(o, "ProxySwitch=%d\n", ProxySwitch.load());
  std::fprintf(o, "ProxyDomainName=%s\n", ProxyDomainName.get().c_str());
  std::fprintf(o, "ProxyServerPortNo=%d\n", ProxyServerPortNo.load());
  std::fprintf(o, "LBDomainName=%s\n", LBDomainName.get().c_str());
  std::fprintf(o, "LBPortNo=%d\n", LBPortNo.load());
  std::fprintf(o, "CacheBaseDir=%s\n", CacheBaseDir.get().c_str());
  std::fprintf(o, "HttpHomeDir=%s\n", HttpHomeDir.get().c_str());
  std::fprintf(o, "SiteCopyMode=%d\n", SiteCopyMode.load());
  std::fprintf(o, "FilterSW=%d\n", FilterSW.load());
  std::fprintf(o, "JunkSW=%d\n", JunkSW.load());
  std::fprintf(o, "PrivacySW=%d\n", PrivacySW.load());
  std::fprintf(o, "CookieCut=%d\n", CookieCut.load());
  std::fprintf(o, "RefererOff=%d\n", RefererOff.load());
  std::fprintf(o, "PragmaCut=%d\n", PragmaCut.load());
  std::fprintf(o, "PutProhibit=%d\n", PutProhibit.load());
  std::fprintf(o, "CgiProhibit=%d\n", CgiProhibit.load());
  std::fprintf(o, "CGICacheMode=%d\n", CGICacheMode.load());
  std::fprintf(o, "HTTPServerSW=%d\n", HTTPServerSW.load());
  std::fprintf(o, "blocklistfile=%s\n", blocklistfile.get().c_str());
  std::fprintf(o, "NudeLevel=%d\n", NudeLevel.load());
  std::fprintf(o, "SexLevel=%d\n", SexLevel.load());
  std::fprintf(o, "ViolenceLevel=%d\n", ViolenceLevel.load());
  std::fprintf(o, "LanguageLevel=%d\n", LanguageLevel.load());
  std::fprintf(o, "EtcLevel=%d\n", EtcLevel.load());
  std::fprintf(o, "FilteringMethod=%d\n", FilteringMethod.load());
  std::fprintf(o, "LogFileCreationMode=%d\n", LogSettings.LogFileCreationMode.load());
  std::fprintf(o, "LoggingMode=%d\n", LogSettings.LoggingMode.load());
  std::fprintf(o, "LogDataPrecision=%d\n", LogSettings.LogDataPrecision.load());
  // LogBaseDir is written only when it differs from "/" and from StartDir. With a fresh default
  // start, the line is absent and the next run derives the directory from StartDir again.
  std::string logdir = LogSettings.LogBaseDir.get();
  if (logdir != "/" && logdir != StartDir) std::fprintf(o, "LogBaseDir=%s\n", logdir.c_str());
  // Order 0 (not set) writes no Order line, and empty patterns write no "allow from" or "deny
  // from" line.
  if (AccessRules.order == 1) std::fprintf(o, "Order=allow,deny\n");
  else if (AccessRules.order == 2) std::fprintf(o, "Order=deny,allow\n");
  if (!AccessRules.allow_pattern.empty()) std::fprintf(o, "allow from=%s\n", AccessRules.allow_pattern.c_str());
  if (!AccessRules.deny_pattern.empty()) std::fprintf(o, "deny from=%s\n", AccessRules.deny_pattern.c_str());
  // Replace the old file only once the new one is complete.
  bool ok = std::fflush(o) == 0 && !std::ferror(o);
  f.reset();
  // On any failure the temporary file is removed and the existing TVN.ini is left untouched.
  if (!ok || std::rename(tmp.c_str(), path.c_str()) != 0) {
    std::remove(tmp.c_str());
    return 1;
  }
  return 0;
}
