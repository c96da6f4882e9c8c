/*
 * Keeps PICS ratings in the directory tree of the response cache. RatingDirs maps a URL to nested
 * directory names. A directory's own rating is one record in its d.rtv, and page ratings are
 * records appended to f.rtv in the page's directory. pics_cache_check walks down from the base,
 * reading each d.rtv in turn. pics_cache_write creates the directories and then writes either
 * d.rtv or, through pics_cache_write_fl, a new f.rtv. The new f.rtv is assembled in ft.rtv and
 * renamed over the old one. Writes are serialised by one mutex, while reads take no lock.
 */
#include "rating_cache.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "dirs.h"
#include "paths.h"
#include "textfile.h"
#include "../console/trace.h"

namespace {

// Serialises the rewriting of rating files (f.rtv goes through the one temporary ft.rtv).
std::mutex rating_files;

// 1 mark + 3 padding + 4 length + 4 count + 1 generic + 11 category + 4 value1 + 4 value2 + 4 sum
// = 36.
constexpr size_t kHead = 36;  // record bytes before the name

// Appends `v` little-endian, lowest byte first.
void put32(std::string& s, uint32_t v) {
  for (int i = 0; i < 4; ++i) s += static_cast<char>(v >> (8 * i) & 0xFF);
}

// Reads four little-endian bytes at `at`. The caller must ensure at + 4 does not exceed the size.
uint32_t get32(std::string_view s, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(s[at + i]);
  return v;
}

bool is_dir(const std::string& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// `ok` is false when the file cannot be opened or a read error occurs. The bytes read so far are
// still returned.
std::string read_all(const std::string& path, bool& ok) {
  std::string s;
  FilePtr f = OpenFile(path, "rb");
  ok = f != nullptr;
  if (!f) return s;
  char buf[8192];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f.get())) > 0) s.append(buf, n);
  if (std::ferror(f.get())) ok = false;
  return s;
}

// The fclose result counts, so a failed flush is reported. `release` hands the handle over so
// FilePtr does not close it a second time.
bool write_all(const std::string& path, const std::string& data) {
  FilePtr f = OpenFile(path, "wb");
  if (!f) return false;
  bool ok = std::fwrite(data.data(), 1, data.size(), f.get()) == data.size();
  return std::fclose(f.release()) == 0 && ok;
}

// The cache base directory as an absolute path; empty (traced) when it cannot be entered.
std::string base_dir(unsigned id, const std::string& base, const char* who) {
  std::string p = ResolvePath(base);
  if (is_dir(p)) return p;
  TraceWrite(id, "\n(%x)%s_キャッシュディレクトリ(%s)の変更に失敗しました。\n", id, who, base.c_str());
  return "";
}

}  // namespace

// Only segments followed by '/' are taken, so the page name after the last '/' never becomes a
// directory. "host/dir/" gives {"host", "dir"} and "host//a/b.html" stops at the empty segment
// with {"host"}.
std::vector<std::string> RatingDirs(std::string_view url, bool& whole) {
  std::vector<std::string> dirs;
  whole = true;
  for (size_t i = 0;;) {
    size_t j = url.find('/', i);
    if (j == std::string_view::npos) break;
    std::string seg(url.substr(i, j - i));
    // "?" is checked in the raw segment, which also catches a query holding '/', such as
    // "host/p.html?x=/y".
    if (seg.empty() || seg == "." || seg == ".." || seg.find('?') != std::string::npos) {
      whole = false;
      break;
    }
    // ConvName runs only after the checks, so they see the segment as it was in the URL.
    ConvName(seg);
    dirs.push_back(seg);
    i = j + 1;
  }
  return dirs;
}

std::string RateRecord(const rate& r, char mark, std::string_view name) {
  std::string s;
  s += mark;
  s.append(3, '\0');
  // The length covers the head, the name and the three zero bytes. Name "d" gives 40 and
  // "h/p.html" gives 47.
  put32(s, static_cast<uint32_t>(kHead + name.size() + 3));
  put32(s, static_cast<uint32_t>(r.count));
  s += r.generic;
  s.append(r.category, sizeof r.category);
  put32(s, r.value1);
  put32(s, r.value2);
  put32(s, static_cast<uint32_t>(r.sum));
  s.append(name);
  s.append(3, '\0');
  return s;
}

bool ParseRateRecord(std::string_view b, rate& r, std::string& name) {
  // A record needs at least 40 bytes: the head plus a one-byte name and three zeros. Bytes past
  // `len` are ignored, so the record may sit at the start of a larger buffer.
  if (b.size() < kHead + 4) return false;
  uint32_t len = get32(b, 4);
  if (len < kHead + 4 || len > b.size()) return false;
  r.mark = b[0];
  r.length = static_cast<int32_t>(len);
  r.count = static_cast<int32_t>(get32(b, 8));
  r.generic = b[12];
  std::memcpy(r.category, b.data() + 13, sizeof r.category);
  // Forces the category to end in a zero byte whatever the file held.
  r.category[sizeof r.category - 1] = '\0';
  r.value1 = get32(b, 24);
  r.value2 = get32(b, 28);
  r.sum = static_cast<int32_t>(get32(b, 32));
  // The name excludes the three trailing zero bytes counted in `len`.
  name.assign(b.substr(kHead, len - kHead - 3));
  return true;
}

