// Cache paths, the decision on the first block, and the temporary file's life.
#include <signal.h>
#include <sys/resource.h>

#include "cache_testing.h"

namespace {

// A reply head of 44 bytes (17 + 25 + 2) that ends in an empty CRLF line. In normal mode a stored
// file begins with it and head_bytes equals its size; site copy mode stores only what follows it.
const std::string kHead = "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n";

// A work area left at its defaults. The tests use it as a browser's transfer, unlike the robot
// ones that set flag1 to 1.
commmgtWK Browser() { return commmgtWK{}; }

}  // namespace

using CachePath = CacheFixture;

// Each case gives the URL, CGICacheMode, whether the reply is cached, the expected directory under
// the cache base, and the file name. A trailing slash stores the page under the last directory's
// name plus .html, and empty segments are skipped. A URL without any slash is refused. A final
// name starting with the case-sensitive prefix counte is refused, so count.html passes. Percent
// escapes are not decoded, so %2e%2e is a plain directory name, while literal dot segments and an
// embedded NUL refuse caching.
TEST_F(CachePath, UrlsMapToDirectoriesAndNames) {
  struct Case {
    std::string url;
    int cgi;
    bool cached;
    std::string dir, file;
  } cases[] = {
      {"host:8080/a/b/c.html", 1, true, "host\x81\x46" "8080/a/b", "c.html"},  // ： for ":"
      {"host/dir/", 1, true, "host/dir", "dir.html"},
      {"host/", 1, true, "host", "host.html"},
      {"host//a/b.html", 1, true, "host/a", "b.html"},
      {"host/a//", 1, true, "host/a", "a.html"},
      {"host/cgi-bin/x.cgi?a=1", 0, false, "", ""},
      {"host/cgi-bin/x.cgi?a=1", 1, true, "host/cgi-bin", "x.cgi\x81\x48" "a=1"},  // ？
      {"host/a?x=1/b", 0, false, "", ""},
      {"host/a?x=1/b", 1, true, "host/a\x81\x48" "x=1", "b"},
      {"host/cgi-bin/counter.cgi", 1, false, "", ""},
      {"host/counted.html", 1, false, "", ""},
      {"host/count.html", 1, true, "host", "count.html"},
      {"host/Counter.html", 1, true, "host", "Counter.html"},  // the check is case-sensitive
      {"host/a*b|c<d>e\"f;g,h.txt", 1, true, "host",
       "a\x81\x96" "b\x81\x62" "c\x81\x83" "d\x81\x84" "e\x81\x68" "f\x81\x47" "g\x81\x43" "h.txt"},
      {"host/\x95\x5C.html", 1, true, "host", "\x95\x81\x8F.html"},  // 表: its second byte is "\"
      // Nothing climbs out of the cache base.
      {"host/./a.html", 1, false, "", ""},
      {"host/../a.html", 1, false, "", ""},
      {"../a.html", 1, false, "", ""},
      {"host/a/..", 1, false, "", ""},
      {"host/a/.", 1, false, "", ""},
      {"host/..\\..\\x", 1, true, "host", "..\x81\x8F..\x81\x8Fx"},  // ￥
      {"host/%2e%2e/x", 1, true, "host/%2e%2e", "x"},
      {std::string("host/..\0/x", 10), 1, false, "", ""},
      {"host", 1, false, "", ""},
  };
  // The mode is set for each case: 0 refuses any segment or name holding a question mark, and 1
  // keeps it, converted by ConvName.
  for (const Case& c : cases) {
    CGICacheMode = c.cgi;
    CacheState cs;
    CacheDir(1, c.url, cs);
    EXPECT_EQ(cs.cachesw, c.cached ? 1 : 0) << c.url << " cgi=" << c.cgi;
    if (!c.cached) continue;
    EXPECT_EQ(cs.cachedir, base_ + "/" + c.dir) << c.url;
    EXPECT_EQ(cs.cachefilename, c.file) << c.url;
    // CacheDir creates every directory on the path even though nothing is written yet.
    EXPECT_TRUE(std::filesystem::is_directory(cs.cachedir)) << c.url;
  }
  // Only the cache base was written to.
  std::vector<std::string> top;
  // root_ is the folder above the cache base, so a directory made by a segment climbing out would
  // show up here beside cache.
  for (auto& e : std::filesystem::directory_iterator(root_)) top.push_back(e.path().filename().string());
  EXPECT_EQ(top, std::vector<std::string>{"cache"});
}

