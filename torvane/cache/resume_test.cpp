// Robot requests, the commpath list and the robot's resume joined onto the interrupted
// transfer's temporary file.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <mutex>

#include "cache_testing.h"
#include "clock.h"
#include "../console/trace.h"
#include "../engine/robot.h"

namespace {

// A closed descriptor makes fcntl(F_GETFD) fail with -1, so the tests use this to see whether
// commpath code has closed a socket.
bool IsOpen(int fd) { return fcntl(fd, F_GETFD) != -1; }

// A real descriptor to stand for a server socket (its peer is closed at once).
int ServerSocket() {
  int sv[2];
  // Gives -1 when the pair cannot be made.
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) return -1;
  close(sv[1]);
  return sv[0];
}

// Per the first test, flag1 is 1 for a robot's request and flag2 is 1 for one carrying
// Request-Range. So Client(1, 0, …) is a plain robot transfer and Client(1, 1, …) a robot resume.
// snprintf truncates the address to the buffer and always ends it with a NUL.
commmgtWK Client(int flag1, int flag2, const char* ip, int server) {
  commmgtWK wk;
  wk.flag1 = flag1;
  wk.flag2 = flag2;
  std::snprintf(wk.ClientIP, sizeof wk.ClientIP, "%s", ip);
  wk.ServerSock = server;
  return wk;
}

// Add, Keep and Remove take SyncSemaphore, as every commpath_* call in these tests is made under
// that lock.
void Add(const commmgtWK& wk) {
  std::lock_guard<std::mutex> g(SyncSemaphore);
  commpath_add(wk);
}

// After Keep, the entry of `server` is the one commpath_get_robot_inf finds for `url`, and `k`
// describes the temporary file it leaves behind.
void Keep(int server, std::string_view url, KeptFile k) {
  std::lock_guard<std::mutex> g(SyncSemaphore);
  commpath_keep(1, server, url, std::move(k));
}

void Remove(int server) {
  std::lock_guard<std::mutex> g(SyncSemaphore);
  commpath_remove(server);
}

// With from 50000 and total 90000, the range reads "bytes 50000-89999/90000". `total` must be at
// least 1.
std::string Head206(size_t from, size_t total) {
  return "HTTP/1.0 206 Partial Content\r\nContent-Range: bytes " + std::to_string(from) + "-" +
         std::to_string(total - 1) + "/" + std::to_string(total) + "\r\n\r\n";
}

// The head of the first, whole reply. Without site copy the cache file keeps it in front of the
// body, so the body offsets below are shifted by its size.
const std::string kHead = "HTTP/1.0 200 OK\r\nContent-Type: image/png\r\n\r\n";

}  // namespace

// Only a robot's user agent sets flag1, matched without regard to case. Only Request-Range, not
// Range, sets flag2 and makes the call return 1. An unreadable "bytes=x-" still sets flag2 but
// leaves offset -1, and a browser's Request-Range is ignored.
TEST(CheckRobotRequest, FlagsAndOffset) {
  struct Case {
    std::string request;
    int ret, flag1, flag2;
    long long offset;
  } cases[] = {
      {"GET http://h/ HTTP/1.0\r\nUser-Agent: Mozilla/4.0\r\n\r\n", 0, 0, 0, -1},
      {"GET http://h/ HTTP/1.0\r\nUser-Agent: Brontel/1.0\r\n\r\n", 0, 1, 0, -1},
      {"GET http://h/ HTTP/1.0\r\nuser-agent: BRONTEL/1.0\r\n\r\n", 0, 1, 0, -1},
      {"GET http://h/ HTTP/1.0\r\nUser-Agent: Brontel/1.0\r\nRange: bytes=1234-\r\nRequest-Range: bytes=1234-\r\n\r\n",
       1, 1, 1, 1234},
      {"GET http://h/ HTTP/1.0\r\nUser-Agent: Brontel/1.0\r\nrequest-range: BYTES=0-\r\n\r\n", 1, 1, 1, 0},
      {"GET http://h/ HTTP/1.0\r\nUser-Agent: Brontel/1.0\r\nRequest-Range: bytes=x-\r\n\r\n", 1, 1, 1, -1},
      {"GET http://h/ HTTP/1.0\r\nUser-Agent: Mozilla/4.0\r\nRequest-Range: bytes=10-\r\n\r\n", 0, 0, 0, -1},
  };
  for (const Case& c : cases) {
    commmgtWK wk;
    // Starting at 99 shows the call always overwrites the offset, with -1 when no usable
    // Request-Range is present.
    wk.ResumeOffset = 99;
    EXPECT_EQ(CheckRobotRequest(1, c.request, wk), c.ret) << c.request;
    EXPECT_EQ(wk.flag1, c.flag1) << c.request;
    EXPECT_EQ(wk.flag2, c.flag2) << c.request;
    EXPECT_EQ(wk.ResumeOffset, c.offset) << c.request;
    EXPECT_EQ(wk.OldServerSock, -1);
  }
}

