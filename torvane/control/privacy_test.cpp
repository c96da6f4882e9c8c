#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "console/settings.h"
#include "control/privacy.h"
#include "engine/engine.h"

namespace fs = std::filesystem;

namespace {

// Mirrors the seven global switches. By default privacy, the PUT/POST and CGI refusals and the
// parent proxy are off, and the three cuts are on, so that setting `privacy` alone turns on every
// rewrite.
struct Switches {
  int privacy = 0, put = 0, cgi = 0, cookie = 1, referer = 1, pragma = 1, proxy = 0;
  // Writes every switch, not only the changed ones, so a case in a loop never inherits a switch
  // from the case before it.
  void apply() const {
    PrivacySW = privacy;
    PutProhibit = put;
    CgiProhibit = cgi;
    CookieCut = cookie;
    RefererOff = referer;
    PragmaCut = pragma;
    ProxySwitch = proxy;
  }
};

Switches privacy_on() {
  Switches s;
  s.privacy = 1;
  return s;
}

class PrivacyTest : public ::testing::Test {
 protected:
  // Settings are globals, so restoring defaults on both sides keeps the switches of one test from
  // reaching any other test.
  void SetUp() override { SetDefaultSettings("/tmp"); }
  void TearDown() override { SetDefaultSettings("/tmp"); }
};

}  // namespace

