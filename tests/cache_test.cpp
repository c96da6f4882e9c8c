// The response cache through the real program: cache paths, file contents in both modes,
// replies not cached, the robot's resumed transfers and parallel clients.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <set>
#include <thread>

#include "harness.h"

using namespace harness;

namespace {

// A request head for an absolute URL through the proxy; `extra` must be whole header lines ending
// in CR LF, and the last CR LF ends the head.
std::string Get(const std::string& url, const std::string& extra = "") {
  return "GET " + url + " HTTP/1.0\r\nHost: x\r\n" + extra + "\r\n";
}

// Added to a request to make it a robot request, as in the RobotResume tests and the
// /part-robot.bin case.
const char kRobot[] = "User-Agent: Brontel/1.0\r\n";

// SiteCopyMode 0 stores the whole reply in a cache file and 1 only its body, as the tests below
// expect; the base c:/cache is found at CacheRoot.
std::string Ini(int sitecopy, int cgi = 1) {
  return "[Torvane]\nCacheBaseDir=c:/cache\nSiteCopyMode=" + std::to_string(sitecopy) +
         "\nCGICacheMode=" + std::to_string(cgi) + "\n";
}

std::string CacheRoot(const Torvane& t) { return t.drives() + "/c/cache"; }

// The cache directory of an origin: "127.0.0.1：<port>".
std::string HostDir(const Origin& o) { return "127.0.0.1\x81\x46" + std::to_string(o.port()); }

// Every file under `root`, relative to it.
std::set<std::string> Files(const std::string& root) {
  std::set<std::string> v;
  // A root that was never made gives an empty set, since a recursive_directory_iterator on a
  // missing path throws.
  if (!std::filesystem::exists(root)) return v;
  for (auto& e : std::filesystem::recursive_directory_iterator(root))
    if (e.is_regular_file()) v.insert(std::filesystem::relative(e.path(), root).string());
  return v;
}

// Temporary files are those ending in ".tvn"; "a/b.tvn" counts, while a name of just ".tvn" (size
// 4) does not.
size_t TempCount(const std::string& root) {
  size_t n = 0;
  for (const std::string& f : Files(root)) n += f.size() > 4 && f.compare(f.size() - 4, 4, ".tvn") == 0;
  return n;
}

// Bytes fixed by index and seed, so replies with different seeds differ; for i = 7 and seed 0,
// 7*131 + 1 = 918, and 918 & 0xFF = 150.
std::string Binary(size_t n, unsigned seed = 0) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + i / 7 + seed) & 0xFF);
  return s;
}

// Value of "Range: bytes=N-" in a request, or -1.
long RangeOf(const std::string& request) {
  // The 15 skips "\r\nRange: bytes=", and atol stops at the '-'; "Request-Range:" lines do not
  // match because the text must follow the line end directly.
  size_t at = request.find("\r\nRange: bytes=");
  return at == std::string::npos ? -1 : std::atol(request.c_str() + at + 15);
}

// For from 10 and total 20 this gives "bytes 10-19/20" and Content-Length 10; total must exceed
// from.
std::string Head206(size_t from, size_t total) {
  return "HTTP/1.0 206 Partial Content\r\nContent-Range: bytes " + std::to_string(from) + "-" +
         std::to_string(total - 1) + "/" + std::to_string(total) + "\r\nContent-Length: " +
         std::to_string(total - from) + "\r\n\r\n";
}

// Ends the connection with a reset, as a failing server does.
void Reset(int fd) {
  // Linger on with a zero timeout makes the close that follows send a reset instead of an orderly
  // end, so the proxy sees a broken transfer.
  linger l{1, 0};
  setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
}

}  // namespace

