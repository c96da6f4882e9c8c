// Reading and splitting a client's request.
#include <poll.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "clock.h"
#include "engine.h"
#include "net.h"
#include "sjis.h"
#include "../console/trace.h"

namespace {

// End of the head: the blank line, with or without carriage returns. Returns the offset just
// after it, or npos.
size_t head_end(std::string_view s, size_t from) {
  // Starts three bytes before the newly appended part, because the blank line may straddle two
  // receives: a head ending "\r\n\r" followed by a receive of "\n" is found from the earlier LF.
  size_t start = from > 3 ? from - 3 : 0;
  for (size_t i = start; i < s.size(); ++i) {
    if (s[i] != '\n') continue;
    // Bare LF LF ends a head as well as CRLF CRLF; a CR before the first LF needs no test, since
    // the scan keys on that LF.
    if (i + 1 < s.size() && s[i + 1] == '\n') return i + 2;
    if (i + 2 < s.size() && s[i + 1] == '\r' && s[i + 2] == '\n') return i + 3;
  }
  return std::string_view::npos;
}

// Value of the first header line named `name` (with its colon), or empty.
std::string header_value(std::string_view head, const char* name) {
  size_t nl = std::strlen(name);
  // Starts after the first LF, so the request line is never taken for a header; callers pass
  // `name` in lower case with its colon.
  size_t i = head.find('\n');
  while (i != std::string_view::npos && i + 1 < head.size()) {
    size_t b = i + 1;
    size_t e = head.find('\n', b);
    std::string_view line = head.substr(b, (e == std::string_view::npos ? head.size() : e) - b);
    if (line.size() >= nl && sjis_lowered(line.substr(0, nl)) == name) {
      std::string v(line.substr(nl));
      size_t s = v.find_first_not_of(" \t");
      v.erase(0, s == std::string::npos ? v.size() : s);
      while (!v.empty() && (v.back() == '\r' || v.back() == ' ' || v.back() == '\t')) v.pop_back();
      return v;
    }
    i = e;
  }
  return {};
}

// CONNECT names its target as host:port; the URL key is that text. The request line stays.
int ParseConnectTarget(unsigned id, const std::string& T, size_t target, std::string& host, int& port, std::string& URL) {
  size_t end = T.find_first_of(" \r\n", target);
  if (end == std::string::npos) end = T.size();
  std::string t = T.substr(target, end - target);
  // The last colon splits host from port, e.g. "h.example:443" gives host "h.example", port 443
  // and URL key "h.example:443"; an empty host or port is refused.
  size_t colon = t.rfind(':');
  if (t.size() > kMaxHost || colon == std::string::npos || colon == 0) return 0;
  std::string digits = t.substr(colon + 1);
  // Five digits at most keep atoi from overflowing before the 1..65535 check.
  if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos) return 0;
  int p = std::atoi(digits.c_str());
  if (p < 1 || p > 65535) return 0;
  host = t.substr(0, colon);
  port = p;
  URL = t;
  TraceWrite(id, "\n(%x)ParseDataを出ました。\n", id);
  return 1;
}

}  // namespace

int ReadRequestHead(unsigned id, int sock, std::string& head, RequestBody& body) {
  head.clear();
  body = RequestBody{};
  // One deadline covers the whole head, so a client sending a byte at a time cannot hold the
  // thread past 60 seconds.
  long long deadline = MonotonicMs() + kClientHeadTimeoutMs;
  char buf[kBufSize];
  for (;;) {
    long long left = deadline - MonotonicMs();
    if (left <= 0) return 0;
    // Room shrinks as the head grows; 25,599 bytes without a blank line are refused with -1.
    size_t room = kBufSize - 1 - head.size();
    if (room == 0) return -1;
    long n = RecvWait(sock, buf, room, static_cast<int>(left));
    if (n == -2) return 0;
    if (n < 0) {
      TraceWrite(id, "\n(%x)CommunicationWithClient-RECVエラー(エラー番号=%d)-recvソケット番号は %lx です \n", id, errno,
                 static_cast<unsigned long>(sock));
      return 0;
    }
    if (n == 0) {
      TraceWrite(id, "(%x)クライアントは既にクローズされています-recvソケット番号は %lx です\n", id,
                 static_cast<unsigned long>(sock));
      return 0;
    }
    size_t from = head.size();
    head.append(buf, n);
    size_t end = head_end(head, from);
    if (end == std::string::npos) continue;
    // Bytes past the blank line belong to the body and go to body.early; the head keeps its blank
    // line.
    body.early = head.substr(end);
    head.resize(end);
    // Chunked framing wins, and Content-Length is then not read; a missing, non-numeric or
    // negative length ends as 0, no body.
    std::string te = sjis_lowered(header_value(head, "transfer-encoding:"));
    if (te.find("chunked") != std::string::npos) {
      body.chunked = true;
    } else {
      std::string cl = header_value(head, "content-length:");
      if (!cl.empty()) body.length = std::strtoll(cl.c_str(), nullptr, 10);
      if (body.length < 0) body.length = 0;
    }
    return 1;
  }
}

