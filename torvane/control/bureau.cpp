/*
 * Asks a PICS label bureau for a page's rating over HTTP/1.0 and checks the result against limits.
 * pics_check reads the settings and talks either to the bureau or to the parent proxy. It connects
 * with ConnectionToLB, then passes the socket and BureauQuery's text to CommunicationWithLBServer,
 * which takes ownership of the socket. The answer goes to ParseBureauAnswer. The connect and the
 * exchange share one budget of kBureauTimeoutMs.
 */
#include "bureau.h"

#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "clock.h"
#include "net.h"
#include "sjis.h"
#include "../console/settings.h"
#include "../console/trace.h"
#include "../engine/engine.h"

const char* const kRatingServiceName = "ratings.torvane.invalid";

namespace {

constexpr unsigned kTraceId = 1;  // bureau work is traced under id 1

// Bytes that would end or split the "u" parameter (or the request line) are percent-encoded;
// an ordinary URL goes out as it is.
std::string query_value(std::string_view url) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : url) {
    // For example "&" (0x26) becomes "%26" and a CR becomes "%0D"; letters, digits, ":", "/", "?"
    // and "=" stay as they are.
    if (c <= 0x20 || c >= 0x7F || std::strchr("%&#+\"<>\\^`{|}", c)) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// True once the answer holds its whole head and as much body as its Content-Length says.
bool answer_complete(const std::string& a) {
  size_t end = a.find("\r\n\r\n");
  size_t skip = 4;
  // The head ends at the first CR LF CR LF, or at an earlier LF LF; skip is the length of that
  // separator.
  if (size_t lf = a.find("\n\n"); lf != std::string::npos && (end == std::string::npos || lf < end)) {
    end = lf;
    skip = 2;
  }
  if (end == std::string::npos) return false;
  std::string_view head(a.data(), end);
  // The leading "\n" keeps the match to the start of a header line, never the status line.
  size_t cl = sjis_find_nocase(head, "\ncontent-length:");
  if (cl == std::string_view::npos) return false;  // read on until the bureau closes
  // 16 is the length of "\ncontent-length:". For "Content-Length: 17", the answer is complete once
  // 17 bytes follow the separator.
  long long want = std::atoll(a.c_str() + cl + 16);
  return static_cast<long long>(a.size() - end - skip) >= want;
}

}  // namespace

std::string BureauQuery(std::string_view url, const std::string& absolute_host) {
  std::string q = "GET ";
  if (!absolute_host.empty()) q += "http://" + absolute_host;
  q += "/cgi-bin/ratings.cgi?u=http%3A%2F%2F";
  q += query_value(url);
  q += "%2F&s=http%3A%2F%2F";
  q += kRatingServiceName;
  q += "%2Fratingsv01.html&opt=normal&format=full";
  // The header lines end with LF alone; only the blank line at the end uses CR LF.
  q += " HTTP/1.0\nReferer: \nProxy-Connection: Keep-Alive\nUser-Agent: Mozilla/4.51 [ja] (Win95; I)\nHost: \n"
       "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, image/png, */*\nAccept-Encoding: gzip\n"
       "Accept-Language: ja\nAccept-Charset: Shift_JIS,*,utf-8\r\n\r\n";
  return q;
}

int ParseBureauAnswer(std::string_view a, rate& r, const int limit[kSlots]) {
  // "error " anywhere, in any case, decides the answer before any rating is read, so "ERROR
  // ratings (n 3)" gives 1.
  if (FindTextNoCase(a, "error ", 5) >= 0) return 1;
  // generic is set before the rating search, so it is set even when 2 is returned.
  r.generic = FindTextNoCase(a, "generic true", 11) >= 0 ? 'y' : 'n';
  long at = FindTextNoCase(a, "ratings (", 8);
  if (at < 0) return 2;
  size_t from = static_cast<size_t>(at) + 8;
  size_t open = a.find('(', from);
  size_t eol = a.find('\n', from);
  // The "(" must lie on the same line as the label.
  if (open == std::string_view::npos || (eol != std::string_view::npos && open > eol)) {
    TraceWrite(kTraceId, "pics_check_ラベルビューロからの応答エラー(%.*s)\n", static_cast<int>(a.size()), a.data());
    return 2;
  }
  int slot[kSlots] = {};
  // At most five categories are read, and the loop stops at an empty category.
  for (int i = 0; i < r.count && i < 5 && r.category[i]; ++i) {
    // The letter is searched for anywhere after "(", even on a later line. A category that is not
    // found keeps 0.
    size_t p = a.find(r.category[i], open + 1);
    if (p == std::string_view::npos) continue;
    // One digit after the letter and any blanks is the value, so "n x" gives 0 and "s 9" gives 9.
    ++p;
    while (p < a.size() && (a[p] == ' ' || a[p] == '\t')) ++p;
    if (p < a.size() && a[p] >= '0' && a[p] <= '9') slot[i] = a[p] - '0';
  }
  // The slot values are packed into r before the limit check, so r holds the rating even when 4 is
  // returned.
  PackSlots(slot, r);
  r.sum = 0;
  for (int v : slot) r.sum += v;
  TraceWrite(kTraceId, "pics_check_レイティング値は(rate->sum=%d)です。\n", r.sum);
  // Any slot above its limit gives 4; with a limit of 1, "n 2" is above it.
  for (int i = 0; i < kSlots; ++i)
    if (slot[i] > limit[i]) return 4;
  return 0;
}