TEST_F(CachePath, NoBaseOrAFileInTheWayMeansNotCached) {
  // A regular file sits where the directory host/f is wanted. The mkdir fails with EEXIST, the
  // second is_dir check fails, and caching is skipped.
  Write("host/f", "a file where a directory is wanted");
  CacheState cs;
  CacheDir(1, "host/f/x.html", cs);
  EXPECT_EQ(cs.cachesw, 0);
  // With a base that does not exist, CacheDir stops at its first check and does not create the
  // base.
  CacheBaseDir.set(root_ + "/missing");
  CacheDir(1, "host/x.html", cs);
  EXPECT_EQ(cs.cachesw, 0);
  EXPECT_FALSE(std::filesystem::exists(root_ + "/missing"));
}

// Feed returns how many bytes of each block belong to the head, and the rest of the block is body.
// The line count it keeps lets a CR and LF split over blocks still end the head. A 30000-byte
// header line must not end the head early, and a head that ends exactly at a block end leaves an
// empty body.
TEST(HeadScan, FindsTheFirstShortLineAcrossBlocks) {
  struct Case {
    std::vector<std::string> blocks;
    std::string body;
  } cases[] = {
      {{"HTTP/1.0 200 OK\r\nA: b\r\n\r\nbody"}, "body"},
      {{"HTTP/1.0 200 OK\nA: b\n\nbody\n\nmore"}, "body\n\nmore"},
      {{"HTTP/1.0 200 OK\r\nA: b\r\nx\r\nbody"}, "body"},  // a line of three bytes ends the head
      {{"HTTP/1.0 200 OK\r\nA: b\r", "\n\r", "\nbo", "dy"}, "body"},
      {{"HTTP/1.0 200 OK\r\nA: b\r\n", "\r\n"}, ""},
      {{"HTTP/1.0 200 OK\r\nLong-header: ", std::string(30000, 'v'), "\r\n\r\nbody"}, "body"},
  };
  for (const Case& c : cases) {
    HeadScan h;
    std::string body;
    for (const std::string& b : c.blocks) {
      // After the head is done, Feed returns 0, so later blocks such as dy are appended whole.
      size_t skip = h.Feed(b.data(), b.size());
      body += b.substr(skip);
    }
    EXPECT_TRUE(h.done);
    EXPECT_EQ(body, c.body);
  }
}

using CacheWrite = CacheFixture;

// Pieces of 7 and 3 bytes split the head's final empty line across blocks, and 25599 gives three
// blocks for the 70044-byte reply.
TEST_F(CacheWrite, WholeReplyOrBodyOnly) {
  std::string body = BinaryBody(70000);
  std::string reply = kHead + body;
  struct Case {
    int sitecopy;
    size_t piece;
    std::string expect;
  } cases[] = {
      {0, 25599, reply}, {0, 7, reply}, {1, 25599, body}, {1, 7, body}, {1, 3, body},
  };
  for (const Case& c : cases) {
    SiteCopyMode = c.sitecopy;
    commmgtWK wk = Browser();
    KeptFile k = Transfer("host/d/img.png", 0x1a4, wk, Blocks(reply, c.piece), TransferEnd::ServerClosed);
    EXPECT_TRUE(k.path.empty());
    EXPECT_TRUE(Read("host/d/img.png") == c.expect) << c.sitecopy << "/" << c.piece;
    EXPECT_TRUE(TempFiles().empty());
  }
}

// Only the first block is judged. It needs at least 12 bytes starting with HTTP, and the three
// bytes at offset 9 must be 200, 301 or 302; 206 counts only when flag2 is 1, which no case sets.
// The 11-byte HTTP/1.0 20 is refused even though the next block would complete it.
TEST_F(CacheWrite, FirstBlockDecides) {
  struct Case {
    std::string first;
    int flag2;
    bool cached;
  } cases[] = {
      {"HTTP/1.0 200 OK\r\n\r\nx", 0, true},
      {"HTTP/1.1 301 Moved\r\n\r\n", 0, true},
      {"HTTP/1.1 302 Found\r\n\r\n", 0, true},
      {"HTTP/1.0 404 Not Found\r\n\r\n", 0, false},
      {"HTTP/1.0 206 Partial\r\n\r\nx", 0, false},
      {"HTTP/1.0 500 Oops\r\n\r\n", 0, false},
      {"HTTP/1.0 20", 0, false},  // the status line goes on in the next block
      {"<html>200</html>", 0, false},
  };
  for (const Case& c : cases) {
    commmgtWK wk;
    wk.flag2 = c.flag2;
    Transfer("host/p.html", 0x20, wk, {c.first, "0 OK\r\n\r\nrest"}, TransferEnd::ServerClosed);
    EXPECT_EQ(Exists("host/p.html"), c.cached) << c.first;
    EXPECT_TRUE(TempFiles().empty());
    // Removing the stored page keeps the next case from starting with a cached copy.
    std::filesystem::remove(base_ + "/host/p.html");
  }
}

