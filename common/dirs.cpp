/*
 * Creates configured directories level by level under the drive mapping of paths.h, reporting each
 * step to the dir_trace sink. CreateNewDir walks the path one segment at a time: ConvName rewrites
 * unsafe bytes through kRepl, ResolvePath reuses an existing directory whatever its case, and
 * CanEnterDir decides whether the walk goes on. CheckSpecifiedDir calls CreateNewDir only when the
 * configured path cannot be entered.
 */
#include "dirs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "format.h"
#include "paths.h"

DirTraceFn dir_trace = nullptr;

namespace {

__attribute__((format(printf, 2, 3))) void trace(unsigned id, const char* fmt, ...) {
  // With no sink set, the message is not even formatted.
  if (!dir_trace) return;
  va_list ap;
  va_start(ap, fmt);
  std::string s = VFormat(fmt, ap);
  va_end(ap);
  dir_trace(id, s.c_str());
}

struct Repl {
  char c;
  char sjis[3];
};

// Full-width replacements (Shift-JIS bytes).
constexpr Repl kRepl[] = {
    {'\\', "\x81\x8F"}, /* ￥ */ {'/', "\x81\x5E"}, /* ／ */ {':', "\x81\x46"}, /* ： */
    {',', "\x81\x43"},  /* ， */ {';', "\x81\x47"}, /* ； */ {'*', "\x81\x96"}, /* ＊ */
    {'?', "\x81\x48"},  /* ？ */ {'"', "\x81\x68"}, /* ” */ {'<', "\x81\x83"}, /* ＜ */
    {'>', "\x81\x84"},  /* ＞ */ {'|', "\x81\x62"}, /* ｜ */
};

std::string cwd() {
  char buf[4096];
  return getcwd(buf, sizeof buf) ? std::string(buf) : std::string(".");
}

}  // namespace

void ConvName(std::string& name, ConvSet set, std::string* original) {
  // Robot starts three entries in, so "\\", "/" and ":" stay unchanged.
  const Repl* first = set == ConvSet::Proxy ? kRepl : kRepl + 3;
  const Repl* last = kRepl + sizeof kRepl / sizeof kRepl[0];
  std::string out;
  out.reserve(name.size() + 8);
  bool changed = false;
  for (char c : name) {
    const Repl* r = first;
    while (r != last && r->c != c) ++r;
    if (r != last) {
      out.append(r->sjis, 2);
      changed = true;
    } else {
      out += c;
    }
  }
  if (out.size() > 25599) out.resize(25599);
  if (changed && original) *original = name;
  name.swap(out);
}

bool CanEnterDir(const std::string& path) {
  std::string p = ResolvePath(path);
  struct stat st;
  return !p.empty() && stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && access(p.c_str(), X_OK) == 0;
}

void CreateNewDir(unsigned id, std::string& path, ConvSet set) {
  std::string p = SlashPath(path);
  std::string cur;  // the directory "entered" so far
  size_t i = 0;
  // Drive form. DriveRoot and the drive folder are made first; their mkdir results are ignored
  // because CanEnterDir decides.
  if (p.size() >= 3 && p[1] == ':' && p[2] == '/') {
    std::string drive = p.substr(0, 3);
    std::string root = MapPath(drive);
    ::mkdir(DriveRoot().c_str(), 0777);
    ::mkdir(root.c_str(), 0777);
    if (CanEnterDir(root)) {
      trace(id, "ドライブ(%s)に変更しました。\n", drive.c_str());
      // Trailing slashes of the mapped root are dropped so that cur + "/" + seg has exactly one
      // separator.
      cur = root;
      while (cur.size() > 1 && cur.back() == '/') cur.pop_back();
    } else {
      trace(id, "\n(%x)CreateNewDir_ドライブ(%s)の変更に失敗しました。\n", id, drive.c_str());
      trace(id, "\nCreateNewDir_ドライブの変更に失敗しました。その理由は\n%s\n", std::strerror(errno));
      // If the drive folder cannot be entered, the walk continues from the working directory
      // instead.
      cur = cwd();
    }
    i = 3;
  } else if (!p.empty() && p[0] == '/') {
    cur = "";
    i = 1;
  } else {
    cur = cwd();
  }
  while (i < p.size()) {
    size_t j = p.find('/', i);
    if (j == std::string::npos) j = p.size();
    std::string seg = p.substr(i, j - i);
    // An empty segment from "//" ends the walk, so "a/b:c//d" stops after "b:c".
    if (seg.empty()) break;
    ConvName(seg, set);
    // An existing entry is matched whatever its case; a new one is made as given.
    std::string next = ResolvePath(cur + "/" + seg);
    // mkdir also fails for a directory that already exists; that is only traced, and CanEnterDir
    // below decides whether to go on.
    if (::mkdir(next.c_str(), 0777) == 0) {
      trace(id, "(%x)CreateNewDir_ディレクトリ(%s)を作成しました。\n", id, seg.c_str());
    } else {
      trace(id, "(%x)CreateNewDir_ディレクトリ(%s ; %x)の作成に失敗しました。\n", id, seg.c_str(), errno);
    }
    if (!CanEnterDir(next)) {
      trace(id, "(%x)CreateNewDir_ディレクトリ(%s ;%x)の変更に失敗しました。\n", id, seg.c_str(), errno);
      trace(id, "CreateNewDir_ディレクトリの変更に失敗しましたその理由は\n%s\n", std::strerror(errno));
      trace(id, "\n(%x)CreateNewDir_キャッシュをスキップします。\n", id);
      // On failure, path reports the deepest directory entered, not the requested one.
      break;
    }
    trace(id, "(%x)CreateNewDir_ディレクトリ(%s ;%x)を変更しました。\n", id, seg.c_str(), 0u);
    cur = next;
    i = j + 1;
  }
  // Drive paths come back as "x:/...", for example "c:\\data\\cache\\" ends as "c:/data/cache",
  // without its final separator.
  path = UnmapPath(cur.empty() ? "/" : cur);
}

bool CheckSpecifiedDir(unsigned id, std::string& path, const char* label, std::string* notice, ConvSet set) {
  if (CanEnterDir(path)) return false;
  trace(id, "\n(%x)CheckSpecifiedDir_%s(%s)の変更に失敗しました。\n", id, label, path.c_str());
  std::string buf = Format("%s(%s)が見つかりません、%sを作成します。", label, path.c_str(), label);
  trace(id, "%s\n", buf.c_str());
  if (notice) *notice = buf;
  // This is recorded before the call because CreateNewDir drops the final separator: "e:/logs/"
  // comes back as "e:/logs" and then gets its "/" again.
  bool slash = !path.empty() && (path.back() == '/' || path.back() == '\\');
  CreateNewDir(id, path, set);
  if (slash && path.back() != '/') path += '/';
  // The result is true even when CreateNewDir stopped before the last level.
  return true;
}