TEST_F(PrivacyTest, Rewrites) {
  // `parent` sets ProxySwitch, which makes the closing line "Proxy-Connection: Close" instead of
  // "Connection: Close".
  Switches off, on = privacy_on(), parent, on_no_cookie = privacy_on(), on_no_referer = privacy_on();
  parent.proxy = 1;
  on_no_cookie.cookie = 0;
  on_no_referer.referer = 0;
  struct Case { const char* name; Switches sw; std::string url, in, out; } cases[] = {
      {"defaults: Proxy-Connection becomes Connection: Close", off, "h.example/a",
       "GET /a HTTP/1.0\r\nHost: h.example\r\nProxy-Connection: Keep-Alive\r\nCookie: c=1\r\n\r\n",
       "GET /a HTTP/1.0\r\nHost: h.example\r\nConnection: Close\r\nCookie: c=1\r\n\r\n"},
      {"parent proxy: Proxy-Connection: Close", parent, "h.example/a",
       "GET http://h.example/a HTTP/1.0\r\nproxy-connection: keep-alive\r\n\r\n",
       "GET http://h.example/a HTTP/1.0\r\nProxy-Connection: Close\r\n\r\n"},
      {"HTTP/1.0 without connection lines gains one too", off, "h.example/a",
       "GET /a HTTP/1.0\r\nHost: h.example\r\nReferer: http://x.example/p\r\n\r\n",
       "GET /a HTTP/1.0\r\nHost: h.example\r\nReferer: http://x.example/p\r\nConnection: Close\r\n\r\n"},
      {"HTTP/1.1 without connection lines gains one", off, "h.example/a",
       "GET /a HTTP/1.1\r\nHost: h.example\r\nKeep-Alive: 300\r\n\r\n",
       "GET /a HTTP/1.1\r\nHost: h.example\r\nKeep-Alive: 300\r\nConnection: Close\r\n\r\n"},
      {"parent proxy, HTTP/1.1: Proxy-Connection: Close added", parent, "h.example/a",
       "GET http://h.example/a HTTP/1.1\r\nHost: h.example\r\n\r\n",
       "GET http://h.example/a HTTP/1.1\r\nHost: h.example\r\nProxy-Connection: Close\r\n\r\n"},
      {"Connection line replaced", off, "h.example/a",
       "GET /a HTTP/1.1\r\nConnection: keep-alive, Upgrade\r\nHost: h.example\r\n\r\n",
       "GET /a HTTP/1.1\r\nConnection: Close\r\nHost: h.example\r\n\r\n"},
      {"HTTP/1.0 keep-alive replaced too", parent, "h.example/a",
       "GET http://h.example/a HTTP/1.0\nConnection: Keep-Alive\n\n",
       "GET http://h.example/a HTTP/1.0\nProxy-Connection: Close\n\n"},
      {"Connection beside Proxy-Connection dropped", off, "h.example/a",
       "GET /a HTTP/1.1\r\nConnection: keep-alive\r\nHost: h.example\r\nProxy-Connection: keep-alive\r\n\r\n",
       "GET /a HTTP/1.1\r\nHost: h.example\r\nConnection: Close\r\n\r\n"},
      {"privacy: Referer to the top page, Cookie and Pragma gone", on, "www.site.example:8080/dir/page.html?q=1",
       "GET /dir/page.html?q=1 HTTP/1.0\r\nReferer: http://other.example/from/here?secret=1\r\nCookie: id=42\r\n"
       "Pragma: no-cache\r\nAccept: */*\r\n\r\n",
       "GET /dir/page.html?q=1 HTTP/1.0\r\nReferer: http://www.site.example:8080/\r\nAccept: */*\r\nConnection: Close\r\n\r\n"},
      {"privacy: a Referer is added after the request line", on, "h.example/a",
       "GET /a HTTP/1.1\r\nHost: h.example\r\n\r\n",
       "GET /a HTTP/1.1\r\nReferer: http://h.example/\r\nHost: h.example\r\nConnection: Close\r\n\r\n"},
      {"privacy: added Referer comes before an added Connection line", on, "h.example/a",
       "GET /a HTTP/1.1\r\n\r\n", "GET /a HTTP/1.1\r\nReferer: http://h.example/\r\nConnection: Close\r\n\r\n"},
      {"privacy: a short or https Referer is rewritten whole", on, "h.example/a",
       "GET /a HTTP/1.0\r\nreferer: x\r\nHost: h\r\n\r\n",
       "GET /a HTTP/1.0\r\nReferer: http://h.example/\r\nHost: h\r\nConnection: Close\r\n\r\n"},
      {"privacy: LF alone, Cookie last keeps the blank line", on, "h.example/cookie",
       "GET /cookie HTTP/1.0\nReferer: http://h.example/x\nCOOKIE: a=b\n\n",
       "GET /cookie HTTP/1.0\nReferer: http://h.example/\nConnection: Close\n\n"},
      {"privacy: only the first Cookie line goes; Cookie2 counts as Cookie", on, "h.example/a",
       "GET /a HTTP/1.0\r\nReferer: http://h.example/a\r\nCookie2: $Version=1\r\nCookie: a=1\r\n\r\n",
       "GET /a HTTP/1.0\r\nReferer: http://h.example/\r\nCookie: a=1\r\nConnection: Close\r\n\r\n"},
      {"privacy: names need their beginning", on, "h.example/a",
       "GET /a HTTP/1.0\r\nX-Cookie: 1\r\nReferer-Policy: none\r\nReferer: http://y/\r\n\r\n",
       "GET /a HTTP/1.0\r\nX-Cookie: 1\r\nReferer-Policy: none\r\nReferer: http://h.example/\r\nConnection: Close\r\n\r\n"},
      {"privacy with CookieCut off keeps the cookie", on_no_cookie, "h.example/a",
       "GET /a HTTP/1.0\r\nCookie: a=1\r\nReferer: http://y/z\r\n\r\n",
       "GET /a HTTP/1.0\r\nCookie: a=1\r\nReferer: http://h.example/\r\nConnection: Close\r\n\r\n"},
      {"privacy with RefererOff off adds none", on_no_referer, "h.example/a",
       "GET /a HTTP/1.0\r\nPragma: no-cache\r\n\r\n", "GET /a HTTP/1.0\r\nConnection: Close\r\n\r\n"},
      {"privacy off keeps Cookie, Referer and Pragma", off, "h.example/a",
       "GET /a HTTP/1.0\r\nCookie: a=1\r\nReferer: http://y/z\r\nPragma: no-cache\r\n\r\n",
       "GET /a HTTP/1.0\r\nCookie: a=1\r\nReferer: http://y/z\r\nPragma: no-cache\r\nConnection: Close\r\n\r\n"},
  };
  for (auto& c : cases) {
    c.sw.apply();
    std::string T = c.in;
    // MethodID carries its trailing space, as the parser hands it over. The proxy host "proxyhost"
    // appears in no expected output, since the Referer is built from `url` alone.
    EXPECT_EQ(PrivacyProtectMain(1, T, "GET ", "proxyhost", c.url), 0) << c.name;
    EXPECT_EQ(T, c.out) << c.name;
  }
}

// Privacy mode stays off in every case, so the refusals depend only on their own switches. With
// PutProhibit, POST and PUT give 1, and so does the cut-short "POS", while GET and PATCH pass.
// With CgiProhibit, a "cgi-bin" URL gives 2 only when it has a query.
TEST_F(PrivacyTest, Refusals) {
  Switches put, cgi, off;
  put.put = 1;
  cgi.cgi = 1;
  struct Case { Switches sw; const char* method; const char* url; int result; } cases[] = {
      {put, "POST ", "h.example/form", 1},  // privacy mode off
      {put, "PUT ", "h.example/file", 1},
      {put, "GET ", "h.example/form", 0},
      {put, "POS", "h.example/form", 1},
      {put, "PATCH ", "h.example/form", 0},
      {off, "POST ", "h.example/form", 0},
      {cgi, "GET ", "h.example/cgi-bin/q?a=1", 2},
      {cgi, "GET ", "h.example/cgi-bin/q", 0},
      {off, "GET ", "h.example/cgi-bin/q?a=1", 0},
  };
  for (auto& c : cases) {
    c.sw.apply();
    // The head holds a Cookie line, so any rewrite of a refused request would show up in the
    // comparison below.
    const std::string in = "X /y HTTP/1.0\r\nCookie: a\r\n\r\n";
    std::string T = in;
    EXPECT_EQ(PrivacyProtectMain(1, T, c.method, "proxyhost", c.url), c.result) << c.method << c.url;
    if (c.result) {
      EXPECT_EQ(T, in) << "a refused request is left alone";
    }
  }
}