// The temporary name is the final name, a dot, the socket number in hex and .tvn, so socket 0x1a4
// gives index.html.1a4.tvn.
TEST_F(CacheWrite, TempFileIsNamedBySocketAndRenamedAtTheEnd) {
  CacheState cs;
  commmgtWK wk;
  CacheDir(1, "host/index.html", cs);
  std::string b = kHead + "abc";
  CacheDataCheck(1, b.data(), b.size(), 1, cs, wk);
  CacheDataWrite(1, 0x1a4, b.data(), b.size(), 1, cs, wk);
  EXPECT_EQ(cs.tempname, base_ + "/host/index.html.1a4.tvn");
  EXPECT_TRUE(Exists("host/index.html.1a4.tvn"));
  EXPECT_FALSE(Exists("host/index.html"));
  CacheTransferEnd(1, cs, TransferEnd::ServerClosed, false);
  EXPECT_EQ(Read("host/index.html"), b);
  EXPECT_TRUE(TempFiles().empty());
}

TEST_F(CacheWrite, PagesSeenAgainUnchangedAreNotRewritten) {
  SiteCopyMode = 0;
  // Runs one browser transfer in 25599-byte blocks (25599, 25599 and 8846 for 60044 bytes) and
  // returns the cache file's inode. An unchanged inode means no rename replaced the file.
  auto fetch = [&](const std::string& reply, int sock, bool cached) {
    CacheState cs;
    commmgtWK wk;
    CacheDir(1, "host/small.html", cs);
    CacheDataCheck(1, reply.data(), reply.size(), 1, cs, wk);
    for (size_t at = 0, n = 1; at < reply.size(); at += 25599, ++n)
      CacheDataWrite(1, sock, reply.data() + at, std::min<size_t>(25599, reply.size() - at), static_cast<int>(n), cs, wk);
    // While every byte matches the cached copy no temporary file is begun.
    EXPECT_EQ(TempFiles().empty(), cached && Read("host/small.html").substr(0, reply.size()) == reply);
    // A temporary file exists here only if some block differed. For the 30000-byte prefix every
    // block matched, and the end finds the cached copy longer, so it writes the temporary file
    // before renaming.
    CacheTransferEnd(1, cs, TransferEnd::ServerClosed, false);
    struct stat st;
    EXPECT_EQ(stat((base_ + "/host/small.html").c_str(), &st), 0);
    return st.st_ino;
  };
  std::string first = kHead + BinaryBody(60000);
  // There is no cached copy yet, so the reply goes through a temporary file that is renamed into
  // place.
  ino_t a = fetch(first, 0x10, false);
  EXPECT_EQ(Read("host/small.html"), first);
  // Every byte matched and the sizes agree, so the end only touches the file's times and the inode
  // stays.
  EXPECT_EQ(fetch(first, 0x11, true), a);  // the same bytes: the file is left as it is
  // Different bytes late in the reply, a longer and a shorter reply: each is written whole.
  std::string changed = first;
  // The flipped byte lies in the second block (bytes 25599 to 51197). The first block matches, so
  // the 25599 matched bytes are copied into a new temporary file before the rest is written.
  changed[50000] ^= 1;
  // The longer reply matches all 60044 cached bytes until its last block reads short. The
  // 30000-byte reply matches throughout but ends shorter than the cached copy. Each must replace
  // the file.
  for (const std::string& next : {changed, changed + "more", changed.substr(0, 30000)}) {
    EXPECT_NE(fetch(next, 0x12, true), a);
    EXPECT_EQ(Read("host/small.html"), next);
    // Fetching the same reply again returns the inode now in place, so the next variant is
    // compared against it.
    a = fetch(next, 0x13, true);
  }
  EXPECT_TRUE(TempFiles().empty());
}

TEST_F(CacheWrite, BrokenTransfersLeaveTheOlderCopy) {
  std::string reply = kHead + BinaryBody(60000);
  for (int sitecopy : {0, 1}) {
    SiteCopyMode = sitecopy;
    for (TransferEnd how : {TransferEnd::ServerFailed, TransferEnd::ClientGone}) {
      Write("host/page.html", "older copy");
      commmgtWK wk = Browser();
      KeptFile k = Transfer("host/page.html", 0x31, wk, Blocks(reply.substr(0, 30000), 25599), how);
      EXPECT_TRUE(k.path.empty());
      EXPECT_EQ(Read("host/page.html"), "older copy");
      EXPECT_TRUE(TempFiles().empty());

      commmgtWK robot;
      robot.flag1 = 1;
      // A robot writes to its temporary file from the first block. A broken end after the head
      // returns that file: 30000 bytes with head_bytes 44 in normal mode, or 29956 body bytes with
      // head_bytes 0 in site copy mode.
      k = Transfer("host/page.html", 0x32, robot, Blocks(reply.substr(0, 30000), 25599), how);
      EXPECT_EQ(k.path, base_ + "/host/page.html.32.tvn");
      EXPECT_EQ(Read("host/page.html.32.tvn"), sitecopy ? reply.substr(kHead.size(), 30000 - kHead.size())
                                                        : reply.substr(0, 30000));
      EXPECT_EQ(k.head_bytes, sitecopy ? 0 : static_cast<long long>(kHead.size()));
      EXPECT_EQ(Read("host/page.html"), "older copy");
      // Nothing resumes the kept file, so it is removed for the next round's checks.
      std::filesystem::remove(k.path);
    }
  }
}

