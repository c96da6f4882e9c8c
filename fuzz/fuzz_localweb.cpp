// The local web server's URL-to-file mapping over arbitrary URLs. The served root holds pages
// and symbolic links leading out of it; beside it lie secret files and folders. Whatever the URL,
// nothing opened through the mapping, and nothing the server sends, comes from outside the root.
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "fuzz_dir.h"
#include "textfile.h"
#include "console/settings.h"
#include "engine/engine.h"
#include "localweb/httpserver.h"
#include "localweb/rootfile.h"

namespace {

// In every secret file; the server turns "<" and ">" of a URL it shows into full-width forms, so
// only a secret's content can bring this text into a reply.
constexpr const char* kSecret = "<SECRET>";

void check(bool ok) {
  if (!ok) std::abort();
}

struct Tree {
  std::string root, real_root;
  std::set<std::pair<dev_t, ino_t>> outside;  // the secret files and folders
};

void put(const std::string& path, const char* text) {
  FilePtr f = OpenFile(path, "wb");
  check(f != nullptr);
  std::fputs(text, f.get());
}

void link(const std::string& target, const std::string& at) { check(::symlink(target.c_str(), at.c_str()) == 0); }

const Tree& tree() {
  static const FuzzDir d("fuzz_localweb");
  static const Tree t = [] {
    std::string top = d.path;
    Tree r;
    r.root = top + "/root";
    for (const char* d : {"/root", "/root/host", "/root/host/sub", "/outside", "/rootx"})
      check(::mkdir((top + d).c_str(), 0755) == 0);
    put(r.root + "/index.html", "<HTML>inside</HTML>");
    put(r.root + "/host/host.html", "inside page");
    put(r.root + "/host/a.txt", "inside text");
    put(r.root + "/host/sub/index.html", "inside index");
    put(top + "/secret.txt", kSecret);
    put(top + "/outside/outside.html", kSecret);
    put(top + "/outside/index.html", kSecret);
    put(top + "/outside/<SECRET>.txt", kSecret);
    put(top + "/rootx/index.html", kSecret);
    link(top + "/secret.txt", r.root + "/abs_link");
    link("../../secret.txt", r.root + "/host/rel_out");
    link(top + "/outside", r.root + "/dir_out");
    link("../outside", r.root + "/rel_dir_out");
    link("../rootx/index.html", r.root + "/host/sub/sibling");
    link("..", r.root + "/host/up");  // stays inside
    link("/", r.root + "/slash");
    for (const char* s : {"", "/secret.txt", "/outside", "/outside/outside.html", "/outside/index.html",
                          "/outside/<SECRET>.txt", "/rootx", "/rootx/index.html"}) {
      struct stat st;
      check(::stat((top + s).c_str(), &st) == 0);
      r.outside.insert({st.st_dev, st.st_ino});
    }
    char real[PATH_MAX];
    check(realpath(r.root.c_str(), real) != nullptr);
    r.real_root = real;
    // The mapping must open what is inside, or the checks below would hold for nothing.
    check(OpenBeneath(r.root, "/host/up/host/a.txt", O_RDONLY).valid());
    SetDefaultSettings(top);
    CacheBaseDir.set(r.root);
    return r;
  }();
  return t;
}

// An opened descriptor names the root or something below it, and none of the secrets.
void check_inside(const Tree& t, const UniqueFd& fd) {
  if (!fd.valid()) return;
  struct stat st;
  check(::fstat(fd.get(), &st) == 0);
  check(!t.outside.count({st.st_dev, st.st_ino}));
  char path[PATH_MAX];
  ssize_t n = ::readlink(("/proc/self/fd/" + std::to_string(fd.get())).c_str(), path, sizeof path - 1);
  check(n > 0);
  std::string_view p(path, static_cast<size_t>(n));
  check(p == t.real_root || (p.starts_with(t.real_root) && p[t.real_root.size()] == '/'));
}

// The whole server over a socket pair: what it sends never holds a secret.
void check_served(const std::string& url) {
  int sv[2];
  check(::socketpair(AF_UNIX, SOCK_STREAM, 0, sv) == 0);
  ::shutdown(sv[1], SHUT_WR);  // the request has been read
  std::string reply;
  std::thread reader([&] {
    char buf[4096];
    for (ssize_t n; (n = ::recv(sv[1], buf, sizeof buf, 0)) > 0;) reply.append(buf, static_cast<size_t>(n));
  });
  commmgtWK wk;
  wk.ClientSock = sv[0];
  int r = HTTPServerMain(0, wk, "localhost", "localhost" + url);
  if (!wk.end_flag) ::close(sv[0]);
  reader.join();
  ::close(sv[1]);
  check(r == 0 || r == 1);
  check(reply.starts_with("HTTP/1."));
  check(reply.find(kSecret) == std::string::npos);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  const Tree& t = tree();
  const std::string url(reinterpret_cast<const char*>(data), size);

  // Opening below the root, whatever the path.
  for (int flags : {O_RDONLY, O_RDONLY | O_DIRECTORY, O_PATH}) check_inside(t, OpenBeneath(t.root, url, flags));
  if (RegularFileBeneath(t.root, url)) {
    UniqueFd fd = OpenBeneath(t.root, url, O_RDONLY);
    check(fd.valid());
    check_inside(t, fd);
  }

  // The file chosen for a URL: the URL itself, or its directory's page or index below it.
  std::string mapped = url, file;
  HTTPDeciedFile(0, file, mapped, t.root);
  check(file == t.root + mapped);
  if (mapped != url) {
    check(mapped.starts_with(url) && url.ends_with("/"));
    std::string_view added = std::string_view(mapped).substr(url.size());
    check(added.ends_with(".html") && added.find('/') == std::string_view::npos);
  }
  check_inside(t, OpenBeneath(t.root, mapped, O_RDONLY));

  check_served(url);
  return 0;
}