TEST_F(PrivacyTest, BoundedByTheRequestBuffer) {
  privacy_on().apply();
  // The largest head treated as fitting the request buffer.
  const size_t limit = kBufSize - 1;
  const std::string url = "www.long-host-name.example/a";
  // Builds a head of exactly `total` bytes by padding an X-Fill line with 'f' up to that length.
  auto request = [](const std::string& lines, size_t total) {
    std::string head = "GET /a HTTP/1.0\r\n" + lines;
    std::string fill = "X-Fill: ";
    std::string t = head + fill + "\r\n\r\n";
    t.insert(head.size() + fill.size(), total - t.size(), 'f');
    return t;
  };
  // Room for the added Referer: it is added.
  std::string T = request("", limit - 100);
  PrivacyProtectMain(1, T, "GET ", "p", url);
  EXPECT_NE(T.find("\r\nReferer: http://www.long-host-name.example/\r\n"), std::string::npos);
  // No room: the request goes without it, nothing cut (asking the server to close comes first).
  const std::string full = request("", limit - 10);
  T = full;
  EXPECT_EQ(PrivacyProtectMain(1, T, "GET ", "p", url), 0);
  // The closing line replaces the final "\r\n" and is followed by a new one, so it sits before the
  // blank line.
  EXPECT_EQ(T, full.substr(0, full.size() - 2) + "Connection: Close\r\n\r\n");
  // A rewritten Referer that would not fit is removed rather than passed on.
  T = request("Referer: http://a/\r\n", limit - 5);
  std::string expected = T;
  expected.erase(expected.find("Referer: "), 20);
  expected.insert(expected.size() - 2, "Connection: Close\r\n");
  PrivacyProtectMain(1, T, "GET ", "p", url);
  EXPECT_EQ(T, expected);
  // A rewrite that fits is made even when the request is near the limit (it shrinks here).
  T = request("Referer: http://a.example/a/very/long/path/that/is/replaced/by/the/top/page\r\nCookie: x\r\n", limit);
  PrivacyProtectMain(1, T, "GET ", "p", url);
  EXPECT_NE(T.find("\r\nReferer: http://www.long-host-name.example/\r\n"), std::string::npos);
  EXPECT_EQ(T.find("Cookie"), std::string::npos);
}

TEST_F(PrivacyTest, TraceShowsTheStepsButNoSecrets) {
  // A directory per process id keeps concurrent runs of the test binary from sharing a trace file.
  fs::path dir = fs::temp_directory_path() / ("privacy_test_" + std::to_string(getpid()));
  fs::create_directories(dir);
  tracefile = (dir / "trace.txt").string();
  tracesw = 1;
  privacy_on().apply();
  std::string T = "GET /a HTTP/1.1\r\nCookie: session=s3cr3t\r\nAuthorization: Basic c2VjcmV0\r\nPragma: no-cache\r\n\r\n";
  PrivacyProtectMain(0x77, T, "GET ", "proxyhost", "h.example/a");
  tracesw = 0;
  // The trace file is tracefile plus "." plus the id in hex plus ".txt", so id 0x77 gives
  // "trace.txt.77.txt", and each line is tagged "(77)".
  std::ifstream f(dir / "trace.txt.77.txt", std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  std::string trace = s.str();
  // Removed before the expectations, so a failing check leaves no directory behind.
  fs::remove_all(dir);
  EXPECT_NE(trace.find("\n(77)PrivacyProtectMainに入りました。semaphore=1:sHost=proxyhost:Url=h.example/a\n"), std::string::npos);
  // A traced Cookie line shows its name but "***" in place of its value.
  EXPECT_NE(trace.find("\n(77)PrivacyProtectMain_Cookieが見つかりました。*MethodID=GET :&RecievedData[j]=Cookie: ***\r\n"),
            std::string::npos) << trace;
  EXPECT_NE(trace.find("PrivacyProtectMain_Pragmaが見つかりました。"), std::string::npos);
  EXPECT_NE(trace.find("PrivacyProtectMain_HTTP/が見つかりました。"), std::string::npos);
  EXPECT_NE(trace.find("\n(77)PrivacyProtectMainを出ます。*MethodID=GET :&buffer[0]=\nGET /a HTTP/1.1\r\nReferer: "),
            std::string::npos);
  // Neither the cookie value nor the Authorization credential may appear anywhere in the trace.
  EXPECT_EQ(trace.find("s3cr3t"), std::string::npos);
  EXPECT_EQ(trace.find("c2VjcmV0"), std::string::npos);
}