int ConnectionToLB(int& sock, const std::string& host, int port, int timeout_ms) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  std::string service = std::to_string(port);
  // Only IPv4 is asked for, and only the first address returned is tried.
  if (getaddrinfo(host.c_str(), service.c_str(), &hints, &res) != 0 || !res) {
    TraceWrite(kTraceId, "\n(%x)ConnectionRequest-gethostbynameサーバホスト[%s]の情報獲得に失敗しました\n", kTraceId,
               host.c_str());
    return 0;
  }
  Socket s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  // If the socket could not be made, the error is errno from socket().
  int err = s.valid() ? ConnectWait(s.get(), res->ai_addr, res->ai_addrlen, timeout_ms) : errno;
  freeaddrinfo(res);
  if (err) {
    TraceWrite(kTraceId, "\n(%x)ConnectionRequest-サーバホスト[%s]CONNECTエラー(エラー番号=%d)\n", kTraceId,
               host.c_str(), err);
    return 0;
  }
  // On success the descriptor passes to the caller's `sock`.
  sock = s.release();
  return 1;
}

int CommunicationWithLBServer(int sock, const std::string& query, std::string& answer, int timeout_ms) {
  Socket s(sock);
  answer.clear();
  long long deadline = MonotonicMs() + timeout_ms;
  // The send timeout is in whole seconds, rounded up and at least 1: 400 ms gives 1 and 2500 ms
  // gives 3.
  SetSendTimeout(s.get(), timeout_ms > 1000 ? (timeout_ms + 999) / 1000 : 1);
  if (SendAll(s.get(), query.data(), query.size()) != 0) return 1;
  char buf[kBufSize];
  while (answer.size() < kBufSize - 1 && !answer_complete(answer)) {
    long long left = deadline - MonotonicMs();
    if (left <= 0) break;
    // Each read waits only for the time left before the deadline, and takes only what still fits
    // under kBufSize - 1 bytes.
    long n = RecvWait(s.get(), buf, kBufSize - 1 - answer.size(), static_cast<int>(left));
    if (n <= 0) break;  // closed, failed or out of time: what arrived is the answer
    answer.append(buf, static_cast<size_t>(n));
  }
  // A partial answer still counts as received. Only an empty one is a failure.
  return answer.empty() ? 1 : 0;
}

int pics_check(std::string_view url, rate& r, int FilteringMethod) {
  // Method 2 makes no query and gives 1.
  if (FilteringMethod == 2) return 1;
  int limit[kSlots];
  // The limits are taken from r before the answer overwrites r's values.
  UnpackSlots(r, limit);
  std::string lb = LBDomainName.get();
  int lb_port = LBPortNo;
  bool via_proxy = ProxySwitch == 1;
  std::string host = via_proxy ? ProxyDomainName.get() : lb;
  int port = via_proxy ? ProxyServerPortNo.load() : lb_port;
  // The port is named only when it is not 80: port 8000 gives "lb.example:8000", port 80 gives
  // "lb.example".
  std::string absolute = via_proxy ? (lb_port == 80 ? lb : lb + ":" + std::to_string(lb_port)) : "";
  long long start = MonotonicMs();
  int sock = -1;
  std::string answer;
  // The exchange gets what is left of kBureauTimeoutMs after the connect, and at least 1 ms.
  if (!ConnectionToLB(sock, host, port, kBureauTimeoutMs) ||
      CommunicationWithLBServer(sock, BureauQuery(url, absolute), answer,
                                static_cast<int>(std::max(1LL, kBureauTimeoutMs - (MonotonicMs() - start)))) != 0) {
    TraceWrite(kTraceId, "pics_check_rc =%x\n", 1);
    return 3;
  }
  return ParseBureauAnswer(answer, r, limit);
}
