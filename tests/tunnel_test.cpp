// CONNECT tunnels through the real program: HTTPS by curl, refusals, a parent proxy, closing.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "harness.h"

using namespace harness;

namespace {

// An openssl s_server with a fresh self-signed certificate, answering GET / with a status page.
class TlsServer {
 public:
  TlsServer() : port_(FreePort()) {
    // Writes an unencrypted key and a self-signed certificate, valid for one day, into the
    // server's own TempDir.
    RunCommand("openssl req -x509 -newkey rsa:2048 -nodes -keyout " + dir_ / "k.pem" + " -out " + dir_ / "c.pem" +
               " -days 1 -subj /CN=localhost 2>/dev/null");
    pid_ = fork();
    if (pid_ == 0) {
      // All three standard streams go to /dev/null, so s_server neither waits for input nor writes
      // into the test output.
      int null = open("/dev/null", O_RDWR);
      dup2(null, 0);
      dup2(null, 1);
      dup2(null, 2);
      // With -www, s_server answers a GET with a status page; the tests look for "s_server" in
      // that page.
      execlp("openssl", "openssl", "s_server", "-quiet", "-accept", std::to_string(port_).c_str(), "-cert",
             (dir_ / "c.pem").c_str(), "-key", (dir_ / "k.pem").c_str(), "-www", nullptr);
      _exit(127);
    }
    // Waits up to 300 × 10 ms = 3 s for the port, without failing; a tunnel test then fails on its
    // own check.
    for (int i = 0; i < 300; ++i) {
      int fd = Connect(port_);
      if (fd >= 0) {
        close(fd);
        break;
      }
      usleep(10000);
    }
  }
  ~TlsServer() {
    // SIGTERM followed by a blocking waitpid reaps the server.
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  unsigned short port() const { return port_; }

 private:
  TempDir dir_;
  unsigned short port_;
  int pid_ = -1;
};

std::string Curl(unsigned short proxy, unsigned short port) {
  std::string out;
  // -k accepts the self-signed certificate and -x sends the request through the proxy as a
  // CONNECT. Any failure leaves the output empty.
  RunCommand("curl -sk --max-time 20 -x http://127.0.0.1:" + std::to_string(proxy) + " https://127.0.0.1:" +
                 std::to_string(port) + "/",
             &out);
  return out;
}

// A raw CONNECT head to the TLS port, for tests that read the proxy's own reply.
std::string ConnectLine(unsigned short port) { return "CONNECT 127.0.0.1:" + std::to_string(port) + " HTTP/1.1\r\nHost: x\r\n\r\n"; }

}  // namespace

TEST(Tunnel, HttpsThroughTheProxy) {
  TlsServer tls;
  // --connect-ports lists the ports CONNECT may reach; LoggingMode=2 makes the log file this test
  // reads.
  Torvane t("[Torvane]\nLoggingMode=2\n", {"--connect-ports", "443," + std::to_string(tls.port())});
  ASSERT_TRUE(t.Start());
  EXPECT_NE(Curl(t.port(), tls.port()).find("s_server"), std::string::npos);
  // Stopping first ends the process, so the log is complete when it is read.
  ASSERT_EQ(t.Stop(), 0);
  std::string log = ReadFile(t.dir() + "/TVNlog." + LogDate() + ".txt");
  EXPECT_NE(log.find("CONNECT 127.0.0.1:" + std::to_string(tls.port()) + " \n"), std::string::npos) << log;
  // A tunnel leaves no cache entry.
  EXPECT_EQ(ListDir(t.drives() + "/c/cache"), std::vector<std::string>{});  // nothing cached
}

TEST(Tunnel, OnlyPort443ByDefault) {
  TlsServer tls;
  Torvane t;
  ASSERT_TRUE(t.Start());
  std::string r = Exchange(t.port(), ConnectLine(tls.port()));
  // 23 characters cover the status line through its newline, which is a bare LF.
  EXPECT_EQ(r.compare(0, 23, "HTTP/1.0 403 Forbidden\n"), 0) << r;
  EXPECT_EQ(Curl(t.port(), tls.port()), "");
}

TEST(Tunnel, BlockedHostGetsTheBlockedPage) {
  TlsServer tls;
  Torvane t("[Torvane]\nJunkSW=1\nLoggingMode=2\n", {"--connect-ports", std::to_string(tls.port())});
  // JunkSW=1 together with this blocklist line blocks the tunnel's own host.
  WriteFile(t.dir() + "/blocklist.txt", "127.0.0.1\n");
  ASSERT_TRUE(t.Start());
  std::string url = "127.0.0.1:" + std::to_string(tls.port());
  std::string r = Exchange(t.port(), ConnectLine(tls.port()));
  // 37 characters cover the status line through its bare LF.
  EXPECT_EQ(r.compare(0, 37, "HTTP/1.0 202 Request for blocked URL\n"), 0) << r;
  EXPECT_NE(r.find("URL[" + url + "] was blocked.(because of junk )"), std::string::npos) << r;
  ASSERT_EQ(t.Stop(), 0);
  std::string log = ReadFile(t.dir() + "/TVNlog." + LogDate() + ".txt");
  EXPECT_NE(log.find("Host=127.0.0.1,Data=" + url + " was blocked(junk).\n"), std::string::npos) << log;
}

TEST(Tunnel, ThroughAParentProxy) {
  TlsServer tls;
  std::string ports = std::to_string(tls.port());
  Torvane parent("", {"--connect-ports", ports});
  ASSERT_TRUE(parent.Start());
  // ProxySwitch and the ProxyDomainName / ProxyServerPortNo pair send t's CONNECT to the parent;
  // both processes must allow the TLS port.
  Torvane t("[Torvane]\nProxySwitch=1\nProxyDomainName=127.0.0.1\nProxyServerPortNo=" + std::to_string(parent.port()) + "\n",
            {"--connect-ports", ports});
  ASSERT_TRUE(t.Start());
  EXPECT_NE(Curl(t.port(), tls.port()).find("s_server"), std::string::npos);
}

TEST(Tunnel, EitherSideClosingEndsItAndFreesTheThread) {
  Torvane t("[Torvane]\nMaxThread=1\n", {"--connect-ports", "1-65535"});
  // Start returns false because this process never answers on its port.
  EXPECT_FALSE(t.Start());  // a range is no port list
  // The CONNECT head is consumed by torvane, so the ping is the first request Serve reads; after
  // the reply, Serve closes the origin side.
  Origin echo([](int fd, const std::string& req) {
    // The head arrives as the tunnel's first bytes; answer, then close mid-tunnel.
    SendAll(fd, "pong:" + req);
  });
  Torvane u("[Torvane]\nMaxThread=1\n", {"--connect-ports", std::to_string(echo.port())});
  ASSERT_TRUE(u.Start());
  int c = harness::Connect(u.port());
  SendAll(c, ConnectLine(echo.port()));
  std::string ping = "GET / HTTP/1.0\r\n\r\n";
  // Sends the ping 100 ms later, separately from the CONNECT head.
  usleep(100000);
  SendAll(c, ping);
  // ReadAll ends only when the server's close comes through the tunnel.
  EXPECT_EQ(ReadAll(c, 5000), "HTTP/1.0 200 Connection established\r\n\r\npong:" + ping);  // ends at the server's close
  close(c);
  // The client closing first ends the server side too.
  Origin waiter([](int fd, const std::string&) {
    char b[16];
    // recv returns 0 only on an orderly close, which here comes from the client closing its end.
    EXPECT_EQ(recv(fd, b, sizeof b, 0), 0);  // the tunnel's close reaches the server
  });
  Torvane v("[Torvane]\nMaxThread=1\n", {"--connect-ports", std::to_string(waiter.port())});
  ASSERT_TRUE(v.Start());
  c = harness::Connect(v.port());
  // The ping rides in the same send as the CONNECT, so the waiter's Serve finishes its read and
  // blocks in recv.
  SendAll(c, ConnectLine(waiter.port()) + "GET / HTTP/1.0\r\n\r\n");
  char b[64];
  // Reads at least part of the reply so the tunnel is up before the client closes.
  EXPECT_GT(recv(c, b, sizeof b, 0), 0);
  close(c);
  Origin o(Origin::Reply(HttpReply("free")));
  // With MaxThread=1, this request succeeds only if closing the tunnel released the single thread.
  EXPECT_EQ(Exchange(v.port(), "GET " + o.Url("/") + " HTTP/1.0\r\n\r\n"), HttpReply("free"));  // the one thread is free
}
