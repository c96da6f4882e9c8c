/*
 * Reads text files line by line through a FILE handle and picks values out of settings lines
 * (numbers, words and the rest of a line), each read after leading blanks and tabs.
 */
#include "textfile.h"

#include <climits>
#include <cstring>

bool LineReader::Next(std::string& line) {
  if (!f_) return false;
  char buf[256];
  if (!std::fgets(buf, sizeof buf, f_)) return false;
  size_t n = std::strlen(buf);
  if (n > 0 && buf[n - 1] == '\n') {
    --n;
    // CR is dropped only when it comes right before the LF.
    if (n > 0 && buf[n - 1] == '\r') --n;
  }
  line.assign(buf, n);
  return true;
}

const char* SkipBlanks(const char* p) {
  while (*p == ' ' || *p == '\t') ++p;
  return p;
}

long ReadNumber(const char* p) {
  p = SkipBlanks(p);
  long v = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    // Stops before another digit could overflow a long.
    if (v > (LONG_MAX - 9) / 10) return LONG_MAX;  // out of every accepted range
    v = v * 10 + (*p - '0');
  }
  return v;
}

std::string ReadWord(const char* p) {
  p = SkipBlanks(p);
  const char* e = p;
  while (*e && *e != ' ' && *e != '\t') ++e;
  return std::string(p, e);
}

std::string ReadRest(const char* p) { return SkipBlanks(p); }