// Both CGI modes; each case names its cache file below the host folder, or nothing when the URL
// must not be cached.
TEST(CachePaths, UrlsMapToTheTree) {
  for (int cgi : {0, 1}) {
    Torvane t(Ini(0, cgi));
    ASSERT_TRUE(t.Start());
    // The reply echoes the method and path the origin received, so each case shows that its
    // request reached the origin.
    Origin o([](int fd, const std::string& req) { SendAll(fd, HttpReply("page " + req.substr(0, req.find(' ', 4)))); });
    std::string h = HostDir(o);
    struct Case {
      std::string path;
      std::string file;  // empty: not cached
    } cases[] = {
        {"/a/b/c.html", h + "/a/b/c.html"},
        {"/dir/", h + "/dir/dir.html"},
        {"/", h + "/" + h + ".html"},
        {"//e//f.html", h + "/e/f.html"},
        {"/cgi-bin/x.cgi?a=1", cgi ? h + "/cgi-bin/x.cgi\x81\x48" "a=1" : ""},  // ？
        {"/q?x=1/r.html", cgi ? h + "/q\x81\x48" "x=1/r.html" : ""},
        {"/cgi-bin/counter.cgi", ""},
        {"/counted.html", ""},
        {"/count.html", h + "/count.html"},
        {"/s;t*u|v.html", h + "/s\x81\x47t\x81\x96u\x81\x62v.html"},  // ；＊｜
        {"/x/./y.html", ""},
        {"/x/../y.html", ""},
        {"/x/..", ""},
        {"/%2e%2e/z.html", h + "/%2e%2e/z.html"},
        {"/w\\..\\..\\v.html", h + "/w\x81\x8F..\x81\x8F..\x81\x8Fv.html"},  // ￥
    };
    // Only cached files are collected, so the comparison after the loop also proves that the
    // uncached cases left nothing.
    std::set<std::string> expect;
    for (const Case& c : cases) {
      std::string url = o.Url(c.path);
      std::string reply = Exchange(t.port(), Get(url));
      EXPECT_EQ(reply, HttpReply("page GET " + c.path)) << c.path;
      if (!c.file.empty()) {
        expect.insert(c.file);
        // In SiteCopyMode 0 the cache file equals the reply byte for byte.
        EXPECT_EQ(ReadFile(CacheRoot(t) + "/" + c.file), reply) << c.path;
      }
    }
    EXPECT_EQ(Files(CacheRoot(t)), expect) << "cgi=" << cgi;
    // Nothing was written beside the cache base.
    EXPECT_EQ(ListDir(t.drives() + "/c"), std::vector<std::string>{"cache"});
  }
}

TEST(CacheFiles, WholeReplyOrBodyOnly) {
  std::string body = Binary(200000);
  std::string reply = HttpReply(body, "200 OK", "X-Pad: " + std::string(300, 'p') + "\r\n");
  // The head reaches the proxy in pieces, one of them ending between "\r\n\r" and "\n".
  size_t blank = reply.find("\r\n\r\n");
  // Pieces: the first 20 bytes, then up to and including "\r\n\r", then the rest, which starts
  // with "\n" and holds the body.
  std::vector<std::string> split = {reply.substr(0, 20), reply.substr(20, blank + 3 - 20), reply.substr(blank + 3)};
  auto slow = [split](int fd, const std::string&) {
    for (const std::string& p : split) {
      SendAll(fd, p);
      // The pause makes each piece arrive on its own, so the proxy must find the head's end across
      // reads.
      usleep(100000);
    }
  };
  for (int sitecopy : {0, 1}) {
    Torvane t(Ini(sitecopy));
    ASSERT_TRUE(t.Start());
    Origin whole(Origin::Reply(reply, 3000));
    Origin pieces(slow);
    // In site-copy mode only the body is stored, in the other mode the whole reply.
    std::string expect = sitecopy ? body : reply;
    ASSERT_EQ(Exchange(t.port(), Get(whole.Url("/img/p.png"))), reply);
    EXPECT_TRUE(ReadFile(CacheRoot(t) + "/" + HostDir(whole) + "/img/p.png") == expect) << sitecopy;
    ASSERT_EQ(Exchange(t.port(), Get(pieces.Url("/split.png"))), reply);
    EXPECT_TRUE(ReadFile(CacheRoot(t) + "/" + HostDir(pieces) + "/split.png") == expect) << sitecopy;
    EXPECT_EQ(TempCount(CacheRoot(t)), 0u);
  }
}