// The list is freed under the lock before the cache fixture tears down. Entries a test leaves
// behind, such as `other` below, go with it and do not reach the next test.
class Commpath : public CacheFixture {
 protected:
  void TearDown() override {
    {
      std::lock_guard<std::mutex> g(SyncSemaphore);
      commpath_free();
    }
    CacheFixture::TearDown();
  }
};

// A kept entry is found only by the client address and URL it was kept under. The browser entry is
// never returned, and the second robot entry is skipped because its address differs.
TEST_F(Commpath, OnlyInterruptedRobotTransfersAreFound) {
  int browser = ServerSocket(), robot = ServerSocket(), other = ServerSocket();
  Add(Client(0, 0, "127.0.0.1", browser));           // still running, oldest
  Add(Client(1, 0, "127.0.0.1", robot));
  Add(Client(1, 0, "10.0.0.2", other));
  commpath e;
  {
    std::lock_guard<std::mutex> g(SyncSemaphore);
    EXPECT_EQ(commpath_get_robot_inf(1, "127.0.0.1", "h/a.html", &e), 0);  // nothing broke off yet
  }
  Keep(robot, "h/a.html", {});
  Keep(other, "h/a.html", {});
  // The lock is held to the end, so the closes below also run under it.
  std::lock_guard<std::mutex> g(SyncSemaphore);
  EXPECT_EQ(commpath_get_robot_inf(1, "127.0.0.1", "h/b.html", &e), 0);
  ASSERT_EQ(commpath_get_robot_inf(1, "127.0.0.1", "h/a.html", &e), 1);
  EXPECT_EQ(e.ServerSock, robot);
  // Removing takes the entry off the list: a second remove of the same socket finds nothing and
  // returns 0.
  EXPECT_EQ(commpath_remove(robot, &e), 1);
  EXPECT_EQ(commpath_remove(robot, &e), 0);
  EXPECT_TRUE(IsOpen(browser));
  close(browser);
  close(robot);
}

// A kept entry is released only once the given time passes its keep time plus kKeptLimitMs.
// Releasing it closes its socket and deletes its temporary file, while a running entry stays.
TEST_F(Commpath, KeptSocketsAndFilesAreReleasedAfterTheLimit) {
  int s = ServerSocket(), t = ServerSocket();
  // The name follows the `<cache file>.<socket in hex>.tvn` pattern that SiteCopyCreation uses for
  // temporary files.
  Write("h/a.html.9.tvn", "part");
  Add(Client(1, 0, "127.0.0.1", s));
  Keep(s, "h/a.html", KeptFile{base_ + "/h/a.html.9.tvn", 0, 0, 0});
  Add(Client(1, 0, "127.0.0.1", t));  // running: never reaped
  long long now = MonotonicMs();
  std::lock_guard<std::mutex> g(SyncSemaphore);
  EXPECT_EQ(commpath_reap(1, now + kKeptLimitMs - 1000), 0);
  EXPECT_TRUE(IsOpen(s));
  // One second past the limit the one kept entry is reaped, and the return counts it.
  EXPECT_EQ(commpath_reap(1, now + kKeptLimitMs + 1000), 1);
  EXPECT_FALSE(IsOpen(s));
  EXPECT_FALSE(Exists("h/a.html.9.tvn"));
  EXPECT_TRUE(IsOpen(t));
  EXPECT_EQ(commpath_remove(t), 1);
  close(t);
}

