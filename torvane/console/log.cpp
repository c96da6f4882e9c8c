/*
 * Writes access, block and connect log entries to dated text files. LoggingMode holds one bit per
 * kind, and LogDataPrecision picks how much of a request is logged. Each entry gets a time prefix
 * and is appended under SyncSemaphore. MaskSecrets hides secret header values before a whole
 * request is logged.
 */
#include "log.h"

#include <ctime>

#include "paths.h"
#include "sjis.h"
#include "textfile.h"
#include "trace.h"

// Does nothing unless `bit` is set in LoggingMode; always returns 0.
int LoggingWrite(const char* kind, int bit, std::string_view text) {
  TraceWrite(0, "LoggingWriteに入りました。\n");
  if ((LogSettings.LoggingMode & bit) == 0) return 0;
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char date[48];
  // The date is year.month.day without zero padding.
  std::snprintf(date, sizeof date, "%d.%d.%d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
  std::string dir = ResolvePath(LogSettings.LogBaseDir.get());
  // Creation mode 1 gives each kind its own file; any other mode shares TVNlog.
  std::string file = LogSettings.LogFileCreationMode == 1 ? dir + kind + "." + date + ".txt"
                                                           : dir + "TVNlog." + date + ".txt";
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%2d時%2d分%2d秒　", tm.tm_hour, tm.tm_min, tm.tm_sec);
  std::string line = stamp;
  line.append(text);
  std::lock_guard<std::mutex> g(SyncSemaphore);
  TraceWriteHeld(0, "LoggingWrite_logfile=%s\n", file.c_str());
  TraceWriteHeld(0, "LoggingWrite_time_str=%s\n", stamp);
  // The file is opened in append mode for each entry; if it cannot be opened, the entry is
  // dropped.
  if (FilePtr f = OpenFile(file, "a")) std::fwrite(line.data(), 1, line.size(), f.get());
  return 0;
}

void AccessLogWrite(std::string_view request, unsigned id) {
  if ((LogSettings.LoggingMode & 2) == 0) return;
  int precision = LogSettings.LogDataPrecision;
  // Precision 1 logs the whole request with secrets masked, and precision 0 only its part before
  // "HTTP/". Any other value logs nothing.
  if (precision == 1) {
    LoggingWrite("accesslog", 2, MaskSecrets(request));
    return;
  }
  if (precision != 0) return;
  // The search ignores case and is Shift-JIS aware. A request with no "HTTP/" logs nothing at
  // precision 0.
  size_t at = sjis_find_nocase(request, "HTTP/");
  if (at == std::string_view::npos) return;
  std::string text(request.substr(0, at));
  if (tracesw != 0) {
    char suffix[64];
    std::snprintf(suffix, sizeof suffix, "    Socket=%x  \n", id);
    text += suffix;
  } else {
    text += "\n";
  }
  LoggingWrite("accesslog", 2, text);
}

void BlockLogWrite(std::string_view text) { LoggingWrite("blocklog", 2, text); }
void ConnectLogWrite(std::string_view text) { LoggingWrite("connectlog", 4, text); }

// Works line by line and keeps each line ending, "\r\n" or "\n". "Cookie: a=1\r\n" becomes
// "Cookie: ***\r\n", with the name kept in its own case.
std::string MaskSecrets(std::string_view req) {
  static const char* const kSecret[] = {"cookie:", "authorization:", "proxy-authorization:"};
  std::string out;
  out.reserve(req.size());
  size_t i = 0;
  bool first = true;  // the request line is never a header line
  while (i < req.size()) {
    size_t e = req.find('\n', i);
    size_t end = e == std::string_view::npos ? req.size() : e + 1;
    std::string_view line = req.substr(i, end - i);
    bool masked = false;
    if (!first) {
      for (const char* k : kSecret) {
        size_t kl = std::char_traits<char>::length(k);
        // The name is compared after lowering, so "COOKIE:" and "proxy-Authorization:" match too.
        if (line.size() >= kl && sjis_lowered(line.substr(0, kl)) == k) {
          size_t vend = line.size();
          while (vend > kl && (line[vend - 1] == '\n' || line[vend - 1] == '\r')) --vend;
          out.append(line.substr(0, kl));
          out += " ***";
          out.append(line.substr(vend));
          masked = true;
          break;
        }
      }
    }
    if (!masked) out.append(line);
    first = false;
    i = end;
  }
  return out;
}