TEST(CacheFiles, ErrorsAndUnaskedPartialRepliesAreNotStored) {
  Torvane t(Ini(0));
  ASSERT_TRUE(t.Start());
  struct Case {
    std::string path, reply;
    bool cached;
  } cases[] = {
      {"/missing.html", HttpReply("gone", "404 Not Found"), false},
      {"/part.bin", Head206(10, 20) + "0123456789", false},
      {"/part-robot.bin", Head206(10, 20) + "0123456789", false},  // a robot request that is no resume
      {"/moved.html", HttpReply("", "301 Moved Permanently", "Location: /x\r\n"), true},
      {"/found.html", HttpReply("", "302 Found", "Location: /x\r\n"), true},
  };
  for (const Case& c : cases) {
    Origin o(Origin::Reply(c.reply));
    // The robot line without any Range, so this 206 answers nothing the robot asked for.
    std::string extra = c.path == "/part-robot.bin" ? kRobot : "";
    EXPECT_EQ(Exchange(t.port(), Get(o.Url(c.path), extra)), c.reply);
    std::string file = CacheRoot(t) + "/" + HostDir(o) + c.path;
    EXPECT_EQ(Exists(file), c.cached) << c.path;
  }
  EXPECT_EQ(TempCount(CacheRoot(t)), 0u);
}

TEST(CacheFiles, CacheTroubleNeverDisturbsTheRelay) {
  Torvane t(Ini(0));
  ASSERT_TRUE(t.Start());
  std::string reply = HttpReply(Binary(100000));
  Origin o(Origin::Reply(reply, 20000));
  std::string dir = CacheRoot(t) + "/" + HostDir(o);
  // A directory stands where the file for /taken goes, and a file where the folder for
  // /plain/x.html goes; the relay must still pass each reply whole and leave both untouched.
  std::filesystem::create_directories(dir + "/taken/sub");  // a directory where the file goes
  WriteFile(dir + "/plain", "a file where a directory goes");
  EXPECT_EQ(Exchange(t.port(), Get(o.Url("/taken"))), reply);
  EXPECT_EQ(Exchange(t.port(), Get(o.Url("/plain/x.html"))), reply);
  EXPECT_TRUE(std::filesystem::is_directory(dir + "/taken/sub"));
  EXPECT_EQ(ReadFile(dir + "/plain"), "a file where a directory goes");
  EXPECT_EQ(TempCount(CacheRoot(t)), 0u);
}

