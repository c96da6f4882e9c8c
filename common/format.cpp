/*
 * Formats printf-style text into a 1,024-byte stack buffer, or again into an exactly sized string
 * when the result is longer.
 */
#include "format.h"

#include <cstdio>

std::string VFormat(const char* fmt, va_list ap) {
  char buf[1024];
  va_list cp;
  // The first pass uses a copy so that ap stays usable for the second pass.
  va_copy(cp, ap);
  int n = std::vsnprintf(buf, sizeof buf, fmt, cp);
  va_end(cp);
  if (n < 0) return {};
  if (static_cast<size_t>(n) < sizeof buf) return std::string(buf, n);
  std::string s(static_cast<size_t>(n) + 1, '\0');
  std::vsnprintf(s.data(), s.size(), fmt, ap);
  s.resize(n);
  return s;
}

std::string Format(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::string s = VFormat(fmt, ap);
  va_end(ap);
  return s;
}
