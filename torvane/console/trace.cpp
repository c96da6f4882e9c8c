/*
 * Appends trace text to per-id files named from the tracefile setting, but only while tracesw is
 * 1. The variants differ in locking: TraceWrite and TraceStartup take SyncSemaphore,
 * TraceWriteHeld expects the caller to hold it already, and TraceData takes it itself. An open
 * failure under TraceWrite or TraceStartup switches tracing off for the rest of the run.
 */
#include "trace.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "format.h"
#include "log.h"
#include "paths.h"
#include "textfile.h"

std::mutex SyncSemaphore;

std::string TraceFileName(unsigned id) {
  char buf[64];
  // For example, id 26 gives "<tracefile>.1a.txt".
  std::snprintf(buf, sizeof buf, ".%x.txt", id);
  return ResolvePath(tracefile) + buf;
}

namespace {

int append(const std::string& path, std::string_view text) {
  FilePtr f = OpenFile(path, "a");
  if (!f) return 1;
  if (std::fwrite(text.data(), 1, text.size(), f.get()) != text.size()) return 2;
  return 0;
}

// Only an open failure (1) turns tracing off and is returned. A write error (2) is returned as 0.
int locked_append(const std::string& path, std::string_view text) {
  std::lock_guard<std::mutex> g(SyncSemaphore);
  if (append(path, text) == 1) {
    tracesw = 0;  // tracing ends for the rest of the run
    return 1;
  }
  return 0;
}

}  // namespace

int TraceWrite(unsigned id, const char* fmt, ...) {
  if (!Tracing()) return 0;
  va_list ap;
  va_start(ap, fmt);
  std::string s = VFormat(fmt, ap);
  va_end(ap);
  return locked_append(TraceFileName(id), s);
}

// Takes no lock. std::mutex is not recursive, so calling TraceWrite while already holding
// SyncSemaphore would deadlock.
int TraceWriteHeld(unsigned id, const char* fmt, ...) {
  if (!Tracing()) return 0;
  va_list ap;
  va_start(ap, fmt);
  std::string s = VFormat(fmt, ap);
  va_end(ap);
  append(TraceFileName(id), s);
  return 0;
}

int TraceStartup(const char* fmt, ...) {
  if (!Tracing()) return 0;
  va_list ap;
  va_start(ap, fmt);
  std::string s = VFormat(fmt, ap);
  va_end(ap);
  return locked_append(ResolvePath(tracefile), s);
}

int TraceData(unsigned id, std::string_view header, std::string_view data, bool request) {
  if (!Tracing()) return 0;
  std::string text(header);
  if (request) text += MaskSecrets(data);
  else text.append(data);
  // The lock is taken only after the text is built, so masking runs outside it.
  std::lock_guard<std::mutex> g(SyncSemaphore);
  return append(TraceFileName(id), text);
}