// A robot transfer that the server breaks off, resumed with a range request while a browser
// on the same address is fetching; the cache ends with one complete file.
TEST(RobotResume, BrokenByTheServerThenJoined) {
  std::string body = Binary(300000, 5);
  std::string head = "HTTP/1.0 200 OK\r\nContent-Type: image/png\r\nContent-Length: " + std::to_string(body.size()) +
                     "\r\n\r\n";
  for (int sitecopy : {0, 1}) {
    Torvane t(Ini(sitecopy));
    ASSERT_TRUE(t.Start());
    // A range request gets the rest from that offset; any other request gets the head and the
    // first 120000 body bytes, then a reset.
    Origin o([&](int fd, const std::string& req) {
      long from = RangeOf(req);
      if (from >= 0) {
        SendAll(fd, Head206(from, body.size()) + body.substr(from));
        return;
      }
      SendAll(fd, head + body.substr(0, 120000));
      usleep(300000);
      Reset(fd);
    });
    std::string slow_reply = HttpReply(Binary(60000, 9));
    // About 31 pieces of 2000 bytes, 50 ms apart, so this transfer outlasts the robot's first
    // request and its resume.
    Origin browser_origin([&](int fd, const std::string&) {  // 1.5 s of pieces
      for (size_t i = 0; i < slow_reply.size(); i += 2000) {
        SendAll(fd, slow_reply.substr(i, 2000));
        usleep(50000);
      }
    });
    std::string browser_got;
    std::atomic<bool> browser_done{false};
    std::thread browser([&] {
      browser_got = Exchange(t.port(), Get(browser_origin.Url("/slow.bin")));
      browser_done = true;
    });
    usleep(100000);  // its transfer is the oldest of this address

    std::string file = CacheRoot(t) + "/" + HostDir(o) + "/big.png";
    std::string got = Exchange(t.port(), Get(o.Url("/big.png"), kRobot));
    ASSERT_GT(got.size(), head.size());
    ASSERT_LT(got.size(), head.size() + body.size());
    // The broken transfer leaves no final file yet, only its temporary one.
    EXPECT_FALSE(Exists(file));
    EXPECT_EQ(TempCount(CacheRoot(t) + "/" + HostDir(o)), 1u) << "the broken robot transfer keeps its temporary file";

    // n is how many body bytes the robot holds; the resume asks for the rest with both range
    // headers.
    size_t n = got.size() - head.size();
    std::string range = "Range: bytes=" + std::to_string(n) + "-\r\nRequest-Range: bytes=" + std::to_string(n) + "-\r\n";
    EXPECT_FALSE(browser_done) << "the browser must still be fetching during the resume";
    std::string rest = Exchange(t.port(), Get(o.Url("/big.png"), std::string(kRobot) + range));
    EXPECT_TRUE(rest == Head206(n, body.size()) + body.substr(n));
    browser.join();

    // In mode 0 the file is the original head, the first n body bytes, then the whole 206 reply
    // with its own head; for n = 120000 that is head + body[0, 120000) + Head206(120000, 300000) +
    // body[120000, 300000).
    std::string expect = sitecopy ? body : head + body.substr(0, n) + rest;
    EXPECT_TRUE(ReadFile(file) == expect) << "sitecopy=" << sitecopy << " n=" << n;
    EXPECT_TRUE(browser_got == slow_reply) << "the browser on the same address is not disturbed";
    EXPECT_TRUE(ReadFile(CacheRoot(t) + "/" + HostDir(browser_origin) + "/slow.bin") ==
                (sitecopy ? slow_reply.substr(slow_reply.find("\r\n\r\n") + 4) : slow_reply));
    EXPECT_EQ(TempCount(CacheRoot(t)), 0u);
    // The proxy stops cleanly afterwards.
    EXPECT_EQ(t.Stop(), 0);
  }
}

// The robot gives up on a stalled transfer after part of what the proxy has already stored:
// the resume continues from what the robot holds, without doubling the rest.
TEST(RobotResume, RobotGoneAfterLessThanWasStored) {
  // Two million bytes in 8192-byte blocks 10 ms apart, so the transfer is still running well after
  // the robot hangs up.
  std::string body = Binary(2000000, 3);
  std::string head = "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  Torvane t(Ini(0));
  ASSERT_TRUE(t.Start());
  Origin o([&](int fd, const std::string& req) {
    long from = RangeOf(req);
    if (from >= 0) {
      SendAll(fd, Head206(from, body.size()) + body.substr(from));
      return;
    }
    if (!SendAll(fd, head)) return;
    for (size_t i = 0; i < body.size(); i += 8192) {
      if (!SendAll(fd, body.substr(i, 8192))) return;  // the proxy has let go of the transfer
      usleep(10000);
    }
  });
  int c = Connect(t.port());
  ASSERT_GE(c, 0);
  ASSERT_TRUE(SendAll(c, Get(o.Url("/stall.bin"), kRobot)));
  std::string got;
  char buf[4096];
  // Reads until at least 30000 body bytes have arrived; a final recv may go past that, so n is
  // whatever was actually read.
  while (got.size() < head.size() + 30000) {
    ssize_t k = recv(c, buf, sizeof buf, 0);
    ASSERT_GT(k, 0);
    got.append(buf, k);
  }
  close(c);
  usleep(300000);  // the proxy stores a few more blocks before it notices
  size_t n = got.size() - head.size();
  std::string range = "Range: bytes=" + std::to_string(n) + "-\r\nRequest-Range: bytes=" + std::to_string(n) + "-\r\n";
  std::string rest = Exchange(t.port(), Get(o.Url("/stall.bin"), std::string(kRobot) + range));
  ASSERT_TRUE(rest == Head206(n, body.size()) + body.substr(n));
  std::string file = ReadFile(CacheRoot(t) + "/" + HostDir(o) + "/stall.bin");
  // The file size shows the resume joined at n: bytes the proxy stored beyond n were dropped, not
  // kept before the resumed part.
  EXPECT_EQ(file.size(), head.size() + n + rest.size());
  EXPECT_TRUE(file == head + body.substr(0, n) + rest);
  EXPECT_EQ(TempCount(CacheRoot(t)), 0u);
}

