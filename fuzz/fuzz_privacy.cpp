// The privacy rewrite over arbitrary request heads. The first byte sets the switches (bits 0-6:
// PrivacySW, CookieCut, RefererOff, PragmaCut, PutProhibit, CgiProhibit, ProxySwitch). With bit 7
// clear the rest is a request head that goes through ParseData first, as in the relay. With it
// set, two bytes give a padding length and the rest is "URL<NUL>head": the method is the head's
// first word, and a header line of that many bytes follows the request line, so that small
// inputs reach the buffer's limit.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "console/settings.h"
#include "control/privacy.h"
#include "engine/engine.h"

namespace {

bool starts_nocase(std::string_view line, std::string_view name) {
  if (line.size() < name.size()) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    char a = line[i], b = name[i];
    if (a >= 'a' && a <= 'z') a = static_cast<char>(a - 32);
    if (b >= 'a' && b <= 'z') b = static_cast<char>(b - 32);
    if (a != b) return false;
  }
  return true;
}

// The header lines (texts without their line ends) between the request line and the first empty
// or unterminated line; `rest` is where that line starts.
struct Head {
  std::vector<std::string_view> lines;
  size_t rest = 0;
};

Head split_head(std::string_view t) {
  Head h;
  size_t i = t.find('\n') + 1;
  for (;;) {
    size_t nl = t.find('\n', i);
    size_t te = nl != std::string_view::npos && nl > i && t[nl - 1] == '\r' ? nl - 1 : nl;
    if (nl == std::string_view::npos || te == i) break;
    h.lines.push_back(t.substr(i, te - i));
    i = nl + 1;
  }
  h.rest = i;
  return h;
}

bool is_connection(std::string_view l) {
  return starts_nocase(l, "Proxy-Connection") || starts_nocase(l, "Connection:");
}

size_t count(const Head& h, std::string_view name) {
  return std::count_if(h.lines.begin(), h.lines.end(), [&](std::string_view l) { return starts_nocase(l, name); });
}

size_t count_connection(const Head& h) { return std::count_if(h.lines.begin(), h.lines.end(), is_connection); }

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const unsigned sw = data[0];
  PrivacySW = sw & 1;
  CookieCut = (sw >> 1) & 1;
  RefererOff = (sw >> 2) & 1;
  PragmaCut = (sw >> 3) & 1;
  PutProhibit = (sw >> 4) & 1;
  CgiProhibit = (sw >> 5) & 1;
  ProxySwitch = (sw >> 6) & 1;
  std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::string T, method, host, url;
  if (sw & 0x80) {
    if (rest.size() < 2) return 0;
    const auto byte = [&](size_t i) { return static_cast<size_t>(static_cast<unsigned char>(rest[i])); };
    const size_t pad = std::min(byte(0) << 8 | byte(1), kBufSize);
    size_t z = rest.find('\0', 2);
    if (z == std::string::npos) return 0;
    url = rest.substr(2, z - 2);
    T = rest.substr(z + 1);
    // A URL key never holds a line end or a blank: the parser ends it there.
    if (url.find_first_of("\r\n ") != std::string::npos) return 0;
    size_t blank = T.find(' ');
    method = blank == std::string::npos ? "    " : T.substr(0, blank + 1);
    size_t nl = T.find('\n');
    if (pad > 0 && nl != std::string::npos) T.insert(nl + 1, "X-Pad: " + std::string(pad, 'p') + "\r\n");
    host = url.substr(0, url.find_first_of(":/"));
  } else {
    T = rest;
    int port = 80;
    if (ParseData(0, T, method, host, port, url) != 1) return 0;
  }

  const std::string in = T;
  const int r = PrivacyProtectMain(0, T, method, host, url);
  check(r == 0 || r == 1 || r == 2);
  const bool upload = method.starts_with("PU") || method.starts_with("POS");
  const bool cgi = url.find('?') != std::string::npos;
  check((r == 1) == (PutProhibit == 1 && upload));
  check((r == 2) == (!(PutProhibit == 1 && upload) && CgiProhibit == 1 && cgi));
  if (r != 0) {
    check(T == in);  // a refused request is left as it came
    return 0;
  }
  if (in.find('\n') == std::string::npos) {
    check(T == in);  // no header lines to work on
    return 0;
  }

  // Beyond the buffer only by the connection line: its text and CR LF.
  const std::string close_text = ProxySwitch == 1 ? "Proxy-Connection: Close" : "Connection: Close";
  check(T.size() <= std::max(kBufSize - 1, in.size() + close_text.size() + 2));

  // The request line, and everything from the end of the header lines on, pass unchanged.
  const size_t first = in.find('\n') + 1;
  check(T.compare(0, first, in, 0, first) == 0);
  const Head a = split_head(in), b = split_head(T);
  check(std::string_view(T).substr(b.rest) == std::string_view(in).substr(a.rest));

  // The upstream connection closes after the reply: the close text is among the header lines,
  // and with at most one line of each name in, it is the only connection line out.
  check(std::find(b.lines.begin(), b.lines.end(), close_text) != b.lines.end());
  if (count(a, "Proxy-Connection") <= 1 && count(a, "Connection:") <= 1) {
    check(count_connection(b) == 1);
  }

  // The first Cookie and Pragma lines go when asked to.
  const bool privacy = PrivacySW == 1;
  const bool cut_cookie = privacy && CookieCut == 1, cut_pragma = privacy && PragmaCut == 1;
  const bool referer = privacy && RefererOff == 1;
  const size_t ca = count(a, "Cookie"), pa = count(a, "Pragma");
  check(count(b, "Cookie") == (cut_cookie && ca > 0 ? ca - 1 : ca));
  check(count(b, "Pragma") == (cut_pragma && pa > 0 ? pa - 1 : pa));

  // The Referer names the requested site's top page, or is gone when it would not fit.
  const size_t ra = count(a, "Referer:"), rb = count(b, "Referer:");
  if (!referer) {
    check(rb == ra);
  } else if (ra <= 1) {
    check(rb <= 1);
    auto ref = std::find_if(b.lines.begin(), b.lines.end(),
                            [](std::string_view l) { return starts_nocase(l, "Referer:"); });
    check(rb == 0 || *ref == "Referer: http://" + url.substr(0, url.find('/')) + "/");
  }

  // Every other header line passes, in order.
  auto other = [&](std::string_view l) {
    return !is_connection(l) && !(cut_cookie && starts_nocase(l, "Cookie")) &&
           !(cut_pragma && starts_nocase(l, "Pragma")) && !(referer && starts_nocase(l, "Referer:"));
  };
  std::vector<std::string_view> oa, ob;
  std::copy_if(a.lines.begin(), a.lines.end(), std::back_inserter(oa), other);
  std::copy_if(b.lines.begin(), b.lines.end(), std::back_inserter(ob), other);
  check(oa == ob);
  return 0;
}
