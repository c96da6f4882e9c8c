// Writing a reply into the cache: the decision on the first block, the temporary file next to
// the cache file, and its rename into place when the server has closed.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "cache.h"
#include "format.h"
#include "../console/trace.h"
#include "../engine/engine.h"

namespace {

// Cuts the carried-over first part of a resumed transfer to the body bytes that the resume
// asks for, so that the 206 reply continues it exactly. False when it cannot be joined there.
bool join(unsigned id, CacheState& cs, const commmgtWK& wk) {
  const KeptFile& k = cs.carried;
  long long n = wk.ResumeOffset;
  long long cut = k.head_bytes + n;
  FilePtr f;
  struct stat st;
  // In normal mode a cut may not fall before the head of the reply stored last.
  bool ok = !k.path.empty() && n >= 0 && k.sitecopy == cs.sitecopy && n >= k.seg_body &&
            (f = OpenFile(cs.tempname, "r+b")) && fstat(fileno(f.get()), &st) == 0 && st.st_size >= cut &&
            ftruncate(fileno(f.get()), cut) == 0 && std::fseek(f.get(), 0, SEEK_END) == 0;
  if (!ok) {
    TraceWrite(id, "\n(%x)CacheDataWrite_%sは再開位置%lldにつなげられません。\n", id, cs.cachefilename.c_str(), n);
    return false;
  }
  cs.temp = std::move(f);
  cs.head_bytes = k.head_bytes;
  cs.seg_body = cs.sitecopy ? 0 : n;
  return true;
}

// Small pieces: every client thread runs this, and its stack stays small.
constexpr size_t kCompareChunk = 4096;

// True when the cached copy holds `p` at the offset reached so far.
bool same_as_cached(const CacheState& cs, const char* p, size_t n) {
  char buf[kCompareChunk];
  for (size_t at = 0; at < n;) {
    size_t want = std::min(n - at, sizeof buf);
    if (::pread(cs.same_fd, buf, want, cs.same_bytes + static_cast<long long>(at)) != static_cast<ssize_t>(want) ||
        std::memcmp(buf, p + at, want) != 0)
      return false;
    at += want;
  }
  return true;
}

// Begins the temporary file with the bytes that matched the cached copy, and stops comparing.
// False when it cannot be written (caching of this reply then ends).
bool diverge(unsigned id, CacheState& cs) {
  int old = cs.same_fd;
  cs.same_fd = -1;
  cs.temp = OpenFile(cs.tempname, "wb");
  bool ok = static_cast<bool>(cs.temp);
  char buf[kCompareChunk];
  for (long long at = 0; ok && at < cs.same_bytes;) {
    size_t want = static_cast<size_t>(std::min<long long>(sizeof buf, cs.same_bytes - at));
    ssize_t n = ::pread(old, buf, want, at);
    ok = n > 0 && std::fwrite(buf, 1, static_cast<size_t>(n), cs.temp.get()) == static_cast<size_t>(n);
    at += n > 0 ? n : 0;
  }
  ::close(old);
  if (!ok) {
    TraceWrite(id, "\n(%x)CacheDataWrite_%sに書き込めませんでした。\n", id, cs.tempname.c_str());
    cs.cachesw = 0;
  }
  return ok;
}

}  // namespace

CacheState::~CacheState() {
  if (same_fd >= 0) ::close(same_fd);
}

std::string TempName(const CacheState& cs, int server_sock) {
  return Format("%s/%s.%x.tvn", cs.cachedir.c_str(), cs.cachefilename.c_str(), static_cast<unsigned>(server_sock));
}

void CacheDataCheck(unsigned id, const char* block, size_t len, int counter, CacheState& cs, commmgtWK& wk) {
  if (counter != 1) return;
  cs.cachesw = 0;
  if (wk.flag2 == 1) wk.flag3 = 1;
  if (len >= 12 && std::memcmp(block, "HTTP", 4) == 0) {
    std::string_view code(block + 9, 3);
    if (code == "200" || code == "301" || code == "302") {
      cs.cachesw = 1;
    } else if (code == "206" && wk.flag2 == 1) {
      cs.cachesw = 1;
      wk.flag3 = 0;
    }
  }
  TraceWrite(id, "\n(%x)CacheDataCheckを出ました。*cachesw=%x\n", id, cs.cachesw);
}

void CacheDataEdit(unsigned id, const CacheState& cs) {
  size_t at = cs.cachefilename.find_last_of(".?");
  if (at != std::string::npos) TraceWrite(id, "CacheDataEdit_Extensiontype=%s\n", cs.cachefilename.c_str() + at);
}

