// Opening files of the served root so that nothing leads out of it.
#pragma once
#include <unistd.h>

#include <string>
#include <string_view>

// An owned file descriptor.
class UniqueFd {
 public:
  explicit UniqueFd(int fd = -1) : fd_(fd) {}
  ~UniqueFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  UniqueFd(UniqueFd&& o) noexcept : fd_(o.release()) {}
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release() {
    int f = fd_;
    fd_ = -1;
    return f;
  }

 private:
  int fd_;
};

// Opens `rel` ("/"-separated, leading "/" allowed) below the directory `root` with `flags`.
// No path, ".." or symbolic link may resolve outside `root`.
UniqueFd OpenBeneath(const std::string& root, std::string_view rel, int flags);

// True when `rel` below `root` is a regular file.
bool RegularFileBeneath(const std::string& root, std::string_view rel);
