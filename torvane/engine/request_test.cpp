/*
 * Table tests of request parsing: ParseData's split and rewrite under both ProxySwitch settings
 * and its refusals, CheckURL's dotted-decimal test, MethodAndAction's method list and
 * FindTextNoCase's shortened pattern. The ParseData table sets the global ProxySwitch per case.
 */
#include <gtest/gtest.h>

#include "engine/engine.h"
#include "console/settings.h"

TEST(ParseData, Table) {
  struct Case {
    int proxy;
    std::string in, method, host;
    int port;
    std::string url, out;
  } cases[] = {
      {0, "GET http://host:8080/x HTTP/1.0\r\n\r\n", "GET ", "host", 8080, "host:8080/x", "GET /x HTTP/1.0\r\n\r\n"},
      {0, "GET http://a.b/c/d.html?q=1 HTTP/1.0\r\n\r\n", "GET ", "a.b", 80, "a.b/c/d.html?q=1",
       "GET /c/d.html?q=1 HTTP/1.0\r\n\r\n"},
      {1, "GET http://host:8080/x HTTP/1.0\r\n\r\n", "GET ", "host", 8080, "host:8080/x",
       "GET http://host:8080/x HTTP/1.0\r\n\r\n"},
      {0, "GET https://s.example/p HTTP/1.0\r\n\r\n", "GET ", "s.example", 80, "s.example/p", "GET /p HTTP/1.0\r\n\r\n"},
      {0, "GET http://host HTTP/1.0\r\n\r\n", "GET ", "host", 80, "host/", "GET / HTTP/1.0\r\n\r\n"},
      {0, "GET http://host", "GET ", "host", 80, "host/", "GET / "},
      {0, "http://h/", "    ", "h", 80, "h/", "/"},
      // not absolute: nothing is taken
      {0, "GET HTTP://host/ HTTP/1.0\r\n\r\n", "GET ", "", 80, "", "GET HTTP://host/ HTTP/1.0\r\n\r\n"},
      {0, "GET / HTTP/1.0\r\n\r\n", "GET ", "", 80, "", "GET / HTTP/1.0\r\n\r\n"},
  };
  for (auto& c : cases) {
    ProxySwitch = c.proxy;
    std::string T = c.in, m, host, url;
    // Port starts at 80, so cases that take no host expect it unchanged.
    int port = 80;
    EXPECT_EQ(ParseData(0, T, m, host, port, url), 1) << c.in;
    EXPECT_EQ(m, c.method) << c.in;
    EXPECT_EQ(host, c.host) << c.in;
    EXPECT_EQ(port, c.port) << c.in;
    EXPECT_EQ(url, c.url) << c.in;
    EXPECT_EQ(T, c.out) << c.in;
  }
  // EXPECT_EQ does not return on failure, so this reset is reached even when a case fails.
  ProxySwitch = 0;
}

TEST(ParseData, RefusesWhatDoesNotFit) {
  // Each input breaks one limit: a 99-byte method, a 2,600-byte host, then a port that is not a
  // number, 0, above 65535, or empty.
  const std::string bad[] = {
      std::string(99, 'M') + " http://h/ HTTP/1.0\r\n\r\n",
      "GET http://" + std::string(2600, 'h') + "/ HTTP/1.0\r\n\r\n",
      "GET http://h:80x/ HTTP/1.0\r\n\r\n",
      "GET http://h:0/ HTTP/1.0\r\n\r\n",
      "GET http://h:99999/ HTTP/1.0\r\n\r\n",
      "GET http://h:/ HTTP/1.0\r\n\r\n",
  };
  for (auto& in : bad) {
    std::string T = in, m, host, url;
    int port = 80;
    // Only the first 40 bytes name a failure, keeping the 2,600-byte case readable.
    EXPECT_EQ(ParseData(0, T, m, host, port, url), 0) << in.substr(0, 40);
  }
}

TEST(CheckURL, Table) {
  EXPECT_EQ(CheckURL(0, "192.168.1.10"), 1);
  EXPECT_EQ(CheckURL(0, "1.2.3.4.5"), 0);
  EXPECT_EQ(CheckURL(0, "a.example"), 0);
  EXPECT_EQ(CheckURL(0, "10.0.0.1x"), 0);
  // An empty host counts as dotted decimal, since no character is refused.
  EXPECT_EQ(CheckURL(0, ""), 1);
}

TEST(MethodAndAction, KnownAndUnknown) {
  int code = -1;
  for (const char* m : {"GET ", "HEAD ", "POST ", "PUT ", "DELETE ", "TRACE ", "OPTIONS ", "LINK ", "UNLINK ", "PATCH "}) {
    MethodAndAction("", m, code);
    EXPECT_EQ(code, 1) << m;
  }
  MethodAndAction("", "PROPFIND ", code);
  EXPECT_EQ(code, 0);
}

TEST(FindTextNoCase, LastPatternByteNotCompared) {
  EXPECT_EQ(FindTextNoCase("GET http://LOCALHOST/TVN.INFO.TXT HTTP/1.0", "localhost/tvn.info.txt", 21), 11);
  EXPECT_EQ(FindTextNoCase("GET http://localhost/tvn.info.txZ", "localhost/tvn.info.txt", 21), 11);
  EXPECT_EQ(FindTextNoCase("GET http://localhost/tvn.info.t", "localhost/tvn.info.txt", 21), -1);
}
