// A bounded soak: 200 concurrent clients of every kind against MaxThread 64, then a check that
// Torvane is whole again. Run by `make soak`; prints its figures, exits 1 when a check fails.
// usage: soak [seconds, default 120]
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"

using namespace harness;
namespace fs = std::filesystem;

namespace {

// Example: k = 3 gives 1000 + 23757 % 200000 = 24757 bytes, with the tag followed by 'd' padding.
// Each of the 50 pages has its own length and fill byte.
std::string Body(int k) {
  std::string s = "<html>page " + std::to_string(k) + "</html>";
  s.resize(1000 + (k * 7919) % 200000, static_cast<char>('a' + k % 26));
  return s;
}

long RssKb(int pid) {
  std::string s = ReadFile("/proc/" + std::to_string(pid) + "/status");
  size_t at = s.find("VmRSS:");
  // atol skips the spaces after "VmRSS:" and stops at " kB". A process without that line gives -1.
  return at == std::string::npos ? -1 : std::atol(s.c_str() + at + 6);
}

void Reset(int fd) {
  // Lingering on with a zero timeout makes the following close send a reset instead of an orderly
  // close.
  linger l{1, 0};
  setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
}

// counts[0..8] count each kind of request, counts[9] counts wrong answers, and failures holds
// wrong answers per kind.
std::atomic<long> counts[10], failures[9], unanswered;
const char* const kKinds[] = {"normal", "slow client", "vanish mid-request", "vanish mid-reply", "stalling origin",
                              "resetting origin", "refused client", "blocked", "oversized head", "wrong answer"};

}  // namespace

