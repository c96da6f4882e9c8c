/*
 * Tests secret masking, then which kinds and precisions the logging mode writes and to which
 * files. Each test runs against settings reset to a temporary directory named by the process id,
 * and entries are compared with their time prefixes stripped.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "console/log.h"
#include "console/settings.h"

namespace fs = std::filesystem;

TEST(MaskSecrets, ValuesOfSecretLinesHidden) {
  // The request line is left alone even though it contains "cookie:", and a line ending in a bare
  // "\n" keeps it.
  EXPECT_EQ(MaskSecrets("GET http://h/cookie: HTTP/1.0\r\nCookie: a=1\r\nAuthorization: Basic eDp5\r\n"
                        "proxy-authorization: Basic eDp5\nHost: h\r\n\r\n"),
            "GET http://h/cookie: HTTP/1.0\r\nCookie: ***\r\nAuthorization: ***\r\nproxy-authorization: ***\nHost: "
            "h\r\n\r\n");
}

class LogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("log_test_" + std::to_string(getpid()));
    fs::create_directories(dir);
    SetDefaultSettings(dir.string());
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    // Built the same way as LoggingWrite's date, so the file names match.
    date = std::to_string(tm.tm_year + 1900) + "." + std::to_string(tm.tm_mon + 1) + "." + std::to_string(tm.tm_mday);
  }
  void TearDown() override { fs::remove_all(dir); }
  std::string read(const std::string& name) {
    std::ifstream f(dir / name, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
  // Log entries without their time prefix ("%2d時%2d分%2d秒　": 14 bytes in Shift-JIS); the
  // lines of a whole logged request after its first carry none.
  std::string strip(const std::string& text) {
    std::string out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
      // Each "%2d" takes 2 bytes and each kanji 2 bytes, so the marks fall at 2, 6 and 10, the
      // full-width space at 12, and the text starts at 14.
      bool stamped = line.size() >= 14 && line.substr(2, 2) == "時" && line.substr(6, 2) == "分" &&
                     line.substr(10, 2) == "秒" && line.substr(12, 2) == "　";
      // Lines without a stamp, later lines of a logged request, are marked with '|'.
      out += (stamped ? line.substr(14) : "|" + line) + "\n";
    }
    return out;
  }
  fs::path dir;
  std::string date;
};

TEST_F(LogTest, ModesAndFiles) {
  const char* req = "GET http://h/a HTTP/1.0\r\nCookie: s=1\r\n\r\n";
  // Bit 1 enables neither the access log (bit 2) nor the connect log (bit 4), so nothing is
  // written.
  LogSettings.LoggingMode = 1;
  AccessLogWrite(req, 5);
  ConnectLogWrite("DN=localhost,IP adress=127.0.0.1,Port=1\n");
  EXPECT_TRUE(fs::is_empty(dir));

  LogSettings.LoggingMode = 2;
  AccessLogWrite(req, 5);
  AccessLogWrite("GET http://h/no-version\r\n\r\n", 5);
  BlockLogWrite("Host=h,Data=h/x was blocked(junk).\n");
  ConnectLogWrite("DN=x\n");
  // Precision 0 keeps the request up to "HTTP/", trailing space included. The request without a
  // version logs nothing, and the connect entry is dropped under mode 2.
  EXPECT_EQ(strip(read("TVNlog." + date + ".txt")), "GET http://h/a \nHost=h,Data=h/x was blocked(junk).\n");

  fs::remove(dir / ("TVNlog." + date + ".txt"));
  LogSettings.LoggingMode = 6;
  LogSettings.LogFileCreationMode = 1;
  LogSettings.LogDataPrecision = 1;
  tracesw = 2;  // off, but the access line of precision 0 would carry the socket
  AccessLogWrite(req, 5);
  BlockLogWrite("B\n");
  ConnectLogWrite("C\n");
  // Precision 1 logs the whole masked request with a stamp on its first line only.
  EXPECT_EQ(strip(read("accesslog." + date + ".txt")), "GET http://h/a HTTP/1.0\r\n|Cookie: ***\r\n|\r\n");
  EXPECT_EQ(strip(read("blocklog." + date + ".txt")), "B\n");
  EXPECT_EQ(strip(read("connectlog." + date + ".txt")), "C\n");

  LogSettings.LogDataPrecision = 0;
  // "HtTp/" in the URL matches without regard to case, so the line is cut there. The socket 0x1f
  // is added because tracesw is non-zero.
  AccessLogWrite("GET http://h/x/HtTp/y HTTP/1.0\r\n\r\n", 0x1f);
  std::string a = strip(read("accesslog." + date + ".txt"));
  EXPECT_NE(a.find("GET http://h/x/    Socket=1f  \n"), std::string::npos) << a;
  tracesw = 0;
}
