// Test harness for whole-program tests: temporary folders, a real torvane process, in-test
// origin servers on loopback and raw clients.
#pragma once
#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace harness {

// A temporary folder, removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& rel) const { return path_ + "/" + rel; }

 private:
  std::string path_;
};

unsigned short FreePort();
std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& data);
bool Exists(const std::string& path);
// Names in a folder (not recursive), sorted.
std::vector<std::string> ListDir(const std::string& path);
// Today's date as the log file names write it ("2001.5.11").
std::string LogDate();

// A torvane --headless process with its own start folder and DRIVE_ROOT.
class Torvane {
 public:
  // `ini`: content of TVN.ini written before the start (none when empty).
  explicit Torvane(const std::string& ini = "", std::vector<std::string> extra_args = {});
  ~Torvane();
  bool Start();           // starts and waits until the port answers; false if it never does
  int Stop(int sig = 15);  // sends the signal and returns the exit code (-1 if it had to be killed)
  int Wait(int timeout_ms);  // exit code of a process that ends by itself, -1 on time-out
  unsigned short port() const { return port_; }
  const std::string& dir() const { return home_.path(); }      // StartDir
  std::string drives() const { return home_.path() + "/drives"; }
  std::string Stderr() const { return ReadFile(home_ / "stderr.txt"); }
  std::string Stdout() const { return ReadFile(home_ / "stdout.txt"); }
  int pid() const { return pid_; }
  int ThreadCount() const;
  int OpenFds() const;

 private:
  TempDir home_;
  std::vector<std::string> args_;
  unsigned short port_;
  int pid_ = -1;
};

// An origin server on 127.0.0.1. Each connection's request (head and Content-Length body) is
// read, recorded and passed to the handler, which writes the reply on the socket; the
// connection is closed when the handler returns.
class Origin {
 public:
  using Handler = std::function<void(int fd, const std::string& request)>;
  explicit Origin(Handler h);
  // A handler that sends `reply` in pieces of `piece` bytes (0: one send).
  static Handler Reply(std::string reply, size_t piece = 0);
  ~Origin();
  unsigned short port() const { return port_; }
  std::vector<std::string> Requests();
  std::string Url(const std::string& path) const;  // "http://127.0.0.1:<port><path>"

 private:
  void Serve(int fd);
  Handler handler_;
  int listen_fd_ = -1;
  unsigned short port_ = 0;
  std::thread accept_thread_;
  std::mutex m_;
  std::vector<std::string> requests_;
  std::atomic<int> active_{0};  // connections being served on detached threads
  std::atomic<bool> stop_{false};
};

// Connects to 127.0.0.1:port (from `bind_addr` when given), returns the socket or -1.
int Connect(unsigned short port, const char* bind_addr = nullptr);
// Sends `request` in pieces (with `pause_ms` between them) and reads until the peer closes.
std::string Exchange(unsigned short port, const std::vector<std::string>& pieces, int pause_ms = 0,
                     int timeout_ms = 20000, const char* bind_addr = nullptr);
inline std::string Exchange(unsigned short port, const std::string& request) {
  return Exchange(port, std::vector<std::string>{request});
}
// Reads everything until the peer closes or `timeout_ms` passes.
std::string ReadAll(int fd, int timeout_ms = 20000);
bool SendAll(int fd, const std::string& data);

// Runs a command, returns its exit code and its standard output.
int RunCommand(const std::string& cmd, std::string* out = nullptr);

// A reply head and body.
std::string HttpReply(const std::string& body, const std::string& status = "200 OK",
                      const std::string& extra_headers = "");

}  // namespace harness