int main(int argc, char** argv) {
  int seconds = argc > 1 ? std::atoi(argv[1]) : 120;
  Origin normal([](int fd, const std::string& req) {
    // The page number follows "/n/" in the request line, so each reply is Body(k) for the
    // requested k.
    int k = std::atoi(req.c_str() + req.find("/n/") + 3);
    SendAll(fd, HttpReply(Body(k)));
  });
  // Sends 4 << 20 bytes in 64 pieces of 1 << 16 bytes, each followed by a 2 ms pause.
  Origin big(Origin::Reply(HttpReply(std::string(4 << 20, 'b')), 1 << 16));
  Origin stall([](int fd, const std::string&) {
    // Announces 100000 bytes, sends four and stays silent for 8 s before Serve closes the socket.
    SendAll(fd, "HTTP/1.0 200 OK\r\nContent-Length: 100000\r\n\r\npart");
    sleep(8);
  });
  Origin reset([](int fd, const std::string&) {
    SendAll(fd, "HTTP/1.0 200 OK\r\nContent-Length: 100000\r\n\r\npart");
    // Same start, then the connection ends with a reset instead of an orderly close.
    Reset(fd);
  });
  Torvane t("[Torvane]\nMaxThread=64\nJunkSW=1\n");
  // With JunkSW=1, requests for blocked.example get the blocked page.
  WriteFile(t.dir() + "/blocklist.txt", "blocked.example\n");
  if (!t.Start()) {
    std::fprintf(stderr, "torvane did not start\n");
    return 1;
  }
  // Warm up every thread of the pool, then take the idle figures.
  {
    std::vector<std::thread> warm;
    // 64 threads × 20 requests = 1280 requests over 50 pages, so every pool thread should have
    // served before the baseline is taken.
    for (int c = 0; c < 64; ++c)
      warm.emplace_back([&, c] {
        for (int i = 0; i < 20; ++i)
          Exchange(t.port(), "GET " + normal.Url("/n/" + std::to_string((c + i) % 50)) + " HTTP/1.0\r\n\r\n");
      });
    for (auto& th : warm) th.join();
  }
  // Lets the warm-up connections close before the descriptor baseline is read.
  sleep(1);
  int idle_fds = t.OpenFds();
  long rss0 = RssKb(t.pid());

  long long deadline = time(nullptr) + seconds;
  std::vector<std::thread> clients;
  for (int c = 0; c < 200; ++c) {
    clients.emplace_back([&, c] {
      std::mt19937 rng(c);
      while (time(nullptr) < deadline) {
        int kind = c < 20 ? 1 : static_cast<int>(rng() % 9);  // a tenth are slow clients all along
        // Kind 1 drawn by other clients is remapped to 0, so only clients 0 to 19 are slow.
        if (kind == 1 && c >= 20) kind = 0;
        int k = static_cast<int>(rng() % 50);
        std::string get = "GET " + normal.Url("/n/" + std::to_string(k)) + " HTTP/1.0\r\n\r\n";
        bool ok = true;
        std::string r = "-";  // a reply that is checked
        switch (kind) {
          case 0:
            r = Exchange(t.port(), get);
            ok = r == HttpReply(Body(k));
            break;
          case 1: {  // a byte a second for a while, then gone
            int fd = Connect(t.port());
            // Sends at most the first 10 bytes, one per second, stopping early at the deadline,
            // then closes without ever finishing the head.
            for (size_t i = 0; i < 10 && fd >= 0 && time(nullptr) < deadline; ++i) {
              SendAll(fd, get.substr(i, 1));
              sleep(1);
            }
            if (fd >= 0) close(fd);
            break;
          }
          case 2: {
            int fd = Connect(t.port());
            if (fd >= 0) {
              // Closes after half the request line, mid-request.
              SendAll(fd, get.substr(0, get.size() / 2));
              close(fd);
            }
            break;
          }
          case 3: {
            int fd = Connect(t.port());
            if (fd >= 0) {
              SendAll(fd, "GET " + big.Url("/big") + " HTTP/1.0\r\n\r\n");
              char b[4096];
              // Reads up to 4096 bytes of the 4 MiB reply, then half the time resets the
              // connection instead of closing it.
              recv(fd, b, sizeof b, 0);
              if (rng() % 2) Reset(fd);
              close(fd);
            }
            break;
          }
          case 4:
            // The 2000 ms client timeout ends the wait long before the stalling origin's 8 s; the
            // reply is not checked.
            Exchange(t.port(), {"GET " + stall.Url("/s") + " HTTP/1.0\r\n\r\n"}, 0, 2000);
            break;
          case 5:
            r = Exchange(t.port(), "GET " + reset.Url("/r") + " HTTP/1.0\r\n\r\n");
            // The four bytes sent before the origin's reset must still reach the client.
            ok = r.find("part") != std::string::npos;
            break;
          case 6:
            r = Exchange(t.port(), {get}, 0, 20000, "127.0.0.2");
            ok = r.empty() || r == "<connect failed>";
            break;
          case 7:
            r = Exchange(t.port(), "GET http://blocked.example/x HTTP/1.0\r\n\r\n");
            ok = r.find("was blocked.") != std::string::npos;
            break;
          case 8:
            r = Exchange(t.port(), "GET " + normal.Url("/") + " HTTP/1.0\r\nX: " + std::string(30000, 'x') + "\r\n\r\n");
            // A 30000-byte header line must be refused with status 400.
            ok = r.compare(0, 12, "HTTP/1.0 400") == 0;
            break;
        }
        ++counts[kind];
        // Only unchecked failures with no reply at all count as unanswered; a reply with the wrong
        // content is a wrong answer.
        if (!ok && (r.empty() || r == "<connect failed>")) {
          ++unanswered;  // overload: the listen backlog of 5 overflowed and no answer came in time
        } else if (!ok) {
          // Printing stops once five wrong answers have been counted, so a burst of failures does
          // not flood standard error.
          if (counts[9] < 5) std::fprintf(stderr, "wrong answer (%s): %zu bytes: %.80s\n", kKinds[kind], r.size(), r.c_str());
          ++counts[9];
          ++failures[kind];
        }
      }
    });
  }
  for (auto& th : clients) th.join();

  // Let the last stalled transfers end, then look at what is left.
  int threads = 0, fds = 0;
  // Polls for up to 60 s, because stalled transfers can hold threads and descriptors for seconds
  // after the clients finish; 65 is 64 workers plus the main thread.
  for (int i = 0; i < 60; ++i) {
    threads = t.ThreadCount();
    fds = t.OpenFds();
    if (threads <= 65 && fds <= idle_fds) break;
    sleep(1);
  }
  // After the soak, one plain request must still get the exact page.
  std::string after = Exchange(t.port(), "GET " + normal.Url("/n/7") + " HTTP/1.0\r\n\r\n");
  long rss1 = RssKb(t.pid());
  int complete = 0, incomplete = 0, temps = 0;
  std::string cache = t.drives() + "/c/cache";
  std::error_code ec;
  for (auto& e : fs::recursive_directory_iterator(cache, ec)) {
    if (!e.is_regular_file()) continue;
    std::string name = e.path().filename().string();
    // Files ending in ".tvn" are counted as temporaries left behind.
    if (name.size() > 4 && name.substr(name.size() - 4) == ".tvn") {
      ++temps;
      continue;
    }
    // Only files in a folder named "n" are pages; the file name is the page number, so "7" is
    // compared against Body(7).
    if (e.path().parent_path().filename() != "n") continue;
    std::string got = ReadFile(e.path().string());
    (got == Body(std::atoi(name.c_str())) ? complete : incomplete)++;
  }

  std::printf("soak: %d s, 200 clients, MaxThread 64\n", seconds);
  for (int i = 0; i < 9; ++i) std::printf("  %-20s %ld (wrong %ld)\n", kKinds[i], counts[i].load(), failures[i].load());
  std::printf("  wrong answers        %ld\n", counts[9].load());
  std::printf("  no answer in time    %ld (overload beyond the pool and its backlog of 5)\n", unanswered.load());
  std::printf("threads after: %d (limit 65 with the main thread)\n", threads);
  std::printf("open fds: idle %d, after %d\n", idle_fds, fds);
  std::printf("RSS: after warm-up %ld kB, after soak %ld kB\n", rss0, rss1);
  std::printf("cache files: %d complete, %d incomplete, %d temporary\n", complete, incomplete, temps);
  // The soak passes only with a correct final page, no wrong answers, threads and descriptors back
  // to baseline, no incomplete or temporary cache files, and RSS growth under 8192 kB.
  bool good = after == HttpReply(Body(7)) && counts[9] == 0 && threads <= 65 && fds <= idle_fds && incomplete == 0 &&
              temps == 0 && rss1 < rss0 + 8192;
  std::printf("%s\n", good ? "PASS" : "FAIL");
  // Stop sends SIGTERM (15), and the run also requires exit code 0.
  int code = t.Stop();
  std::printf("exit code at SIGTERM: %d\n", code);
  return good && code == 0 ? 0 : 1;
}
