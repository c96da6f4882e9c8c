/*
 * Runs the real torvane binary as a child process and drives it over loopback TCP. Torvane forks a
 * child inside its own TempDir with standard output and standard error sent to files. Start polls
 * the port with Connect until it answers or the child exits, and Wait and Stop reap the child by
 * polling waitpid. Origin is an in-process HTTP server: one accept thread hands each connection to
 * a detached thread running Serve, which records the request under m_ and calls the handler.
 * Exchange, SendAll and ReadAll form the client side.
 */
#include "harness.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace harness {

TempDir::TempDir() {
  // mkdtemp replaces the six X characters with a unique suffix and creates the folder with mode
  // 0700.
  char tmpl[] = "/tmp/tvn_test_XXXXXX";
  path_ = mkdtemp(tmpl);
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(path_, ec);
}

unsigned short FreePort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // sin_port is still 0 from a{}, so the kernel picks an unused port, and getsockname reads it
  // back.
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t l = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &l);
  close(fd);
  return ntohs(a.sin_port);
}

std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

void WriteFile(const std::string& path, const std::string& data) {
  // Parent folders are created first, so a path such as home_/"drives/x/y" works on an empty
  // TempDir; the ofstream truncates any existing file.
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << data;
}

bool Exists(const std::string& path) {
  struct stat st;
  // True for any entry stat can reach, folders included.
  return stat(path.c_str(), &st) == 0;
}

std::vector<std::string> ListDir(const std::string& path) {
  std::vector<std::string> v;
  // A folder that cannot be opened gives an empty vector, not an error.
  if (DIR* d = opendir(path.c_str())) {
    while (dirent* e = readdir(d))
      if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..")) v.push_back(e->d_name);
    closedir(d);
  }
  // readdir returns entries in no defined order, so the names are sorted to make comparisons
  // stable.
  std::sort(v.begin(), v.end());
  return v;
}

std::string LogDate() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  // tm_year counts from 1900 and tm_mon from 0; month and day are not zero-padded.
  return std::to_string(tm.tm_year + 1900) + "." + std::to_string(tm.tm_mon + 1) + "." + std::to_string(tm.tm_mday);
}

// The port is fixed at construction, so tests can read port() before Start, and TVN.ini exists in
// home_ before the child reads it.
Torvane::Torvane(const std::string& ini, std::vector<std::string> extra) : args_(std::move(extra)), port_(FreePort()) {
  if (!ini.empty()) WriteFile(home_ / "TVN.ini", ini);
}

Torvane::~Torvane() {
  if (pid_ > 0) Stop(SIGKILL);
}

