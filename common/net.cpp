/*
 * Wraps POSIX sockets so that sends never raise SIGPIPE, waits stay bounded by poll time-outs, and
 * failures come back as errno values or negative codes. Listener opens an IPv4 listening socket;
 * its Shutdown wakes blocked accepts before Close releases the descriptor.
 */
#include "net.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>

// Closes the descriptor held before taking the new one; reset(-1) only closes.
void Socket::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

int SendAll(int fd, const void* data, size_t n) {
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    ssize_t k = ::send(fd, p, n, MSG_NOSIGNAL);
    if (k < 0) {
      if (errno == EINTR) continue;
      // On a blocking socket, EAGAIN comes from the SO_SNDTIMEO time-out, so it is reported as
      // ETIMEDOUT.
      return errno == EAGAIN ? ETIMEDOUT : errno;
    }
    p += k;
    n -= static_cast<size_t>(k);
  }
  return 0;
}

long RecvWait(int fd, void* buf, size_t n, int timeout_ms) {
  for (;;) {
    // Data already waiting is taken at once; only an empty socket is waited on.
    ssize_t k = ::recv(fd, buf, n, MSG_DONTWAIT);
    if (k >= 0) return k;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
    pollfd pfd{fd, POLLIN, 0};
    // A negative timeout_ms makes poll wait without limit. After readiness or an interrupted poll,
    // the loop returns to recv.
    int r = ::poll(&pfd, 1, timeout_ms);
    if (r < 0 && errno != EINTR) return -1;
    if (r == 0) return -2;
  }
}

int ConnectWait(int fd, const sockaddr* addr, socklen_t len, int timeout_ms) {
  int flags = fcntl(fd, F_GETFL, 0);
  // The socket is non-blocking only for the connect, so the wait can be bounded; the original
  // flags are restored before returning.
  fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  int err = 0;
  if (::connect(fd, addr, len) < 0) {
    err = errno;
    if (err == EINPROGRESS) {
      pollfd pfd{fd, POLLOUT, 0};
      int r;
      do r = ::poll(&pfd, 1, timeout_ms);
      while (r < 0 && errno == EINTR);
      if (r == 0) {
        err = ETIMEDOUT;
      } else {
        socklen_t l = sizeof err;
        // SO_ERROR holds the outcome of the pending connect: 0 on success, or an errno such as
        // ECONNREFUSED.
        if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &l) < 0) err = errno;
      }
    }
  }
  fcntl(fd, F_SETFL, flags);
  return err;
}

void SetSendTimeout(int fd, int seconds) {
  timeval tv{seconds, 0};
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

std::string DottedAddress(const sockaddr_in& a) {
  char buf[INET_ADDRSTRLEN] = "";
  inet_ntop(AF_INET, &a.sin_addr, buf, sizeof buf);
  return buf;
}

int Listener::Open(unsigned short port, int backlog, const char** step) {
  Close();
  *step = "socket";
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return errno;
  int one = 1;
  // SO_REUSEADDR lets the port be bound again while earlier connections on it are still in
  // TIME_WAIT.
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_ANY);
  a.sin_port = htons(port);
  *step = "bind";
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) < 0) {
    int e = errno;
    ::close(fd);
    return e;
  }
  *step = "listen";
  if (::listen(fd, backlog) < 0) {
    int e = errno;
    ::close(fd);
    return e;
  }
  fd_ = fd;
  return 0;
}

unsigned short Listener::Port() const {
  sockaddr_in a{};
  socklen_t l = sizeof a;
  if (fd_ < 0 || getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &l) < 0) return 0;
  return ntohs(a.sin_port);
}

void Listener::Shutdown() {
  if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
}

void Listener::Close() {
  if (fd_ < 0) return;
  Shutdown();
  ::close(fd_);
  fd_ = -1;
}