bool OpenTemp(unsigned id, int server_sock, CacheState& cs, const commmgtWK& wk, const char** mode) {
  cs.tempname = TempName(cs, server_sock);
  cs.head = HeadScan{};
  // Only a 206 answer to a resume continues the carried-over part; any other reply starts afresh.
  bool resumed = wk.flag2 == 1 && wk.flag3 == 0;
  *mode = resumed ? "ab" : "wb";
  if (!resumed) {
    cs.head_bytes = cs.seg_body = 0;
    cs.same_bytes = 0;
    // A robot's transfer goes to its file at once: a resume may need it.
    if (wk.flag1 == 0) {
      cs.same_fd = ::open((cs.cachedir + "/" + cs.cachefilename).c_str(), O_RDONLY | O_CLOEXEC);
      struct stat st;
      if (cs.same_fd >= 0 && (fstat(cs.same_fd, &st) != 0 || !S_ISREG(st.st_mode))) {
        ::close(cs.same_fd);
        cs.same_fd = -1;
      }
      if (cs.same_fd >= 0) {
        cs.opened = true;
        return true;
      }
    }
    cs.temp = OpenFile(cs.tempname, "wb");
  }
  if (resumed ? !join(id, cs, wk) : !cs.temp) {
    cs.cachesw = 0;
    return false;
  }
  cs.opened = true;
  return true;
}

bool WriteTemp(unsigned id, CacheState& cs, const char* p, size_t n) {
  if (n == 0) return true;
  if (cs.same_fd >= 0) {
    if (same_as_cached(cs, p, n)) {
      cs.same_bytes += static_cast<long long>(n);
      return true;
    }
    if (!diverge(id, cs)) return false;
  }
  if (cs.temp && std::fwrite(p, 1, n, cs.temp.get()) == n) return true;
  TraceWrite(id, "\n(%x)CacheDataWrite_%sに書き込めませんでした。\n", id, cs.tempname.c_str());
  cs.cachesw = 0;
  return false;
}

void CacheDataWrite(unsigned id, int server_sock, const char* block, size_t len, int counter, CacheState& cs,
                    commmgtWK& wk) {
  if (cs.sitecopy == 1) {
    SiteCopyCreation(id, server_sock, block, len, counter, cs, wk);
    return;
  }
  const char* mode;
  if (counter == 1 && !OpenTemp(id, server_sock, cs, wk, &mode)) {
    if (Tracing()) std::printf("(%x)%s can not create", id, cs.cachefilename.c_str());
    return;
  }
  cs.head_bytes += static_cast<long long>(cs.head.Feed(block, len));
  WriteTemp(id, cs, block, len);
}

void CacheFileRename(unsigned id, CacheState& cs) {
  std::string final_name = cs.cachedir + "/" + cs.cachefilename;
  // rename() replaces an older copy in one step, so the page is never missing meanwhile.
  if (std::rename(cs.tempname.c_str(), final_name.c_str()) != 0) {
    TraceWrite(id, "\n(%x)CacheFileRename_一時ファイル%sを%sに変更できませんでした。\n", id, cs.tempname.c_str(),
               cs.cachefilename.c_str());
    std::remove(cs.tempname.c_str());
    return;
  }
  TraceWrite(id, "\n(%x)CacheFileRename_一時ファイル%sを正しいファイル名%sに変更しました。\n", id,
             cs.tempname.c_str() + cs.cachedir.size() + 1, cs.cachefilename.c_str());
}

KeptFile CacheTransferEnd(unsigned id, CacheState& cs, TransferEnd how, bool robot) {
  KeptFile kept;
  bool ok = true;
  if (cs.temp) {
    ok = std::fflush(cs.temp.get()) == 0 && !std::ferror(cs.temp.get());
    ok = std::fclose(cs.temp.release()) == 0 && ok;
    if (!ok) TraceWrite(id, "\n(%x)CacheDataWrite_%sに書き込めませんでした。\n", id, cs.tempname.c_str());
  }
  if (cs.cachesw == 1 && ok) {
    if (how == TransferEnd::ServerClosed && cs.opened) {
      if (cs.same_fd >= 0) {
        struct stat st;
        if (fstat(cs.same_fd, &st) == 0 && st.st_size == cs.same_bytes) {
          ::futimens(cs.same_fd, nullptr);  // fetched again just now
          TraceWrite(id, "\n(%x)CacheFileRename_%sは変わっていません。\n", id, cs.cachefilename.c_str());
          return kept;
        }
        // The cached copy was longer: the new, shorter reply replaces it.
        if (!diverge(id, cs) || !(ok = std::fclose(cs.temp.release()) == 0)) {
          std::remove(cs.tempname.c_str());
          return kept;
        }
      }
      CacheFileRename(id, cs);
      return kept;
    }
    // A broken robot transfer keeps what it has for the resume, when a resume can continue it.
    if (robot && how != TransferEnd::ServerClosed) {
      if (cs.opened && cs.head.done) return KeptFile{cs.tempname, cs.head_bytes, cs.seg_body, cs.sitecopy};
      if (!cs.opened && !cs.carried.path.empty()) return cs.carried;
    }
  }
  // Anything else is not a whole reply: the older copy stays.
  if (!cs.tempname.empty() && std::remove(cs.tempname.c_str()) == 0)
    TraceWrite(id, "\n(%x)CacheFileRename_一時ファイル%sを削除しました。\n", id, cs.tempname.c_str());
  return kept;
}