// commpath_free releases kept entries just as reaping does: socket closed, temporary file deleted.
TEST_F(Commpath, FreeClosesKeptSockets) {
  int s = ServerSocket();
  Write("h/b.html.7.tvn", "part");
  Add(Client(1, 0, "127.0.0.1", s));
  Keep(s, "h/b.html", KeptFile{base_ + "/h/b.html.7.tvn", 0, 0, 0});
  {
    std::lock_guard<std::mutex> g(SyncSemaphore);
    commpath_free();
  }
  EXPECT_FALSE(IsOpen(s));
  EXPECT_FALSE(Exists("h/b.html.7.tvn"));
}

using Resume = Commpath;

// A robot transfer breaks after `got` bytes of the reply; the robot resumes at `offset`.
TEST_F(Resume, JoinsAtTheOffsetTheRobotAsksFor) {
  std::string body = BinaryBody(90000);
  std::string first = kHead + body;
  // The 200 head plus the first 50000 body bytes; offsets 0 to 50000 can join, anything above
  // cannot.
  const size_t got = kHead.size() + 50000;  // the proxy stored this much before the break
  struct Case {
    int sitecopy;
    long long offset;
    TransferEnd broke;
    bool joined;
  } cases[] = {
      {0, 50000, TransferEnd::ServerFailed, true},
      {1, 50000, TransferEnd::ServerFailed, true},
      {0, 24000, TransferEnd::ClientGone, true},  // the robot got less than the cache holds
      {1, 24000, TransferEnd::ClientGone, true},
      {0, 0, TransferEnd::ServerFailed, true},
      {0, 50001, TransferEnd::ServerFailed, false},  // more than was stored: no join
      {1, 60000, TransferEnd::ServerFailed, false},
      {0, -1, TransferEnd::ServerFailed, false},  // no offset given
  };
  for (const Case& c : cases) {
    // The mode is a global read during the transfer, so each case sets it before any block is
    // stored.
    SiteCopyMode = c.sitecopy;
    // An older cache file makes a refused join visible: the file must then be left as it was.
    Write("h/r.png", "older copy");
    int old = ServerSocket();
    commmgtWK wk = Client(1, 0, "127.0.0.1", old);
    Add(wk);
    Keep(old, "h/r.png", Transfer("h/r.png", old, wk, Blocks(first.substr(0, got), 25599), c.broke));

    int now = ServerSocket();
    commmgtWK rs = Client(1, 1, "127.0.0.1", now);
    rs.ResumeOffset = c.offset;
    Add(rs);
    // Without an offset the resume reply carries the whole body under its 206 head.
    size_t from = c.offset < 0 ? 0 : static_cast<size_t>(c.offset);
    std::string partial = Head206(from, body.size()) + body.substr(from);
    Transfer("h/r.png", now, rs, Blocks(partial, 25599), TransferEnd::ServerClosed);
    Remove(now);
    close(now);

    // Every case expects the old socket to be taken and closed, even when the offset is refused.
    // The match is by address and URL, and the offset only decides whether the data joins.
    EXPECT_EQ(rs.OldServerSock, old);
    EXPECT_FALSE(IsOpen(old)) << "the interrupted transfer's socket is closed by the resume";
    // For offset 24000 without site copy, the file is kHead, then body bytes 0 to 23999, then the
    // whole 206 reply with its own head. With site copy the file is just the body.
    std::string expect = !c.joined   ? "older copy"
                         : c.sitecopy ? body
                                      : kHead + body.substr(0, from) + partial;
    EXPECT_TRUE(Read("h/r.png") == expect) << c.sitecopy << "/" << c.offset;
    // Joined or not, no .tvn file may be left behind.
    EXPECT_TRUE(TempFiles().empty());
  }
}

