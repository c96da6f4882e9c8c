/*
 * Opens paths under a served root so that resolution cannot leave it. OpenBeneath opens the root
 * as an O_PATH directory and strips leading slashes from the relative path. It then calls openat2
 * with RESOLVE_BENEATH and RESOLVE_NO_MAGICLINKS, so the kernel refuses any "..", absolute path or
 * symbolic link that resolves outside the root. RegularFileBeneath opens through it with O_PATH
 * and checks the type with fstat.
 */
#include "rootfile.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>

UniqueFd OpenBeneath(const std::string& root, std::string_view rel, int flags) {
  // An empty root means the file system root.
  UniqueFd dir(::open(root.empty() ? "/" : root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!dir.valid()) return UniqueFd();
  while (!rel.empty() && rel.front() == '/') rel.remove_prefix(1);
  // After stripping, an empty path such as "/" opens the root itself as ".".
  std::string path = rel.empty() ? std::string(".") : std::string(rel);
  open_how how{};
  how.flags = static_cast<unsigned long long>(flags | O_CLOEXEC);
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  // openat2 is reached through syscall. Any failure yields an invalid UniqueFd, and the root
  // descriptor is closed on return either way.
  long fd = ::syscall(SYS_openat2, dir.get(), path.c_str(), &how, sizeof how);
  return UniqueFd(fd < 0 ? -1 : static_cast<int>(fd));
}

bool RegularFileBeneath(const std::string& root, std::string_view rel) {
  UniqueFd fd = OpenBeneath(root, rel, O_PATH);
  struct stat st;
  // An O_PATH descriptor is enough for fstat, so the file need not be readable to be classed as
  // regular.
  return fd.valid() && ::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode);
}
