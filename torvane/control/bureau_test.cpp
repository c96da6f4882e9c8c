/*
 * Tests the bureau client: the query text, the parsing of answers, and the exchange over real
 * loopback sockets. OneShot listens on a loopback port chosen by the system and accepts a single
 * connection on its own thread. It reads the request once, then runs the given serve function. Its
 * destructor shuts the listener down, so a thread still waiting in accept returns, then joins it.
 * Limits allows 1 in each of the first five slots and 0 in the rest.
 */
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "clock.h"
#include "control/bureau.h"

namespace {

// The fixed tail of every query, the same text BureauQuery appends, so the query tests compare
// whole queries.
const char kTail[] =
    " HTTP/1.0\nReferer: \nProxy-Connection: Keep-Alive\nUser-Agent: Mozilla/4.51 [ja] (Win95; I)\nHost: \n"
    "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, image/png, */*\nAccept-Encoding: gzip\n"
    "Accept-Language: ja\nAccept-Charset: Shift_JIS,*,utf-8\r\n\r\n";

// A listener on loopback whose single connection is served by `serve`.
struct OneShot {
  explicit OneShot(std::function<void(int)> serve) {
    fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port is 0 here, so the system picks one, and getsockname reads it back.
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(fd, 4);
    socklen_t l = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &l);
    port = ntohs(a.sin_port);
    t = std::thread([this, serve] {
      int c = accept(fd, nullptr, nullptr);
      if (c < 0) return;
      char buf[4096];
      recv(c, buf, sizeof buf, 0);
      serve(c);
      close(c);
    });
  }
  ~OneShot() {
    // Shutting the listener down lets a pending accept fail, so join never waits for a connection
    // that never comes.
    shutdown(fd, SHUT_RDWR);
    t.join();
    close(fd);
  }
  int fd;
  int port;
  std::thread t;
};

int Limits[kSlots] = {1, 1, 1, 1, 1, 0, 0, 0};

}  // namespace

TEST(Bureau, QueryText) {
  EXPECT_EQ(BureauQuery("www.a.com/dir/p.html", ""),
            std::string("GET /cgi-bin/ratings.cgi?u=http%3A%2F%2Fwww.a.com/dir/p.html%2F&s=http%3A%2F%2F") +
                kRatingServiceName + "%2Fratingsv01.html&opt=normal&format=full" + kTail);
  EXPECT_EQ(BureauQuery("h:81/x.htm", "lb.example:8000"),
            std::string("GET http://lb.example:8000/cgi-bin/ratings.cgi?u=http%3A%2F%2Fh:81/x.htm%2F&s=http%3A%2F%2F") +
                kRatingServiceName + "%2Fratingsv01.html&opt=normal&format=full" + kTail);
  // Nothing in the page's URL can add parameters or lines to the query.
  std::string q = BureauQuery("h/a.html&s=x#y\r\nX: 1%", "");
  // "&" becomes %26, "#" %23, CR LF %0D%0A, the space %20 and "%" %25, so the URL stays inside
  // "u".
  EXPECT_NE(q.find("u=http%3A%2F%2Fh/a.html%26s=x%23y%0D%0AX:%201%25%2F&s="), std::string::npos) << q;
}

TEST(Bureau, AnswerParsing) {
  struct Case { const char* answer; int result; uint32_t value1, value2; int sum; char generic; } cases[] = {
      {"(PICS-1.1 \"http://r/\" labels on \"x\" ratings (n 0 s 0 v 0 l 1 e 0))", 0, 0x00000001, 0, 1, 'n'},
      {"labels generic true for \"x\" RATINGS (n 2 s\t1 v 0 l 0 e 0)", 4, 0x02010000, 0, 3, 'y'},
      {"ratings (e 1 n 1)", 0, 0x01000000, 0x01000000, 2, 'n'},   // order of the label does not matter
      {"ratings (n x s 9)", 4, 0x00090000, 0, 9, 'n'},            // non-digits give 0, one digit per value
      {"ratings (v 1)\nn 3", 4, 0x03000100, 0, 4, 'n'},           // a letter is looked for anywhere after "("
      {"(PICS-1.1 error (not-labeled \"x\"))", 1, 0, 0, 0, 'n'},
      {"ERROR ratings (n 3)", 1, 0, 0, 0, 'n'},
      {"no label here", 2, 0, 0, 0, 'n'},
      {"ratings \nn 3 (", 2, 0, 0, 0, 'n'},
  };
  for (auto& c : cases) {
    rate r;
    // Both packed values start at zero, so the expected values depend only on the answer.
    r.value1 = r.value2 = 0;
    EXPECT_EQ(ParseBureauAnswer(c.answer, r, Limits), c.result) << c.answer;
    // Error and no-rating answers are checked only for their return code.
    if (c.result == 1 || c.result == 2) continue;
    EXPECT_EQ(r.value1, c.value1) << c.answer;
    EXPECT_EQ(r.value2, c.value2) << c.answer;
    EXPECT_EQ(r.sum, c.sum) << c.answer;
    EXPECT_EQ(r.generic, c.generic) << c.answer;
  }
}

TEST(Bureau, AnswerInPiecesWithoutWaitingForTheClose) {
  // Content-Length 17 equals the body's length, and the first send of 20 bytes splits the head.
  std::string reply = "HTTP/1.0 200 OK\r\nContent-Length: 17\r\n\r\nratings (n 0 s 2)";
  OneShot lb([&](int c) {
    send(c, reply.data(), 20, 0);
    SleepMs(200);
    send(c, reply.data() + 20, reply.size() - 20, 0);
    SleepMs(3000);  // keeps the connection open, as a keep-alive server would
  });
  int sock;
  ASSERT_EQ(ConnectionToLB(sock, "127.0.0.1", lb.port, 2000), 1);
  std::string answer;
  long long t0 = MonotonicMs();
  EXPECT_EQ(CommunicationWithLBServer(sock, "GET / HTTP/1.0\r\n\r\n", answer, 5000), 0);
  EXPECT_EQ(answer, reply);
  // The server holds the connection for 3 s, so a return within 2 s shows the read stopped on
  // Content-Length, not on the close.
  EXPECT_LT(MonotonicMs() - t0, 2000);
}

TEST(Bureau, SilentOrAbsentBureauGivesUpInTime) {
  OneShot lb([](int) { SleepMs(1500); });
  int sock;
  ASSERT_EQ(ConnectionToLB(sock, "127.0.0.1", lb.port, 2000), 1);
  std::string answer;
  long long t0 = MonotonicMs();
  // Nothing arrives within 400 ms, so the call gives 1 long before the server's 1.5 s are over.
  EXPECT_EQ(CommunicationWithLBServer(sock, "GET / HTTP/1.0\r\n\r\n", answer, 400), 1);
  EXPECT_LT(MonotonicMs() - t0, 1200);
  // A ".invalid" name never resolves, so the connect fails with 0.
  EXPECT_EQ(ConnectionToLB(sock, "no-such-host.invalid", 80, 400), 0);
}
