// A small socket layer: owned descriptors, sends that never raise SIGPIPE, bounded waits.
#pragma once
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstddef>
#include <string>

class Socket {
 public:
  Socket() = default;
  explicit Socket(int fd) : fd_(fd) {}
  ~Socket() { close(); }
  Socket(Socket&& o) noexcept : fd_(o.release()) {}
  Socket& operator=(Socket&& o) noexcept {
    if (this != &o) reset(o.release());
    return *this;
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release() {
    int f = fd_;
    fd_ = -1;
    return f;
  }
  void reset(int fd = -1);
  void close() { reset(); }

 private:
  int fd_ = -1;
};

// Sends all of `n` bytes. Returns 0, or the errno of the failure (EPIPE/ECONNRESET: peer gone).
int SendAll(int fd, const void* data, size_t n);

// Waits up to `timeout_ms` (negative: no limit) for data and receives it.
// Returns the byte count, 0 when the peer closed, -1 on error (errno set), -2 on time-out.
long RecvWait(int fd, void* buf, size_t n, int timeout_ms);

// Connects within `timeout_ms`; returns 0 or the errno (ETIMEDOUT on time-out).
int ConnectWait(int fd, const sockaddr* addr, socklen_t len, int timeout_ms);

// Sets a send time-out so a client that stops reading cannot hold a thread for ever.
void SetSendTimeout(int fd, int seconds);

// Dotted-decimal text of an IPv4 address.
std::string DottedAddress(const sockaddr_in& a);

// A listening socket. Shutdown() wakes every thread blocked in accept on it and makes later
// accepts fail at once; Close() also releases the descriptor.
class Listener {
 public:
  // Binds every local address on `port` (0: any free port). Returns 0 or the errno, and the
  // step that failed in `*step` ("socket", "bind" or "listen").
  int Open(unsigned short port, int backlog, const char** step);
  int fd() const { return fd_; }
  unsigned short Port() const;
  void Shutdown();
  void Close();
  ~Listener() { Close(); }

 private:
  int fd_ = -1;
};
