/*
 * Checks drive mapping and case-blind resolving against a per-process temporary folder set as
 * DRIVE_ROOT.
 */
#include "paths.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>

namespace fs = std::filesystem;

class PathsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = fs::temp_directory_path() / ("paths_test_" + std::to_string(getpid()));
    fs::create_directories(root);
    setenv("DRIVE_ROOT", (root / "drives").c_str(), 1);
  }
  void TearDown() override { fs::remove_all(root); }
  fs::path root;
};

TEST_F(PathsTest, DriveMapping) {
  std::string d = (root / "drives").string();
  // Drive letters are lower-cased and "\" becomes "/". Both "c:" without a separator and paths
  // with no drive pass unchanged.
  struct Case { const char* in; std::string out; } cases[] = {
      {"c:/cache", d + "/c/cache"},
      {"C:\\data\\x\\", d + "/c/data/x/"},
      {"e:/trace/trace.txt", d + "/e/trace/trace.txt"},
      {"d:\\", d + "/d/"},
      {"/var/tmp", "/var/tmp"},
      {"rel/dir", "rel/dir"},
      {"c:", "c:"},
      {"a\x83\x5C" "b", "a\x83\x5C" "b"},  // 0x5C as a second byte is no separator
  };
  for (auto& c : cases) EXPECT_EQ(MapPath(c.in), c.out) << c.in;
  EXPECT_EQ(UnmapPath(d + "/c/cache"), "c:/cache");
  // A drive folder with nothing after it maps back to the drive root "c:/".
  EXPECT_EQ(UnmapPath(d + "/c"), "c:/");
  EXPECT_EQ(UnmapPath("/srv/cache"), "/srv/cache");
}

TEST_F(PathsTest, ResolveMatchesExistingCase) {
  fs::create_directories(root / "Data" / "Cache");
  std::string base = root.string();
  EXPECT_EQ(ResolvePath(base + "/data/cache"), base + "/Data/Cache");
  // Existing components take the case found on disk; "new/x.txt" does not exist and is kept as
  // given.
  EXPECT_EQ(ResolvePath(base + "/DATA/cache/new/x.txt"), base + "/Data/Cache/new/x.txt");
  EXPECT_EQ(ResolvePath(base + "/data/"), base + "/Data/");
  fs::create_directories(root / "data");  // the exact name wins
  // With both "Data" and "data" present, the exact spelling exists and is used without a directory
  // scan.
  EXPECT_EQ(ResolvePath(base + "/data/cache"), base + "/data/cache");
}
