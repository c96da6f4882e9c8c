/*
 * Checks the reading and writing of TVN.ini in a scratch directory: the missing-file result, how
 * lines are matched and filtered, range limits and the exact text written back. Each test starts
 * from SetDefaultSettings on that directory.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "console/settings.h"

namespace fs = std::filesystem;

class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A per-process directory name keeps parallel test runs apart.
    dir = fs::temp_directory_path() / ("settings_test_" + std::to_string(getpid()));
    fs::create_directories(dir);
    // This makes StartDir, and so the TVN.ini location and the default LogBaseDir, point into the
    // scratch directory.
    SetDefaultSettings(dir.string());
  }
  void TearDown() override { fs::remove_all(dir); }
  void write_ini(const std::string& text) { std::ofstream(dir / "TVN.ini", std::ios::binary) << text; }
  std::string read_ini() {
    std::ifstream f(dir / "TVN.ini", std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
  fs::path dir;
};

// The exact text WriteSettings produces from defaults, in its fixed order. `extra` holds the
// optional lines written after LogDataPrecision.
static std::string defaults_file(const std::string& extra = "") {
  return "[Torvane]\nTVN_PORT_NO=7000\nMaxThread=64\nProxySwitch=0\nProxyDomainName=\nProxyServerPortNo=8080\n"
         "LBDomainName=" + std::string(kDefaultLBDomainName) + "\nLBPortNo=80\nCacheBaseDir=c:/cache\n"
         "HttpHomeDir=c:/cache\nSiteCopyMode=1\nFilterSW=0\nJunkSW=0\nPrivacySW=0\nCookieCut=1\nRefererOff=1\n"
         "PragmaCut=1\nPutProhibit=0\nCgiProhibit=0\nCGICacheMode=1\nHTTPServerSW=1\nblocklistfile=blocklist.txt\n"
         "NudeLevel=0\nSexLevel=0\nViolenceLevel=0\nLanguageLevel=0\nEtcLevel=0\nFilteringMethod=0\n"
         "LogFileCreationMode=0\nLoggingMode=1\nLogDataPrecision=0\n" + extra;
}

TEST_F(SettingsTest, MissingFileGivesDefaultsAndACompleteFile) {
  // With no file the read returns 1, yet the write still produces the complete default file.
  EXPECT_EQ(ReadSettings(), 1);
  EXPECT_EQ(WriteSettings(), 0);
  EXPECT_EQ(read_ini(), defaults_file());
}

// Covers, in one file: range refusals, first-word reading, kept trailing blanks, the added "/",
// comment lines, a blank before "=", leading blanks, an empty number, the access rules and an
// ignored unknown key.
TEST_F(SettingsTest, ReaderRules) {
  write_ini(
      "[Torvane]\r\n"
      "MaxThread=0\n"
      "ProxySwitch=2\n"
      "ProxyDomainName=  Parent.Example  second\n"
      "CacheBaseDir=  D:/My Cache  \n"
      "LogBaseDir=e:/logs\n"
      "#JunkSW=1\n"
      "//PrivacySW=1\n"
      "FilterSW =1\n"
      "  SiteCopyMode=0\n"
      "LBPortNo=\n"
      "Order= deny,allow\n"
      "allow from=192.168.*\n"
      "deny from=*.Evil.Test\n"
      "tracesw=1\n"
      "tracefile=f:/t/t.txt\n"
      "unknown=5\n");
  EXPECT_EQ(ReadSettings(), 0);
  EXPECT_EQ(MaxThread, 64);
  EXPECT_EQ(ProxySwitch, 0);
  EXPECT_EQ(ProxyDomainName.get(), "parent.example");
  EXPECT_EQ(CacheBaseDir.get(), "d:/my cache  ");
  EXPECT_EQ(LogSettings.LogBaseDir.get(), "e:/logs/");
  EXPECT_EQ(JunkSW, 0);
  EXPECT_EQ(PrivacySW, 0);
  // Stays 0 because "filtersw =1" does not start with "filtersw=".
  EXPECT_EQ(FilterSW, 0);
  EXPECT_EQ(SiteCopyMode, 0);
  // The empty "LBPortNo=" is accepted as 0, since that key has no range.
  EXPECT_EQ(LBPortNo, 0);
  EXPECT_EQ(AccessRules.order, 2);
  EXPECT_EQ(AccessRules.allow_pattern, "192.168.*");
  EXPECT_EQ(AccessRules.deny_pattern, "*.evil.test");
  EXPECT_EQ(tracesw, 1);
  EXPECT_EQ(tracefile, "f:/t/t.txt");

  EXPECT_EQ(WriteSettings(), 0);
  std::string expected = defaults_file("LogBaseDir=e:/logs/\nOrder=deny,allow\nallow from=192.168.*\ndeny from=*.evil.test\n");
  expected.replace(expected.find("ProxyDomainName=\n"), 17, "ProxyDomainName=parent.example\n");
  expected.replace(expected.find("LBPortNo=80"), 11, "LBPortNo=0");
  expected.replace(expected.find("CacheBaseDir=c:/cache"), 21, "CacheBaseDir=d:/my cache  ");
  expected.replace(expected.find("SiteCopyMode=1"), 14, "SiteCopyMode=0");
  EXPECT_EQ(read_ini(), expected);
}

TEST_F(SettingsTest, RangesAndLimits) {
  struct Case { std::string line; std::atomic<int>* var; int want; } cases[] = {
      {"maxthread=100", &MaxThread, 100},
      {"maxthread=101", &MaxThread, 64},
      {"maxthread=", &MaxThread, 64},
      {"proxyswitch=1", &ProxySwitch, 1},
      {"tvn_port_no=0", &TVN_PORT_NO, 7000},
      {"tvn_port_no=8000", &TVN_PORT_NO, 8000},
      {"tracesw=6", &tracesw, 0},
      {"nudelevel=99999999999", &NudeLevel, 0},
  };
  for (auto& c : cases) {
    // Defaults are restored for each case, because a read only overwrites the keys it finds.
    SetDefaultSettings(dir.string());
    write_ini(c.line + "\n");
    ReadSettings();
    EXPECT_EQ(c.var->load(), c.want) << c.line;
  }
  // A line longer than 255 characters is read in pieces.
  SetDefaultSettings(dir.string());
  write_ini("proxydomainname=" + std::string(300, 'h') + "\n");
  ReadSettings();
  // The first 255-character piece holds the 16-character key plus 239 characters of the name.
  EXPECT_EQ(ProxyDomainName.get().size(), 255u - 16u);
}

TEST_F(SettingsTest, LogDirAtStartDirIsNotWritten) {
  // The directory equals StartDir once "/" is added, so it is not written back.
  write_ini("logbasedir=" + dir.string() + "/\n");
  ReadSettings();
  WriteSettings();
  EXPECT_EQ(read_ini(), defaults_file());
}