TEST_F(CacheWrite, RobotBreakInsideTheHeadKeepsNothing) {
  commmgtWK robot;
  robot.flag1 = 1;
  // The break falls before the head's empty line, so HeadScan is not done and the file is removed
  // rather than kept.
  KeptFile k = Transfer("host/h.html", 0x40, robot, {"HTTP/1.0 200 OK\r\nConte"}, TransferEnd::ServerFailed);
  EXPECT_TRUE(k.path.empty());
  EXPECT_TRUE(TempFiles().empty());
}

TEST_F(CacheWrite, RenameOntoADirectoryFailsQuietly) {
  // host/a is a directory holding a subdirectory. Its open is dropped as not a regular file, the
  // rename onto it fails, and CacheFileRename removes the temporary file.
  std::filesystem::create_directories(base_ + "/host/a/sub");
  commmgtWK wk;
  Transfer("host/a", 0x50, wk, {kHead + "x"}, TransferEnd::ServerClosed);
  EXPECT_TRUE(std::filesystem::is_directory(base_ + "/host/a/sub"));
  EXPECT_TRUE(TempFiles().empty());
}

TEST_F(CacheWrite, AFullDiskEndsCachingOnly) {
  // A file size limit makes writes fail as a full disk would.
  struct sigaction ign{}, old{};
  // With SIGXFSZ ignored, a write past RLIMIT_FSIZE fails with an error instead of ending the
  // process.
  ign.sa_handler = SIG_IGN;
  sigaction(SIGXFSZ, &ign, &old);
  rlimit was;
  getrlimit(RLIMIT_FSIZE, &was);
  rlimit lim = was;
  // A limit of 40000 bytes is far below the 200044-byte reply, so a write fails part way, cachesw
  // becomes 0 and the older copy stays.
  lim.rlim_cur = 40000;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &lim), 0);
  for (int sitecopy : {0, 1}) {
    SiteCopyMode = sitecopy;
    Write("host/big.bin", "older copy");
    commmgtWK wk;
    CacheState cs;
    CacheDir(1, "host/big.bin", cs);
    std::vector<std::string> blocks = Blocks(kHead + BinaryBody(200000), 25599);
    int counter = 1;
    for (const std::string& b : blocks) {
      if (cs.cachesw == 1) CacheDataCheck(1, b.data(), b.size(), counter, cs, wk);
      if (cs.cachesw == 1) CacheDataWrite(1, 0x60, b.data(), b.size(), counter, cs, wk);
      ++counter;
    }
    EXPECT_EQ(cs.cachesw, 0);
    CacheTransferEnd(1, cs, TransferEnd::ServerClosed, false);
    EXPECT_EQ(Read("host/big.bin"), "older copy");
    EXPECT_TRUE(TempFiles().empty());
  }
  setrlimit(RLIMIT_FSIZE, &was);
  sigaction(SIGXFSZ, &old, nullptr);
}

// Sockets 0x70 and 0x71 give separate temporary names for the interleaved 10000-byte blocks, and
// the copy renamed last is the one left.
TEST_F(CacheWrite, TwoTransfersOfOneUrlTheLaterRenameWins) {
  std::string a = kHead + std::string(40000, 'a'), b = kHead + std::string(40000, 'b');
  CacheState ca, cb;
  commmgtWK wa, wb;
  CacheDir(1, "host/same.html", ca);
  CacheDir(2, "host/same.html", cb);
  auto ba = Blocks(a, 10000), bb = Blocks(b, 10000);
  for (size_t i = 0; i < ba.size(); ++i) {
    int counter = static_cast<int>(i) + 1;
    CacheDataCheck(1, ba[i].data(), ba[i].size(), counter, ca, wa);
    CacheDataWrite(1, 0x70, ba[i].data(), ba[i].size(), counter, ca, wa);
    CacheDataCheck(2, bb[i].data(), bb[i].size(), counter, cb, wb);
    CacheDataWrite(2, 0x71, bb[i].data(), bb[i].size(), counter, cb, wb);
  }
  EXPECT_NE(ca.tempname, cb.tempname);
  CacheTransferEnd(2, cb, TransferEnd::ServerClosed, false);
  EXPECT_EQ(Read("host/same.html"), b);
  CacheTransferEnd(1, ca, TransferEnd::ServerClosed, false);
  EXPECT_EQ(Read("host/same.html"), a);
  EXPECT_TRUE(TempFiles().empty());
}