// `r` carries the limits in and, after any d.rtv is read, the values of the deepest such file out.
int pics_cache_check(unsigned id, std::string_view url, rate& r, const std::string& base, int FilteringMethod) {
  if (FilteringMethod == 1) return 0;
  int limit[kSlots];
  UnpackSlots(r, limit);
  std::string dir = base_dir(id, base, "pics_cache_check");
  if (dir.empty()) return 0;
  bool whole;
  int result = 0;
  // The walk goes from the shallowest directory down. A missing directory ends it, and a directory
  // without a readable d.rtv is skipped. Each d.rtv found sets the result afresh, so a deeper pass
  // overrides a shallower refusal. With limit 2, "h/dir" rated 3 and "h/dir/sub" rated 1 give 1
  // for "h/dir/sub/x.html".
  for (const std::string& seg : RatingDirs(url, whole)) {
    dir += "/" + seg;
    if (!is_dir(dir)) {
      TraceWrite(id, "\n(%x)pics_cache_check_キャッシュをスキップします。\n", id);
      break;
    }
    bool ok;
    std::string bytes = read_all(dir + "/d.rtv", ok);
    rate found;
    std::string name;
    // Only the first 25600 bytes are parsed. A read failure or an unparsable record counts as no
    // rating.
    if (!ok || !ParseRateRecord(std::string_view(bytes).substr(0, 25600), found, name)) continue;  // absent
    result = 1;
    r.value1 = found.value1;
    r.value2 = found.value2;
    r.sum = found.sum;
    int old[kSlots];
    UnpackSlots(found, old);
    for (int i = 0; i < kSlots; ++i) {
      TraceWrite(id, "pics_cache_check_i=%d:旧レイティング値は(oldratevalue[i]=%x)limitvalue[i]=%xです。\n", i, old[i],
                 limit[i]);
      // All eight slots are compared, and the limit slots 5 to 7 are 0.
      if (old[i] > limit[i]) {
        // Returning here ends the walk, so no deeper d.rtv can undo a generic refusal.
        if (found.generic == 'y') return 2;  // a generic rating covers everything below it
        result = 2;
        break;
      }
    }
  }
  return result;
}

int pics_cache_write(unsigned id, std::string_view url, const rate& r, const std::string& base) {
  // Held across directory creation and both file writes, so two writers never share ft.rtv.
  std::lock_guard<std::mutex> g(rating_files);
  std::string dir = base_dir(id, base, "pics_cache_write");
  if (dir.empty()) return 0;
  bool whole;
  std::vector<std::string> dirs = RatingDirs(url, whole);
  // For example, "h//x/a.html" or "h/q?x/a.html" creates no directory at all.
  if (!whole || dirs.empty()) return 0;  // a walk ended early writes nothing
  for (const std::string& seg : dirs) {
    dir += "/" + seg;
    ::mkdir(dir.c_str(), 0777);
    if (!is_dir(dir)) {
      TraceWrite(id, "\n(%x)pics_cache_write_キャッシュをスキップします。\n", id);
      return 0;
    }
  }
  // `dirs` is non-empty, so `url` holds a '/' and is not empty.
  if (url.back() == '/') {
    if (!write_all(dir + "/d.rtv", RateRecord(r, 'F', "d")))
      TraceWrite(id, "\n(%x)pics_cache_write_d.rtvを書けませんでした。\n", id);
    return 0;
  }
  std::string_view last = url.substr(url.rfind('/') + 1);
  // A page whose name starts with "counte", such as "counter.html", is not recorded.
  if (last.substr(0, 6) == "counte") return 0;
  pics_cache_write_fl(id, dir, url, r);
  return 0;
}

// With no f.rtv, the record is written directly, and a failed write removes the partial file.
int pics_cache_write_fl(unsigned id, const std::string& dir, std::string_view url, const rate& r) {
  const std::string f = dir + "/f.rtv", ft = dir + "/ft.rtv";
  std::string record = RateRecord(r, 'F', url);
  struct stat st;
  if (::stat(f.c_str(), &st) != 0) {
    if (write_all(f, record)) return 0;
    TraceWrite(id, "ファイル用PICSラベルデータ格納ファイル%sを作成できませんでした。", "f.rtv");
    std::remove(f.c_str());
    return 1;
  }
  bool ok;
  std::string old = read_all(f, ok);
  std::string out;
  // Copies every record into `out`, marking each live 'F' record as ' '. If the URL is already
  // present, it returns with nothing changed, so the first rating stored for a URL is kept.
  for (size_t at = 0; ok && at < old.size();) {
    rate rec;
    std::string name;
    if (!ParseRateRecord(std::string_view(old).substr(at), rec, name)) {
      ok = false;
      break;
    }
    if (name == url) {
      TraceWrite(id, "(%x)pics_cache_write_fl既に存在しています。: %.*s \n", id, static_cast<int>(url.size()), url.data());
      return 0;
    }
    // ParseRateRecord checked that rec.length fits in what remains, so this copy and the step of
    // `at` stay inside `old`.
    std::string bytes = old.substr(at, static_cast<size_t>(rec.length));
    if (bytes[0] == 'F') bytes[0] = ' ';  // superseded by the record appended below
    out += bytes;
    at += static_cast<size_t>(rec.length);
  }
  if (!ok) {  // an unreadable history is left as it is rather than lost
    TraceWrite(id, "ファイル用PICSラベルデータ格納ファイル%sを作成できませんでした。", "f.rtv");
    return 1;
  }
  out += record;
  // The new history goes to ft.rtv first and is renamed over f.rtv, so a failed write leaves the
  // old f.rtv in place.
  if (!write_all(ft, out) || std::rename(ft.c_str(), f.c_str()) != 0) {
    TraceWrite(id, "ファイル用PICSラベルデータ格納一時ファイル%sを作成できませんでした。", "f.rtv");
    std::remove(ft.c_str());
    return 1;
  }
  return 0;
}
