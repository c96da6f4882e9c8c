/*
 * Tests the block list through its public calls: the two pattern matchers on pattern pairs, the
 * chain helpers on a bare ListMgt, and block_list_load followed by block_uri_check probes. The
 * fixture gives each test its own temporary directory and makes it the start-up directory, so
 * relative list names resolve there. After each test it frees the list and removes the directory.
 * load writes the text as blocklist.txt and returns what the load printed to stderr. The last test
 * builds a reference chain with the same helpers and compares block_uri_check with a walk over
 * every element of it.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>
#include <vector>

#include "chain.h"
#include "control/blocklist.h"
#include "console/settings.h"

namespace fs = std::filesystem;

namespace {

// Literals are Shift-JIS in this build; u8 literals give what the console shows.
std::string utf8(const char8_t* s) { return reinterpret_cast<const char*>(s); }

class BlockListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id in the name keeps test programs run side by side from sharing one directory.
    dir = fs::temp_directory_path() / ("blocklist_test_" + std::to_string(getpid()));
    fs::create_directories(dir);
    SetDefaultSettings(dir.string());  // StartDir: relative list names are taken from here
  }
  void TearDown() override {
    // Freeing before the directory goes keeps entries loaded here from answering probes in the
    // next test.
    block_list_free();
    fs::remove_all(dir);
  }
  void write(const std::string& name, const std::string& text) {
    fs::create_directories((dir / name).parent_path());
    // Binary mode writes the text byte for byte, so CR LF line ends in the cases reach the file as
    // given.
    std::ofstream(dir / name, std::ios::binary) << text;
  }
  // Loads `text` as the main file; returns what the message boxes printed.
  std::string load(const std::string& text, int expect = 0) {
    write("blocklist.txt", text);
    testing::internal::CaptureStderr();
    // A load that returns anything but `expect` fails the test here; most callers expect 0.
    EXPECT_EQ(block_list_load("blocklist.txt"), expect);
    return testing::internal::GetCapturedStderr();
  }
  fs::path dir;
};

// One URL key and the answer block_uri_check must give for it: 10, 1 or 0.
struct Probe {
  const char* url;
  int result;
};

void expect_all(const std::vector<Probe>& probes, const std::string& context) {
  // The context, usually the loaded list text, is printed with each failing URL.
  for (auto& p : probes) EXPECT_EQ(block_uri_check(p.url), p.result) << context << ": " << p.url;
}

}  // namespace

TEST(BlockHostCheck, PiecesInOrderAnywhereWithoutCase) {
  struct Case { const char* pattern; const char* subject; int result; } cases[] = {
      {"ad", "ad.example", 1},
      {"ad", "bad.example", 1},       // not anchored at the start
      {"ad", "example.ad", 1},        // nor at the end
      {"ad", "a.d.example", 0},
      {"ADS.Example", "www.ads.EXAMPLE.com", 1},
      {"*", "", 1},
      {"**", "anything", 1},
      {"a*c", "abc", 1},
      {"a*c", "cba", 0},              // pieces in order
      {"ab*ab", "ab", 0},             // the second piece starts after the first
      {"ab*ab", "abab", 1},
      {"*.gif", "/img/x.GIF?v=1", 1},
      {"/cgi-bin/*.cgi", "/cgi-bin/a/b.cgi", 1},
      {"/cgi-bin/*.cgi", "/x.cgi/cgi-bin/", 0},
      {"  ads", "ads.example", 0},    // leading blanks are part of the pattern
      {"\x83\x41", "\x83\x61", 0},    // two-byte characters: the second byte is never folded
      {"\x83\x41", "x\x83\x41y", 1},
  };
  // Both matchers must give the same answer for every pair in the table.
  for (auto& c : cases) {
    EXPECT_EQ(block_host_check(c.pattern, c.subject), c.result) << c.pattern << " ~ " << c.subject;
    EXPECT_EQ(block_dir_check(c.pattern, c.subject), c.result) << c.pattern << " ~ " << c.subject;
  }
}

TEST(ChainHelpers, OrderDuplicatesAndQueue) {
  ListMgt m;
  for (const char* t : {"site.example/abc", "~good.example", "site.example/abcdef", "site.example/abc", "~bad.example",
                        "~site.example/abc", "good.example"}) {
    m.URI = t;
    // Traced: "~site.example/abc" and "good.example" match stored texts apart from the flag, and
    // the second "site.example/abc" repeats one, so these three are never inserted.
    if (!chain_same_check(m)) chain_insert(m);
  }
  // Exceptions first in file order, then blocks in file order; the flag is not compared.
  std::vector<std::string> seen;
  for (chain* e = m.start_pointer; e; e = e->next) {
    // The stored text has no "~"; flag1 alone marks an exception.
    seen.push_back((e->flag1 ? "~" : "") + e->URI);
    // length is kept equal to the stored text's size.
    EXPECT_EQ(e->length, static_cast<int>(e->URI.size()));
    if (e->next) {
      // Each element's back link points at the one before it.
      EXPECT_EQ(e->next->prev, e);
    }
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"~good.example", "~bad.example", "site.example/abc", "site.example/abcdef"}));
  // white_pointer is the last exception, the end of the run of exceptions at the head of the
  // chain.
  EXPECT_EQ(m.white_pointer->URI, "bad.example");
  EXPECT_EQ(m.end_pointer->URI, "site.example/abcdef");

  // Popping hands the texts back in chain order, "~" included.
  std::vector<std::string> popped;
  while (chain_pop(m)) popped.push_back(m.URI);
  EXPECT_EQ(popped, (std::vector<std::string>{"~good.example", "~bad.example", "site.example/abc", "site.example/abcdef"}));
  // Popping the last element leaves all three pointers null, and a further pop returns 0.
  EXPECT_EQ(m.start_pointer, nullptr);
  EXPECT_EQ(m.end_pointer, nullptr);
  EXPECT_EQ(m.white_pointer, nullptr);
  EXPECT_EQ(chain_pop(m), 0);
}

TEST_F(BlockListTest, CasesOfTheListFormat) {
  struct Case { std::string file; std::vector<Probe> probes; } cases[] = {
      {"", {{"any.example/", 10}}},
      {"~ad.site.example/\nsite.example\n",
       {{"ad.site.example/x", 1}, {"news.site.example/", 0}, {"news.other.example/", 10}}},
      {"tracker\n", {{"TRACKER.example/", 0}, {"a.tracker.example/x", 0}, {"example.com/tracker", 10}}},
      {"/cgi-bin/*.cgi\n", {{"a.example/cgi-bin/x/y.cgi?q", 0}, {"b.example:8080/cgi-bin/t.cgi", 0},
                            {"a.example/cgi-bin/", 10}, {"a.example/x.cgi/cgi-bin/", 10}}},
      {"host.example/ads\n", {{"host.example/ads/x.gif", 0}, {"host.example/top/ads.html", 0},
                              {"host.example/top/ad.html", 10}, {"other.example/ads/", 10}}},
      {"  ads.example\n", {{"ads.example/", 10}}},
      {"first.example\nlast.example", {{"last.example/", 0}, {"last.exampl/", 10}}},  // no line end
      {"*\n~/free/\n", {{"any.example/", 0}, {"any.example/free/x", 1}}},
      {"ad*.example/*.gif\n", {{"ads.example/i/a.gif", 0}, {"adx.y.example/b.GIF", 0}, {"ads.example/a.png", 10},
                               {"x.example/ad.gif", 10}}},
      {"site.example\n~good.site.example\n", {{"good.site.example/", 1}, {"bad.site.example/", 0}}},  // exception wins
      {"x.example\n~x.example\n", {{"x.example/", 0}}},  // the duplicate with another flag is dropped
      {"~x.example\nx.example\n", {{"x.example/", 1}}},
      {"Ads.Example/Banner\n", {{"ADS.EXAMPLE/BANNER/1", 0}, {"ads.example/banner", 0}}},
      {"h.example/\n", {{"h.example/", 0}, {"h.example", 10}}},  // a path pattern needs a path
      {"# comment\n   # indented comment\n\n \t \n~\nreal.example\r\n",
       {{"comment/", 10}, {"real.example/", 0}, {"any.example/", 10}}},  // "~" alone names nothing
  };
  for (auto& c : cases) {
    // Each load replaces the previous list, so each case's probes see only that case's file; for
    // example "x.example\n~x.example\n" keeps only the block, giving 0.
    load(c.file);
    expect_all(c.probes, c.file);
  }
}

TEST_F(BlockListTest, OverLongLinesAndParts) {
  // A line is read in pieces of 255 bytes, each an entry of its own.
  std::string first = "a.example/" + std::string(245, 'b');
  // first is 10 + 245 = 255 bytes, so "zzz.example" on the same line starts a second piece and
  // becomes an entry of its own.
  load(first + "zzz.example\n");
  // The 255-byte piece is a whole entry: "a.example/bb" lacks most of its b's and is not listed.
  expect_all({{("a.example/" + std::string(245, 'b')).c_str(), 0}, {"a.example/bb", 10}, {"zzz.example/", 0}}, "split");

  // Parts longer than 255 bytes are matched whole.
  load("/*needle\nlonghost\n");
  std::string long_path = "h.example/" + std::string(400, 'p') + "needle";
  std::string long_host = std::string(300, 'h') + "longhost.example/";
  expect_all({{long_path.c_str(), 0}, {long_host.c_str(), 0}, {("h.example/" + std::string(400, 'p')).c_str(), 10}},
             "long");
}

TEST_F(BlockListTest, IncludesOneLevelEachFileOnce) {
  write("a.txt", "a.example\n#include <c.txt>\n");
  write("c.txt", "c.example\n");
  write("sub/b.txt", "~b.site.example\r\n");
  // a.txt's own include of c.txt is not followed, a.txt is read only once, a missing file is
  // reported only once, and neither "#include broken.txt" nor "<>" names a file.
  std::string shown = load(
      "#include <a.txt>\n"
      "  #include <sub/b.txt>   trailing words\n"
      "#include <a.txt>\n"
      "#include <missing.txt>\n"
      "#include <missing.txt>\n"
      "#include broken.txt\n"
      "#include <>\n"
      "site.example\n");
  // b.site.example is an exception from the included file, so it wins over site.example from the
  // main file.
  expect_all({{"a.example/", 0}, {"c.example/", 10}, {"b.site.example/", 1}, {"x.site.example/", 0}, {"broken.txt/", 10}},
             "includes");
  // The missing file is reported once and skipped; the includes after it are still read.
  EXPECT_EQ(shown, utf8(u8"[Torvane 警告] ブロックリストファイル(missing.txt)が見つかりません。\nこのファイルの処理を省略します。\n"));
}

TEST_F(BlockListTest, MissingIncludeDoesNotStopTheOthers) {
  write("later.txt", "later.example\n");
  // gone.txt is missing, yet later.txt after it is still read.
  std::string shown = load("#include <gone.txt>\n#include <later.txt>\n");
  EXPECT_NE(shown.find("gone.txt"), std::string::npos);
  expect_all({{"later.example/", 0}}, "after missing");
}

TEST_F(BlockListTest, FileNamesFromStartDirAndDrives) {
  write("drives/c/lists/x.txt", "drive.example\n#include <d:\\more\\y.txt>\n");
  write("drives/d/more/y.txt", "more.example\n");
  // The drive names resolve under DRIVE_ROOT: "c:/lists/x.txt" is found as drives/c/lists/x.txt,
  // and the backslashed "d:\more\y.txt" as drives/d/more/y.txt.
  setenv("DRIVE_ROOT", (dir / "drives").c_str(), 1);
  testing::internal::CaptureStderr();
  EXPECT_EQ(block_list_load("c:/lists/x.txt"), 0);
  // An empty stderr shows that both files were found.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  // Unset before the later loads, so they use the start-up directory.
  unsetenv("DRIVE_ROOT");
  expect_all({{"drive.example/", 0}, {"more.example/", 0}}, "drives");

  // A name whose case differs from the file's is still found; the working directory plays no part.
  write("Lists/Main.TXT", "cased.example\n");
  fs::path cwd = fs::current_path();
  // With the working directory at "/", a lookup against it could not find the file.
  fs::current_path("/");
  testing::internal::CaptureStderr();
  block_list_load("lists/main.txt");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  // The working directory is restored before the probes.
  fs::current_path(cwd);
  expect_all({{"cased.example/", 0}}, "case");
}

TEST_F(BlockListTest, MissingMainFileLeavesAnEmptyList) {
  // The list loaded first must be gone after the failed load.
  load("x.example\n");
  testing::internal::CaptureStderr();
  EXPECT_EQ(block_list_load("nothere.txt"), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            utf8(u8"[Torvane 警告] ブロックリストファイル(nothere.txt)が見つかりません。\nこのファイルの処理を省略します。\n"));
  expect_all({{"x.example/", 10}}, "missing main");
}

TEST_F(BlockListTest, ReadErrorKeepsWhatWasRead) {
  fs::create_directories(dir / "adir");
  // adir is a directory, so the include opens but cannot be read.
  write("blocklist.txt", "kept.example\n#include <adir>\n");
  testing::internal::CaptureStderr();
  EXPECT_EQ(block_list_load("blocklist.txt"), 1);  // a folder opens but cannot be read
  EXPECT_EQ(testing::internal::GetCapturedStderr(), utf8(u8"***入力エラー***\n"));
  // kept.example was read before the error and stays in the list in use.
  expect_all({{"kept.example/", 0}}, "read error");
}

TEST_F(BlockListTest, FreeAndReloadWhileThreadsMatch) {
  write("blocklist.txt", "~ok.example/keep\nok.example\n/ads/\n");
  ASSERT_EQ(block_list_load("blocklist.txt"), 0);
  std::atomic<bool> stop{false};
  std::atomic<int> wrong{0};
  std::vector<std::thread> readers;
  // Three readers match without pause while the main thread frees and reloads the list.
  for (int t = 0; t < 3; ++t)
    readers.emplace_back([&] {
      while (!stop) {
        int a = block_uri_check("ok.example/keep/1");
        int b = block_uri_check("x.example/ads/2");
        int c = block_uri_check("x.example/none");
        // Each answer is the loaded list's or the empty list's, never anything else.
        if ((a != 1 && a != 10) || (b != 0 && b != 10) || c != 10) ++wrong;
      }
    });
  testing::internal::CaptureStderr();
  // The cycles of free and reload race the readers; their warnings are captured and thrown away.
  for (int i = 0; i < 300; ++i) {
    block_list_free();
    block_list_load("blocklist.txt");
  }
  testing::internal::GetCapturedStderr();
  stop = true;
  for (auto& r : readers) r.join();
  EXPECT_EQ(wrong, 0);
  // After the last reload the full list answers again.
  expect_all({{"ok.example/keep/1", 1}, {"x.example/ads/2", 0}}, "after reloads");
}

// The matcher walks its candidates in chain order; over random lists its answers must be those
// of a walk over every element.
TEST_F(BlockListTest, SameAnswersAsAWalkOverEveryElement) {
  // A fixed seed makes any failing round repeat on every run.
  std::mt19937 rng(12345);
  auto pick = [&](const char* alphabet, int lo, int hi) {
    std::string s;
    int n = std::uniform_int_distribution<int>(lo, hi)(rng);
    for (int i = 0; i < n; ++i) s += alphabet[std::uniform_int_distribution<size_t>(0, std::strlen(alphabet) - 1)(rng)];
    return s;
  };
  for (int round = 0; round < 20; ++round) {
    std::string file;
    ListMgt ref;
    for (int i = 0; i < 200; ++i) {
      std::string line = (rng() % 5 == 0 ? "~" : "") + pick("abcAB.*/", 1, 9);
      if (line == "~") continue;
      file += line + "\n";
      ref.URI = line;
      // The reference chain gets the same duplicate check and order as the loaded list.
      if (!chain_same_check(ref)) chain_insert(ref);
    }
    load(file);
    for (int q = 0; q < 500; ++q) {
      // The host has 1 to 8 bytes and no "/", so the first "/" always starts the path.
      std::string url = pick("abcAB.", 1, 8) + "/" + pick("abcAB./", 0, 12);
      std::string_view host(url.data(), url.find('/'));
      std::string_view path = std::string_view(url).substr(url.find('/'));
      int want = 10;
      // The walk stops at the first element that matches. Exceptions lead the chain, so an
      // exception wins.
      for (chain* e = ref.start_pointer; e && want == 10; e = e->next) {
        std::string_view p = e->URI;
        size_t slash = p.find('/');
        // A pattern that starts with "/" has no host part and passes this check; otherwise the
        // text before the first "/" must match the host.
        if (slash != 0 && !block_host_check(p.substr(0, slash), host)) continue;
        // Without a "/", the host part alone decides. Otherwise the part from the "/" must also
        // match the path. flag1 gives 1 for an exception and 0 for a block.
        if (slash == std::string_view::npos || block_dir_check(p.substr(slash), path)) want = e->flag1;
      }
      ASSERT_EQ(block_uri_check(url), want) << url;
    }
    // The reference chain is freed before the next round builds a new one.
    chain_clear(ref);
  }
}
