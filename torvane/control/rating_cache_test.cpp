/*
 * Tests the rating record format and the rating cache on disk. Record tests check the exact bytes
 * of RateRecord, slot packing, RatingDirs and SkipRatingCheck. The RatingFiles fixture gives each
 * test a fresh cache base directory named by process id and removes it afterwards. Those tests
 * write d.rtv and f.rtv through pics_cache_write and read them back through pics_cache_check or as
 * raw bytes.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "control/rating.h"
#include "control/rating_cache.h"

namespace fs = std::filesystem;

namespace {

// Fills slots 0 onward with up to five values and sets `sum` to their total. Slots 5 to 7 stay 0.
rate Rated(std::initializer_list<int> five, char generic = 'n') {
  int s[kSlots] = {};
  int i = 0;
  for (int v : five) s[i++] = v;
  rate r;
  PackSlots(s, r);
  r.generic = generic;
  for (int v : s) r.sum += v;
  return r;
}

// Packs the same limit into all five categories, with `sum` cleared.
rate Limits(int all) {
  rate r = Rated({all, all, all, all, all});
  r.sum = 0;
  return r;
}

class RatingFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    base = fs::temp_directory_path() / ("rating_test_" + std::to_string(getpid()));
    fs::create_directories(base);
  }
  void TearDown() override { fs::remove_all(base); }
  std::string read(const fs::path& p) {
    std::ifstream f(base / p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
  // Checks `url` against limit 2 in every category by default, with FilteringMethod 0.
  int check(const std::string& url, int limit = 2, int method = 0) {
    rate r = Limits(limit);
    return pics_cache_check(1, url, r, base.string(), method);
  }
  fs::path base;
};

}  // namespace

TEST(RatingRecord, BytesOfTheFortyByteLayout) {
  rate r = Rated({0, 0, 0, 1, 0});
  // Holds the mark, three zero bytes, length 0x28 (40), count 5, 'n' and "nsvle" padded to 11
  // bytes. Then come value1 as 1, because slot 3 is its least significant byte, value2 0, sum 1,
  // and "d" with three zeros.
  const char d[] =
      "F\0\0\0" "\x28\0\0\0" "\x05\0\0\0" "n" "nsvle\0\0\0\0\0\0"
      "\x01\0\0\0" "\0\0\0\0" "\x01\0\0\0" "d\0\0\0";
  EXPECT_EQ(RateRecord(r, 'F', "d"), std::string(d, 40));
  std::string f = RateRecord(r, ' ', "h/p.html");
  // The length is 36 head bytes + 8 name bytes + 3 zero bytes = 47, which is the 0x2f in the
  // length field.
  EXPECT_EQ(f.size(), 39u + 8u);
  EXPECT_EQ(f.substr(0, 8), std::string(" \0\0\0\x2f\0\0\0", 8));
  EXPECT_EQ(f.substr(36), std::string("h/p.html\0\0\0", 11));
  rate back;
  std::string name;
  // Bytes after a whole record are ignored.
  ASSERT_TRUE(ParseRateRecord(f + "trailing", back, name));
  EXPECT_EQ(name, "h/p.html");
  EXPECT_EQ(back.value1, 1u);
  EXPECT_EQ(back.sum, 1);
  EXPECT_EQ(back.mark, ' ');
  // 30 bytes are less than even the 36-byte head.
  EXPECT_FALSE(ParseRateRecord(f.substr(0, 30), back, name));
}

TEST(RatingRecord, SlotsPackedMostSignificantFirst) {
  int s[kSlots] = {1, 2, 3, 4, 5, 0, 0, 0}, back[kSlots];
  rate r;
  PackSlots(s, r);
  EXPECT_EQ(r.value1, 0x01020304u);
  EXPECT_EQ(r.value2, 0x05000000u);
  UnpackSlots(r, back);
  EXPECT_TRUE(std::equal(s, s + kSlots, back));
}

TEST(RatingRecord, DirectoryWalk) {
  // ':' and '|' in a segment become the two-byte sequences shown, and the port stays in the host's
  // directory name. A directory URL is whole with no page name left over.
  struct Case { const char* url; std::vector<std::string> dirs; bool whole; } cases[] = {
      {"host:8080/a/b.html", {"host\x81\x46" "8080", "a"}, true},
      {"host/dir/", {"host", "dir"}, true},
      {"host//a/b.html", {"host"}, false},
      {"host/a?x=1/b.html", {"host"}, false},
      {"host/../x.html", {"host"}, false},
      {"host/a|b/c.html", {"host", "a\x81\x62" "b"}, true},
      {"host/p.html?x=/y", {"host"}, false},
  };
  for (auto& c : cases) {
    bool whole;
    EXPECT_EQ(RatingDirs(c.url, whole), c.dirs) << c.url;
    EXPECT_EQ(whole, c.whole) << c.url;
  }
}

TEST(RatingRecord, SkipRatingCheck) {
  struct Case { const char* url; int skip; } cases[] = {
      {"h/photo.jpg", 1}, {"h/page.asp", 1}, {"h/index.html", 0}, {"h/a.HTM", 0},
      {"h/a.shtml", 0},   {"h/dir/", 0},     {"h/ht.jpg", 1},     {"h/x.html?a=1", 1},
  };
  for (auto& c : cases) EXPECT_EQ(SkipRatingCheck(c.url), c.skip) << c.url;
}

// "h/dir" is rated 3, above limit 2, and "h/dir/sub" is rated 1. A page under sub passes, because
// the deeper rating decides. A page directly under "h/dir" is refused, and "h/other" has no
// rating.
TEST_F(RatingFiles, DeepestDirectoryRatingDecides) {
  ASSERT_EQ(pics_cache_write(1, "h/dir/", Rated({3, 0, 0, 0, 0}), base.string()), 0);
  ASSERT_EQ(pics_cache_write(1, "h/dir/sub/", Rated({1, 0, 0, 0, 0}), base.string()), 0);
  EXPECT_EQ(read("h/dir/d.rtv"), RateRecord(Rated({3, 0, 0, 0, 0}), 'F', "d"));
  EXPECT_EQ(check("h/dir/sub/x.html"), 1);
  EXPECT_EQ(check("h/dir/y.html"), 2);
  EXPECT_EQ(check("h/other/y.html"), 0);
  EXPECT_EQ(check("h/dir/y.html", 2, 1), 0);  // FilteringMethod 1 looks at no rating file
  // The values of the deciding file come back in the record.
  rate r = Limits(2);
  // The values of the sub directory's d.rtv come back: 1 in slot 0 gives value1 0x01000000.
  EXPECT_EQ(pics_cache_check(1, "h/dir/sub/x.html", r, base.string(), 0), 1);
  EXPECT_EQ(r.value1, 0x01000000u);
  EXPECT_EQ(r.sum, 1);
}

// The generic rating 4 on "h/g" refuses anything below it at limit 2, even though "h/g/sub" is
// rated 0. At limit 4 the walk continues and sub's rating passes.
TEST_F(RatingFiles, GenericRatingCoversEverythingBelow) {
  pics_cache_write(1, "h/g/", Rated({0, 0, 4, 0, 0}, 'y'), base.string());
  pics_cache_write(1, "h/g/sub/", Rated({0, 0, 0, 0, 0}), base.string());
  EXPECT_EQ(check("h/g/sub/x.html"), 2);
  EXPECT_EQ(check("h/g/sub/x.html", 4), 1);
}

TEST_F(RatingFiles, PageHistoryKeepsEachUrlOnce) {
  rate a = Rated({1, 0, 0, 0, 0}), b = Rated({0, 2, 0, 0, 0});
  pics_cache_write(1, "h/d/a.html", a, base.string());
  // A second rating for the same URL is ignored, so f.rtv still holds only `a`.
  pics_cache_write(1, "h/d/a.html", b, base.string());
  EXPECT_EQ(read("h/d/f.rtv"), RateRecord(a, 'F', "h/d/a.html"));
  pics_cache_write(1, "h/d/b.html", b, base.string());
  // Adding another URL marks the earlier record ' ' and appends the new one as 'F'. The rename
  // leaves no ft.rtv.
  EXPECT_EQ(read("h/d/f.rtv"), RateRecord(a, ' ', "h/d/a.html") + RateRecord(b, 'F', "h/d/b.html"));
  EXPECT_FALSE(fs::exists(base / "h/d/ft.rtv"));
  // Counters and walks that end early write nothing.
  pics_cache_write(1, "h/c/counter.html", a, base.string());
  pics_cache_write(1, "h//x/a.html", a, base.string());
  pics_cache_write(1, "h/q?x/a.html", a, base.string());
  EXPECT_FALSE(fs::exists(base / "h/c/f.rtv"));
  EXPECT_FALSE(fs::exists(base / "h/x"));
  EXPECT_FALSE(fs::exists(base / "h/q?x"));
}

// f.rtv holds no valid record, so the write returns 1 and leaves the file unchanged.
TEST_F(RatingFiles, DamagedHistoryLeftAsItIs) {
  fs::create_directories(base / "h/d");
  std::ofstream(base / "h/d/f.rtv", std::ios::binary) << "garbage";
  EXPECT_EQ(pics_cache_write_fl(1, (base / "h/d").string(), "h/d/a.html", Rated({0, 0, 0, 0, 0})), 1);
  EXPECT_EQ(read("h/d/f.rtv"), "garbage");
  // A missing cache base writes nothing and rates nothing.
  EXPECT_EQ(pics_cache_write(1, "h/x/", Rated({1}), (base / "none").string()), 0);
  rate r = Limits(0);
  EXPECT_EQ(pics_cache_check(1, "h/x/", r, (base / "none").string(), 0), 0);
  EXPECT_FALSE(fs::exists(base / "none"));
}