bool Torvane::Start() {
  pid_ = fork();
  if (pid_ == 0) {
    // Exit code 126 makes a failed chdir show up in the parent as an early exit.
    if (chdir(home_.path().c_str()) != 0) _exit(126);
    setenv("DRIVE_ROOT", drives().c_str(), 1);
    setenv("LANG", "C.UTF-8", 1);
    // With no display variables, the child cannot open a window.
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("QT_QPA_PLATFORM");
    // These files are created in home_, which is now the working folder, and are the files
    // Stdout() and Stderr() read.
    int out = open("stdout.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open("stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(out, 1);
    dup2(err, 2);
    // The argument order is the binary, --headless, --port N, then the caller's extra arguments.
    std::vector<std::string> a = {TORVANE_BIN, "--headless", "--port", std::to_string(port_)};
    a.insert(a.end(), args_.begin(), args_.end());
    std::vector<char*> argv;
    for (auto& s : a) argv.push_back(s.data());
    argv.push_back(nullptr);
    execv(TORVANE_BIN, argv.data());
    // Reached only when execv fails.
    _exit(127);
  }
  // 500 tries 10 ms apart give about 5 s. If the child has already exited, pid_ is reset so the
  // destructor does not signal a reaped pid.
  for (int i = 0; i < 500; ++i) {
    int fd = Connect(port_);
    if (fd >= 0) {
      close(fd);
      return true;
    }
    int st;
    if (waitpid(pid_, &st, WNOHANG) == pid_) {
      pid_ = -1;
      return false;
    }
    usleep(10000);
  }
  return false;
}

int Torvane::Wait(int timeout_ms) {
  for (int i = 0; i < timeout_ms / 10; ++i) {
    int st;
    if (waitpid(pid_, &st, WNOHANG) == pid_) {
      pid_ = -1;
      // Death by a signal is reported as 128 plus the signal number; SIGKILL (9) gives 137.
      return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    }
    usleep(10000);
  }
  // On time-out pid_ is kept, so a later Stop or the destructor still deals with the child.
  return -1;
}

int Torvane::Stop(int sig) {
  if (pid_ <= 0) return -1;
  kill(pid_, sig);
  // Waits up to 15000 ms (1500 polls). After that the child is killed and reaped with a blocking
  // waitpid, and -1 is returned.
  int r = Wait(15000);
  if (r < 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  return r;
}

int Torvane::ThreadCount() const {
  // Each entry under /proc/<pid>/task is one thread of the process.
  return static_cast<int>(ListDir("/proc/" + std::to_string(pid_) + "/task").size());
}

int Torvane::OpenFds() const { return static_cast<int>(ListDir("/proc/" + std::to_string(pid_) + "/fd").size()); }

Origin::Origin(Handler h) : handler_(std::move(h)) {
  // SOCK_CLOEXEC keeps the listening socket out of children that fork and exec, such as torvane.
  listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(listen_fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
  listen(listen_fd_, 128);
  socklen_t l = sizeof a;
  getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&a), &l);
  port_ = ntohs(a.sin_port);
  accept_thread_ = std::thread([this] {
    for (;;) {
      // Once the destructor shuts the socket down, accept fails and stop_ ends the loop; other
      // failures are retried.
      int c = accept(listen_fd_, nullptr, nullptr);
      if (c < 0) {
        if (stop_) return;
        continue;
      }
      // Counted before the thread starts, so the destructor cannot miss a connection that has been
      // accepted but not yet served.
      ++active_;
      std::thread([this, c] {
        Serve(c);
        --active_;
      }).detach();
    }
  });
}

Origin::~Origin() {
  // stop_ is set before shutdown, so the accept that fails already sees it. The join comes before
  // close, so the descriptor is not closed under accept.
  stop_ = true;
  shutdown(listen_fd_, SHUT_RDWR);
  accept_thread_.join();
  close(listen_fd_);
  // Waits up to 3000 × 10 ms = 30 s for the detached threads, which still use this object.
  for (int i = 0; i < 3000 && active_ > 0; ++i) usleep(10000);
}

Origin::Handler Origin::Reply(std::string reply, size_t piece) {
  return [reply, piece](int fd, const std::string&) {
    // Example: a 10-byte reply with piece 4 is sent as 4, 4 and 2 bytes, with a 2 ms pause after
    // each.
    size_t step = piece ? piece : reply.size();
    for (size_t i = 0; i < reply.size(); i += step) {
      SendAll(fd, reply.substr(i, step));
      if (piece) usleep(2000);
    }
  };
}

void Origin::Serve(int fd) {
  std::string req;
  char buf[65536];
  size_t head_end = std::string::npos;
  long long need = -1;
  while (true) {
    // The request is complete once the head ends and Content-Length more bytes have arrived. A
    // request with no Content-Length header needs 0 body bytes.
    if (head_end == std::string::npos) {
      head_end = req.find("\r\n\r\n");
      if (head_end != std::string::npos) {
        head_end += 4;
        std::string lower = req.substr(0, head_end);
        std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
        // The head is lowercased so the header name matches in any case. 16 is the length of
        // "\ncontent-length:", and atoll skips the spaces after it.
        size_t cl = lower.find("\ncontent-length:");
        need = cl == std::string::npos ? 0 : std::atoll(lower.c_str() + cl + 16);
      }
    }
    if (head_end != std::string::npos && static_cast<long long>(req.size() - head_end) >= need) break;
    pollfd p{fd, POLLIN, 0};
    // Ten seconds of silence or the peer closing ends the read early; the partial request is still
    // recorded and handled.
    if (poll(&p, 1, 10000) <= 0) break;
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    req.append(buf, n);
  }
  {
    std::lock_guard<std::mutex> g(m_);
    requests_.push_back(req);
  }
  handler_(fd, req);
  close(fd);
}

std::vector<std::string> Origin::Requests() {
  std::lock_guard<std::mutex> g(m_);
  // Returns a copy taken under the lock, since serving threads may still be appending.
  return requests_;
}

std::string Origin::Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

int Connect(unsigned short port, const char* bind_addr) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (bind_addr) {
    sockaddr_in b{};
    b.sin_family = AF_INET;
    inet_pton(AF_INET, bind_addr, &b.sin_addr);
    bind(fd, reinterpret_cast<sockaddr*>(&b), sizeof b);
  }
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) < 0) {
    close(fd);
    return -1;
  }
  return fd;
}

bool SendAll(int fd, const std::string& data) {
  size_t i = 0;
  while (i < data.size()) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error instead of SIGPIPE; partial sends
    // are continued from offset i.
    ssize_t n = send(fd, data.data() + i, data.size() - i, MSG_NOSIGNAL);
    if (n <= 0) return false;
    i += n;
  }
  return true;
}

std::string ReadAll(int fd, int timeout_ms) {
  std::string out;
  char buf[65536];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    // The timeout applies to each wait, not to the total, so a steady trickle of data can run
    // longer.
    if (poll(&p, 1, timeout_ms) <= 0) break;
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    out.append(buf, n);
  }
  return out;
}

std::string Exchange(unsigned short port, const std::vector<std::string>& pieces, int pause_ms, int timeout_ms,
                     const char* bind_addr) {
  int fd = Connect(port, bind_addr);
  // Callers compare against this exact marker to tell a refused connection from an empty reply.
  if (fd < 0) return "<connect failed>";
  for (size_t i = 0; i < pieces.size(); ++i) {
    // The pause falls only between pieces, never before the first one.
    if (i && pause_ms) usleep(pause_ms * 1000);
    SendAll(fd, pieces[i]);
  }
  std::string r = ReadAll(fd, timeout_ms);
  close(fd);
  return r;
}

int RunCommand(const std::string& cmd, std::string* out) {
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return -1;
  std::string s;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) s.append(buf, n);
  int st = pclose(p);
  if (out) *out = s;
  // Gives -1 both when popen fails and when the command did not exit normally.
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

std::string HttpReply(const std::string& body, const std::string& status, const std::string& extra) {
  // Example: body "free" gives "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nContent-Length:
  // 4\r\n\r\nfree"; each extra header must end in its own \r\n.
  return "HTTP/1.0 " + status + "\r\nContent-Type: text/html\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\n" + extra + "\r\n" + body;
}

}  // namespace harness
