/*
 * Tests name conversion for both character sets and directory creation below a per-process
 * DRIVE_ROOT.
 */
#include "dirs.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>

#include "paths.h"

namespace fs = std::filesystem;

TEST(ConvName, Table) {
  struct Case { std::string in, proxy, robot; } cases[] = {
      {"a.html", "a.html", "a.html"},
      {"host:8080", "host\x81\x46" "8080", "host:8080"},
      {"x.cgi?a=1", "x.cgi\x81\x48" "a=1", "x.cgi\x81\x48" "a=1"},
      {"\\/:,;*?\"<>|", "\x81\x8F\x81\x5E\x81\x46\x81\x43\x81\x47\x81\x96\x81\x48\x81\x68\x81\x83\x81\x84\x81\x62",
       "\\/:\x81\x43\x81\x47\x81\x96\x81\x48\x81\x68\x81\x83\x81\x84\x81\x62"},
      {"\x83\x5C\x83\x7C", "\x83\x81\x8F\x83\x81\x62", "\x83\x5C\x83\x81\x62"},  // second bytes 5C, 7C
  };
  for (auto& c : cases) {
    // Only the Robot call fills orig, and only when it changed something, so orig stays empty for
    // an unchanged name.
    std::string p = c.in, r = c.in, orig;
    ConvName(p, ConvSet::Proxy);
    ConvName(r, ConvSet::Robot, &orig);
    EXPECT_EQ(p, c.proxy) << c.in;
    EXPECT_EQ(r, c.robot) << c.in;
    EXPECT_EQ(orig, r == c.in ? "" : c.in);
  }
  // Each "?" becomes two bytes, 60,000 in all, so the cut at 25,599 applies.
  std::string big(30000, '?');
  ConvName(big);
  EXPECT_EQ(big.size(), 25599u);
}

class DirsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = fs::temp_directory_path() / ("dirs_test_" + std::to_string(getpid()));
    fs::create_directories(root);
    // Drive paths such as "c:/..." land inside this test's own folder.
    setenv("DRIVE_ROOT", (root / "drives").c_str(), 1);
  }
  void TearDown() override { fs::remove_all(root); }
  fs::path root;
};

TEST_F(DirsTest, CreateNewDirWithDriveAndBackslashes) {
  std::string p = "c:\\data\\cache\\";
  CreateNewDir(1, p);
  // Backslashes become slashes and the final separator is dropped.
  EXPECT_EQ(p, "c:/data/cache");
  EXPECT_TRUE(fs::is_directory(root / "drives/c/data/cache"));
}

TEST_F(DirsTest, CreateNewDirStopsAtEmptySegmentAndConverts) {
  std::string p = (root / "a").string() + "/b:c//d";
  CreateNewDir(1, p);
  // The ":" in a segment is converted, and the empty segment from "//" stops the walk before "d".
  EXPECT_EQ(p, (root / "a").string() + "/b\x81\x46" "c");
  EXPECT_FALSE(fs::exists(root / "a/b\x81\x46" "c/d"));
}

TEST_F(DirsTest, CheckSpecifiedDir) {
  std::string p = "e:/logs/";
  std::string notice;
  EXPECT_TRUE(CheckSpecifiedDir(1, p, "ログディレクトリ", &notice));
  EXPECT_EQ(p, "e:/logs/");  // the final "/" stays
  EXPECT_EQ(notice, "ログディレクトリ(e:/logs/)が見つかりません、ログディレクトリを作成します。");
  EXPECT_TRUE(fs::is_directory(root / "drives/e/logs"));
  notice.clear();
  // An existing directory returns false and leaves notice untouched.
  EXPECT_FALSE(CheckSpecifiedDir(1, p, "ログディレクトリ", &notice));
  EXPECT_TRUE(notice.empty());
  std::string upper = "E:/LOGS";  // an existing directory is found whatever its case
  // E: maps to the lower-case drive folder, and LOGS is matched to logs whatever its case.
  EXPECT_FALSE(CheckSpecifiedDir(1, upper, "x", nullptr));
}