// Three transfers of one file: the second resumes the first and breaks again, and the third
// resumes the second.
TEST_F(Resume, BrokenTwiceThenJoined) {
  std::string body = BinaryBody(80000);
  for (int sitecopy : {0, 1}) {
    SiteCopyMode = sitecopy;
    int s1 = ServerSocket();
    commmgtWK w1 = Client(1, 0, "127.0.0.1", s1);
    Add(w1);
    Keep(s1, "h/t.bin", Transfer("h/t.bin", s1, w1, {(kHead + body).substr(0, kHead.size() + 20000)},
                                 TransferEnd::ServerFailed));
    int s2 = ServerSocket();
    commmgtWK w2 = Client(1, 1, "127.0.0.1", s2);
    w2.ResumeOffset = 20000;
    Add(w2);
    std::string p2 = Head206(20000, body.size()) + body.substr(20000, 30000);
    // Keeping the second transfer makes it the entry the third one finds. By then the first
    // entry's socket has been closed by the second's resume.
    Keep(s2, "h/t.bin", Transfer("h/t.bin", s2, w2, {p2}, TransferEnd::ServerFailed));
    EXPECT_FALSE(IsOpen(s1));
    int s3 = ServerSocket();
    commmgtWK w3 = Client(1, 1, "127.0.0.1", s3);
    // The second transfer holds body bytes 20000 to 49999, so 45000 lies inside it. Its file is
    // cut after body byte 44999, which is 25000 bytes into its part.
    w3.ResumeOffset = 45000;  // inside what the second transfer stored
    Add(w3);
    std::string p3 = Head206(45000, body.size()) + body.substr(45000);
    Transfer("h/t.bin", s3, w3, Blocks(p3, 25599), TransferEnd::ServerClosed);
    Remove(s3);
    close(s3);
    EXPECT_FALSE(IsOpen(s2));
    std::string expect = sitecopy ? body
                                  : kHead + body.substr(0, 20000) + Head206(20000, body.size()) +
                                        body.substr(20000, 25000) + p3;
    EXPECT_TRUE(Read("h/t.bin") == expect) << sitecopy;
    EXPECT_TRUE(TempFiles().empty());
  }
}

// A robot's resume with nothing kept for its address and URL.
TEST_F(Resume, WithoutAnInterruptedTransferA206IsNotStored) {
  SiteCopyMode = 0;
  Write("h/n.html", "older copy");
  int running = ServerSocket();
  Add(Client(0, 0, "127.0.0.1", running));  // a browser of the same address, still running
  int s = ServerSocket();
  commmgtWK rs = Client(1, 1, "127.0.0.1", s);
  rs.ResumeOffset = 100;
  Add(rs);
  Transfer("h/n.html", s, rs, {Head206(100, 200) + std::string(100, 'x')}, TransferEnd::ServerClosed);
  // OldServerSock stays -1 and the running browser's socket is untouched. The 206 reply is
  // dropped, so the older file survives.
  EXPECT_EQ(rs.OldServerSock, -1);
  EXPECT_TRUE(IsOpen(running));
  EXPECT_EQ(Read("h/n.html"), "older copy");
  EXPECT_TRUE(TempFiles().empty());
  Remove(s);
  Remove(running);
  close(s);
  close(running);
}

// The resume asks for an offset, but the server answers with a whole 200 reply.
TEST_F(Resume, AWholeReplyToAResumeStartsAfresh) {
  std::string body = BinaryBody(30000);
  for (int sitecopy : {0, 1}) {
    SiteCopyMode = sitecopy;
    int old = ServerSocket();
    commmgtWK wk = Client(1, 0, "127.0.0.1", old);
    Add(wk);
    Keep(old, "h/w.bin", Transfer("h/w.bin", old, wk, {(kHead + body).substr(0, 10000)}, TransferEnd::ServerFailed));
    int s = ServerSocket();
    commmgtWK rs = Client(1, 1, "127.0.0.1", s);
    // The first transfer stored 10000 bytes including kHead, so this offset equals its body bytes.
    rs.ResumeOffset = 10000 - kHead.size();
    Add(rs);
    Transfer("h/w.bin", s, rs, Blocks(kHead + body, 25599), TransferEnd::ServerClosed);
    Remove(s);
    close(s);
    // The whole reply replaces what was kept instead of being joined onto it.
    EXPECT_TRUE(Read("h/w.bin") == (sitecopy ? body : kHead + body)) << sitecopy;
    EXPECT_TRUE(TempFiles().empty());
  }
}
