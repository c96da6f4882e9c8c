// Privacy protection: refusals of uploads and CGI data, the header rewrite, and the close of
// every upstream connection after its reply.
#include "privacy.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "../console/log.h"
#include "../console/settings.h"
#include "../console/trace.h"
#include "../engine/engine.h"

namespace {

constexpr size_t kNone = std::string::npos;

// One header line: text [begin, text_end), line end (CR LF or LF) up to `end`.
struct Line {
  size_t begin = kNone, text_end = 0, end = 0;
  bool found() const { return begin != kNone; }
};

// One change of the rebuild: `cut` bytes at `at` give way to `put`.
struct Edit {
  size_t at, cut;
  std::string put;
  long long growth() const { return static_cast<long long>(put.size()) - static_cast<long long>(cut); }
};

// Header names are ASCII, so a byte-wise compare never folds the second byte of a character.
bool name_is(std::string_view line, std::string_view name) {
  if (line.size() < name.size()) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    char a = line[i], b = name[i];
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a + 32);
    if (b >= 'A' && b <= 'Z') b = static_cast<char>(b + 32);
    if (a != b) return false;
  }
  return true;
}

// Request texts go to the trace with their secrets masked; `from` is 0 or the start of a
// header line.
void trace_request(unsigned id, const char* what, const std::string& MethodID, const char* label,
                   const std::string& text, size_t from) {
  if (!Tracing()) return;
  std::string shown = from == 0 ? MaskSecrets(text) : MaskSecrets("\n" + text.substr(from)).substr(1);
  TraceWrite(id, "\n(%x)PrivacyProtectMain%s*MethodID=%s:&%s%s", id, what, MethodID.c_str(), label, shown.c_str());
}

}  // namespace

int PrivacyProtectMain(unsigned id, std::string& T, const std::string& MethodID, const std::string& host,
                       const std::string& URL) {
  TraceWrite(id, "\n(%x)PrivacyProtectMainに入りました。semaphore=%x:sHost=%s:Url=%s\n", id, 1u, host.c_str(), URL.c_str());
  trace_request(id, "に入りました。", MethodID, "RecievedData[0]=", T, 0);
  if (PutProhibit == 1 && (MethodID.starts_with("PU") || MethodID.starts_with("POS"))) return 1;
  if (CgiProhibit == 1 && URL.find('?') != std::string::npos) return 2;

  size_t first = T.find('\n');  // end of the request line
  if (first == kNone) return 0;  // no header lines to work on
  const bool privacy = PrivacySW == 1;
  const bool referer_off = privacy && RefererOff == 1;
  const bool cookie_cut = privacy && CookieCut == 1;
  const bool pragma_cut = privacy && PragmaCut == 1;

  // Locate the first line of each name among the header lines, and the blank line.
  Line pc, conn, ref, cookie, pragma;
  size_t head_end = first + 1;
  for (size_t i = first + 1;;) {
    size_t nl = T.find('\n', i);
    if (nl == kNone) {
      head_end = i;
      break;
    }
    size_t te = nl > i && T[nl - 1] == '\r' ? nl - 1 : nl;
    if (te == i) {
      head_end = i;
      break;
    }
    std::string_view text(T.data() + i, te - i);
    Line here{i, te, nl + 1};
    const char* what = nullptr;
    if (!pc.found() && name_is(text, "Proxy-Connection")) {
      pc = here;
      what = "_Proxy-Connectionが見つかりました。";
    } else if (!conn.found() && name_is(text, "Connection:")) {
      conn = here;
    } else if (referer_off && !ref.found() && name_is(text, "Referer:")) {
      ref = here;
      what = "_Refererが見つかりました。";
    } else if (cookie_cut && !cookie.found() && name_is(text, "Cookie")) {
      cookie = here;
      what = "_Cookieが見つかりました。";
    } else if (pragma_cut && !pragma.found() && name_is(text, "Pragma")) {
      pragma = here;
      what = "_Pragmaが見つかりました。";
    }
    if (what) trace_request(id, what, MethodID, "RecievedData[j]=", T, i);
    i = nl + 1;
  }

  // The relay ends when the server closes, so every request asks for that: a Proxy-Connection
  // line is replaced (and a Connection line beside it dropped, lest it ask to keep alive);
  // else the Connection line is replaced, or one is added.
  const std::string close_text = ProxySwitch == 1 ? "Proxy-Connection: Close" : "Connection: Close";
  std::vector<Edit> edits;
  if (pc.found()) {
    edits.push_back({pc.begin, pc.text_end - pc.begin, close_text});
    if (conn.found()) edits.push_back({conn.begin, conn.end - conn.begin, ""});
  } else if (conn.found()) {
    edits.push_back({conn.begin, conn.text_end - conn.begin, close_text});
  } else {  // the added line ends as the blank line does
    edits.push_back({head_end, 0, close_text + (T.compare(head_end, 1, "\r") == 0 ? "\r\n" : "\n")});
  }
  if (cookie.found()) edits.push_back({cookie.begin, cookie.end - cookie.begin, ""});
  if (pragma.found()) edits.push_back({pragma.begin, pragma.end - pragma.begin, ""});

  // The Referer names the requested site's top page. It gives way when the request would
  // outgrow its buffer: an added line is left out, a rewritten one is removed.
  long long size = static_cast<long long>(T.size());
  for (const Edit& e : edits) size += e.growth();
  const long long room = static_cast<long long>(kBufSize - 1) - size;
  const std::string referer = "Referer: http://" + URL.substr(0, URL.find('/')) + "/";
  if (ref.found()) {
    Edit e{ref.begin, ref.text_end - ref.begin, referer};
    if (e.growth() > room) e = {ref.begin, ref.end - ref.begin, ""};
    edits.insert(edits.begin(), e);
  } else if (referer_off) {
    trace_request(id, "_HTTP/が見つかりました。", MethodID, "RecievedData[j]=", T, first + 1);
    Edit e{first + 1, 0, referer + "\r\n"};
    if (e.growth() <= room) edits.insert(edits.begin(), e);
  }

  // One pass into a work buffer, then back over the request; at one place an added Referer
  // comes before an added Connection line.
  std::stable_sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return a.at < b.at; });
  std::string out;
  out.reserve(T.size() + 64);
  size_t pos = 0;
  for (const Edit& e : edits) {
    out.append(T, pos, e.at - pos);
    out += e.put;
    pos = e.at + e.cut;
  }
  out.append(T, pos);
  trace_request(id, "を出ます。", MethodID, "buffer[0]=\n", out, 0);
  T.swap(out);
  return 0;
}
