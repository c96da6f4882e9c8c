// Where a URL's reply is stored: one directory per path segment under CacheBaseDir.
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "cache.h"
#include "dirs.h"
#include "paths.h"
#include "../console/settings.h"
#include "../console/trace.h"

namespace {

bool is_dir(const std::string& p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// "." and ".." would leave the directory they name; such URLs are not cached.
bool is_dot_name(std::string_view s) { return s == "." || s == ".."; }

}  // namespace

void CacheDir(unsigned id, std::string_view url, CacheState& cs) {
  cs.cachesw = 0;
  cs.sitecopy = SiteCopyMode;
  std::string base = ResolvePath(CacheBaseDir.get());
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  if (!is_dir(base)) {
    TraceWrite(id, "\n(%x)キャッシュディレクトリ(%s)の変更に失敗しました。\n", id, CacheBaseDir.get().c_str());
    TraceWrite(id, "\nその理由は\n%s\n", std::strerror(errno));
    return;
  }
  // A file name is cut short at a NUL byte, so "..<NUL>" would pass as a name and climb out.
  if (url.find('\0') != std::string_view::npos) return;
  std::string dir = base, last;
  size_t i = 0;
  bool any = false;
  for (size_t j; (j = url.find('/', i)) != std::string_view::npos; i = j + 1) {
    any = true;
    std::string seg(url.substr(i, j - i));
    if (seg.empty()) continue;
    if (is_dot_name(seg)) return;
    if (CGICacheMode == 0 && seg.find('?') != std::string::npos) return;
    ConvName(seg);
    std::string next = dir + "/" + seg;
    // Most directories exist already; only a missing one is made.
    if (!is_dir(next)) {
      if (::mkdir(next.c_str(), 0777) != 0 && errno != EEXIST)
        TraceWrite(id, "(%x)CacheDir_ディレクトリ(%s ; %x)の作成に失敗しました。\n", id, seg.c_str(), errno);
      if (!is_dir(next)) {
        TraceWrite(id, "\n(%x)CacheDir_キャッシュをスキップします。\n", id);
        return;
      }
    }
    dir = std::move(next);
    last = std::move(seg);
  }
  if (!any) return;
  std::string name(url.substr(i));
  if (name.empty()) {
    if (last.empty()) return;
    name = last + ".html";  // a directory URL is stored under its last directory's name
  } else {
    if (name.compare(0, 6, "counte") == 0) return;  // access counters are never cached
    if (CGICacheMode == 0 && name.find('?') != std::string::npos) return;
    if (is_dot_name(name)) return;
    ConvName(name);
  }
  cs.cachesw = 1;
  cs.cachedir = std::move(dir);
  cs.cachefilename = std::move(name);
}