long FindTextNoCase(std::string_view text, std::string_view pat, size_t cmp_len) {
  // Only the first cmp_len bytes of `pat` are sought; substr clamps a longer cmp_len to the whole
  // pattern.
  size_t at = sjis_find_nocase(text, pat.substr(0, cmp_len));
  return at == std::string_view::npos ? -1 : static_cast<long>(at);
}

int CheckURL(unsigned, std::string_view host) {
  int dots = 0;
  for (char c : host) {
    // A fourth dot refuses the host; field values are not checked, and an empty host yields 1.
    if (c == '.' && ++dots == 4) return 0;
    // The NUL test is needed because strchr finds the terminator when asked for '\0'.
    if (!std::strchr("0123456789.", c) || c == '\0') return 0;
  }
  return 1;
}

int MethodAndAction(const std::string&, const std::string& MethodID, int& ActionCode) {
  static const char* const kNames[] = {"GET", "HEAD", "POST", "PUT", "DELETE", "TRACE", "OPTIONS", "LINK", "UNLINK", "PATCH"};
  ActionCode = 0;
  // Each name is compared as a prefix of MethodID, which carries its trailing blank; the result is
  // only in ActionCode, and `T` is not read.
  for (const char* n : kNames)
    if (MethodID.compare(0, std::strlen(n), n) == 0) ActionCode = 1;
  if (Tracing()) std::printf("MethodAndAction-ActionCode =%x:MethodID = %s \n", ActionCode, MethodID.c_str());
  return 0;
}

int ParseData(unsigned id, std::string& T, std::string& MethodID, std::string& host, int& port, std::string& URL) {
  TraceWrite(id, "\n(%x)ParseDataに入りました。\n", id);
  size_t blank = T.find(' ');
  size_t target = 0;
  if (blank != std::string::npos) {
    // A method longer than 98 bytes is refused; MethodID keeps its trailing blank.
    if (blank > kMaxMethod) return 0;
    MethodID = T.substr(0, blank + 1);
    target = blank + 1;
  } else {
    MethodID = "    ";
  }
  if (MethodID == "CONNECT ") return ParseConnectTarget(id, T, target, host, port, URL);
  size_t hs;  // host start
  if (T.compare(target, 7, "http://") == 0) hs = target + 7;
  else if (T.compare(target, 8, "https://") == 0) hs = target + 8;
  else {
    TraceWrite(id, "\n(%x)ParseDataを出ました。\n", id);
    return 1;
  }
  // The host ends at the first "/" of the target; a target without a path (up to the blank,
  // the line end or the end of the text) is given the path "/".
  size_t he = T.find_first_of("/ \r\n", hs);
  if (he == std::string::npos) {
    T += "/ ";
    he = T.size() - 2;
  } else if (T[he] != '/') {
    T.insert(he, 1, '/');
  }
  size_t ue = T.find_first_of(" \r\n", hs);
  if (ue == std::string::npos) ue = T.size();
  if (ue - hs > kMaxHost) return 0;
  // The URL key is host, port and path without the scheme, e.g. "host:8080/x".
  URL = T.substr(hs, ue - hs);
  size_t colon = T.find(':', hs);
  // Only a colon before the path's slash separates a port.
  if (colon != std::string::npos && colon < he) {
    host = T.substr(hs, colon - hs);
    std::string digits = T.substr(colon + 1, he - colon - 1);
    if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos) return 0;
    port = std::atoi(digits.c_str());
    if (port < 1 || port > 65535) return 0;
  } else {
    host = T.substr(hs, he - hs);
    port = 80;
  }
  if (ProxySwitch == 0) T.erase(target, he - target);  // origin form: the path replaces the target
  TraceWrite(id, "\n(%x)ParseDataを出ました。\n", id);
  return 1;
}
