/*
 * Exercises the socket layer over loopback with a Listener opened on port 0, so each test gets a
 * free port from the system.
 */
#include "net.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <vector>

static int connect_to(unsigned short port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Returns the descriptor even if the connect fails; the expectation records the failure.
  EXPECT_EQ(ConnectWait(fd, reinterpret_cast<sockaddr*>(&a), sizeof a, 2000), 0);
  return fd;
}

TEST(Net, ShutdownWakesEveryAcceptingThread) {
  Listener l;
  const char* step;
  ASSERT_EQ(l.Open(0, 5, &step), 0);
  std::atomic<int> ended{0};
  std::vector<std::thread> ts;
  for (int i = 0; i < 4; ++i)
    ts.emplace_back([&] {
      int c = accept(l.fd(), nullptr, nullptr);
      EXPECT_LT(c, 0);
      ++ended;
    });
  // Gives the four threads time to block in accept before Shutdown; a thread that reaches accept
  // later still fails at once.
  usleep(100000);
  l.Shutdown();
  for (auto& t : ts) t.join();
  EXPECT_EQ(ended, 4);
  EXPECT_LT(accept(l.fd(), nullptr, nullptr), 0);  // later accepts fail at once
}

TEST(Net, SendToVanishedPeerReportsInsteadOfSignal) {
  Listener l;
  const char* step;
  ASSERT_EQ(l.Open(0, 5, &step), 0);
  Socket c(connect_to(l.Port()));
  Socket s(accept(l.fd(), nullptr, nullptr));
  c.close();
  std::vector<char> big(1 << 20, 'x');
  int err = 0;
  // The first 1 MiB sends may still fit in socket buffers, so up to 20 are tried before the closed
  // peer's reset surfaces as an error.
  for (int i = 0; i < 20 && err == 0; ++i) err = SendAll(s.get(), big.data(), big.size());
  EXPECT_TRUE(err == EPIPE || err == ECONNRESET) << err;
}

TEST(Net, RecvWaitTimesOutAndSeesClose) {
  Listener l;
  const char* step;
  ASSERT_EQ(l.Open(0, 5, &step), 0);
  Socket c(connect_to(l.Port()));
  Socket s(accept(l.fd(), nullptr, nullptr));
  char b[8];
  // No data within 50 ms gives -2; after the peer closes, RecvWait returns 0.
  EXPECT_EQ(RecvWait(s.get(), b, sizeof b, 50), -2);
  ASSERT_EQ(SendAll(c.get(), "hi", 2), 0);
  EXPECT_EQ(RecvWait(s.get(), b, sizeof b, 1000), 2);
  c.close();
  EXPECT_EQ(RecvWait(s.get(), b, sizeof b, 1000), 0);
}

TEST(Net, ConnectRefused) {
  Listener l;
  const char* step;
  ASSERT_EQ(l.Open(0, 5, &step), 0);
  unsigned short port = l.Port();
  l.Close();
  Socket fd(socket(AF_INET, SOCK_STREAM, 0));
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(ConnectWait(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a, 2000), ECONNREFUSED);
}
