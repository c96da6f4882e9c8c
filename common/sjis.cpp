/*
 * Implements Shift-JIS helpers: ASCII-only case folding that steps over the byte after each lead
 * byte, a case-insensitive search built on it, and iconv conversions between code page 932 and the
 * locale or UTF-8.
 */
#include "sjis.h"

#include <iconv.h>
#include <langinfo.h>

#include <cerrno>
#include <cstring>

namespace {

template <typename Fold>
void fold(char* s, size_t n, Fold f) {
  for (size_t i = 0; i < n; ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (sjis_is_lead(c)) {
      // When a lead byte is the last byte, the loop simply ends, since i then reaches n.
      ++i;  // skip the second byte
      continue;
    }
    s[i] = f(c);
  }
}

const char* locale_codeset() {
  const char* cs = nl_langinfo(CODESET);
  // The plain C locale reports an ASCII codeset; that, and an empty answer, are treated as UTF-8.
  if (!cs || !*cs || std::strcmp(cs, "ANSI_X3.4-1968") == 0 || std::strcmp(cs, "ASCII") == 0) return "UTF-8";
  return cs;
}

std::string convert(std::string_view in, const char* to, const char* from) {
  iconv_t cd = iconv_open(to, from);
  // When iconv cannot open the pair, the text is returned unconverted.
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::string(in);
  std::string out;
  // Allows up to four output bytes per input byte plus slack; E2BIG below doubles the buffer and
  // keeps what was already written.
  out.resize(in.size() * 4 + 16);
  char* ip = const_cast<char*>(in.data());
  size_t il = in.size();
  char* op = out.data();
  size_t ol = out.size();
  while (il > 0) {
    if (iconv(cd, &ip, &il, &op, &ol) != static_cast<size_t>(-1)) break;
    if (errno == E2BIG) {
      size_t used = op - out.data();
      out.resize(out.size() * 2);
      op = out.data() + used;
      ol = out.size() - used;
    } else {  // invalid or incomplete sequence: show a "?" and go on
      // The offending byte is skipped and a "?" is written in its place; for example, "ok\xFF"
      // converts to "ok?".
      ++ip;
      --il;
      if (ol == 0) {
        size_t used = op - out.data();
        out.resize(out.size() * 2);
        op = out.data() + used;
        ol = out.size() - used;
      }
      *op++ = '?';
      --ol;
    }
  }
  out.resize(op - out.data());
  iconv_close(cd);
  return out;
}

}  // namespace

void sjis_lower(char* s, size_t n) {
  fold(s, n, [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
}

void sjis_upper(char* s, size_t n) {
  fold(s, n, [](unsigned char c) { return static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c); });
}

std::string sjis_lowered(std::string_view s) {
  std::string r(s);
  sjis_lower(r);
  return r;
}

size_t sjis_find_nocase(std::string_view text, std::string_view pat) {
  if (pat.empty()) return 0;
  if (pat.size() > text.size()) return std::string_view::npos;
  // Lowering keeps the length, so the position found in the copies is the position in text.
  std::string t = sjis_lowered(text), p = sjis_lowered(pat);
  return t.find(p);
}

std::string ToLocale(std::string_view sjis) { return convert(sjis, locale_codeset(), "CP932"); }
std::string FromLocale(std::string_view text) { return convert(text, "CP932", locale_codeset()); }
std::string SjisToUtf8(std::string_view sjis) { return convert(sjis, "UTF-8", "CP932"); }
std::string Utf8ToSjis(std::string_view utf8) { return convert(utf8, "CP932", "UTF-8"); }
