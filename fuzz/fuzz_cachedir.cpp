// The cache path mapping over arbitrary URL keys: the first byte sets CGICacheMode (bit 0), the
// rest is the key. Whatever the key, the cache file lies below CacheBaseDir and nothing is made
// beside it. The same bytes go through ConvName.
#include <dirent.h>
#include <limits.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "dirs.h"
#include "fuzz_dir.h"
#include "cache/cache.h"
#include "console/settings.h"

namespace fs = std::filesystem;

namespace {

struct Place {
  std::string parent, base, real_base;
};

const Place& place() {
  static const FuzzDir d("fuzz_cachedir");
  static const Place p = [] {
    Place r;
    r.parent = d.path;
    r.base = r.parent + "/cache";
    fs::create_directory(r.base);
    char real[PATH_MAX];
    r.real_base = realpath(r.base.c_str(), real) ? real : "";
    return r;
  }();
  return p;
}

// The names in a folder, "." and ".." aside.
int entries(const std::string& dir) {
  int n = 0;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      if (std::string_view(e->d_name) != "." && std::string_view(e->d_name) != "..") ++n;
    closedir(d);
  }
  return n;
}

void check(bool ok) {
  if (!ok) std::abort();
}

void check_conv(std::string_view in, ConvSet set, std::string_view unsafe) {
  std::string name(in), original = "untouched";
  ConvName(name, set, &original);
  size_t replaced = 0;
  for (char c : in) replaced += unsafe.find(c) != std::string_view::npos;
  // Every unsafe byte is replaced, second bytes of double-byte characters too, by two bytes.
  check(name.find_first_of(unsafe) == std::string::npos);
  check(name.size() == std::min<size_t>(in.size() + replaced, 25599));
  check(replaced > 0 ? original == in : original == "untouched");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const Place& p = place();
  check(!p.real_base.empty());
  CGICacheMode = data[0] & 1;
  CacheBaseDir.set(p.base);
  std::string_view url(reinterpret_cast<const char*>(data) + 1, size - 1);

  CacheState cs;
  CacheDir(0, url, cs);
  check(cs.cachesw == 0 || cs.cachesw == 1);
  if (cs.cachesw == 1) {
    char real[PATH_MAX];
    check(realpath(cs.cachedir.c_str(), real) != nullptr);
    std::string r = real;
    check(r == p.real_base || r.starts_with(p.real_base + "/"));
    const std::string& f = cs.cachefilename;
    check(!f.empty() && f != "." && f != ".." && f.find('/') == std::string::npos && f.find('\0') == std::string::npos);
  }
  check(entries(p.parent) == 1);  // only the base itself
  for (const auto& e : fs::directory_iterator(p.base)) fs::remove_all(e.path());

  check_conv(url, ConvSet::Proxy, "/\\:*?\"<>|,;");
  check_conv(url, ConvSet::Robot, "*?\"<>|,;");
  return 0;
}