TEST(RobotResume, AnUnresumedTransferIsReleasedAtTheEnd) {
  Torvane t(Ini(0));
  ASSERT_TRUE(t.Start());
  Origin o([](int fd, const std::string&) {
    // 30000 bytes of a longer reply, then a reset, so the transfer stays incomplete.
    SendAll(fd, HttpReply(Binary(50000)).substr(0, 30000));
    usleep(200000);
    Reset(fd);
  });
  std::string got = Exchange(t.port(), Get(o.Url("/left.bin"), kRobot));
  EXPECT_EQ(got.size(), 30000u);
  std::string dir = CacheRoot(t) + "/" + HostDir(o);
  EXPECT_EQ(TempCount(dir), 1u);
  // The temporary file stays while the proxy runs; stopping removes it and leaves no final file
  // either.
  EXPECT_EQ(t.Stop(), 0);
  EXPECT_EQ(Files(dir), std::set<std::string>{});
}

TEST(CacheConcurrency, ParallelClientsLeaveOnlyCompleteFiles) {
  for (int sitecopy : {0, 1}) {
    Torvane t(Ini(sitecopy));
    ASSERT_TRUE(t.Start());
    std::map<std::string, std::string> replies;
    // Five paths with replies of different sizes and seeds, so a mix-up between transfers would
    // show in the contents.
    for (int i = 0; i < 5; ++i) replies["/p" + std::to_string(i) + ".bin"] = HttpReply(Binary(150000 + i * 1000, i));
    Origin o([&](int fd, const std::string& req) {
      std::string path = req.substr(4, req.find(' ', 4) - 4);
      const std::string& r = replies.at(path);
      // 16384-byte blocks with 1 ms gaps keep the thirty transfers overlapping.
      for (size_t i = 0; i < r.size(); i += 16384) {
        if (!SendAll(fd, r.substr(i, 16384))) return;
        usleep(1000);
      }
    });
    std::vector<std::thread> clients;
    std::vector<std::string> got(30);
    for (int i = 0; i < 30; ++i)
      clients.emplace_back([&, i] { got[i] = Exchange(t.port(), Get(o.Url("/p" + std::to_string(i % 5) + ".bin"))); });
    for (auto& c : clients) c.join();
    for (int i = 0; i < 30; ++i) EXPECT_TRUE(got[i] == replies["/p" + std::to_string(i % 5) + ".bin"]) << i;
    std::set<std::string> expect;
    for (auto& [path, reply] : replies) {
      std::string rel = HostDir(o) + path;
      expect.insert(rel);
      std::string want = sitecopy ? reply.substr(reply.find("\r\n\r\n") + 4) : reply;
      EXPECT_TRUE(ReadFile(CacheRoot(t) + "/" + rel) == want) << path;
    }
    // Exactly the five complete files remain, with no temporary or extra copies.
    EXPECT_EQ(Files(CacheRoot(t)), expect);
  }
}
