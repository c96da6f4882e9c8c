// The block-list loader and matcher over arbitrary files. The input is split at NUL bytes into
// the main file "bl.txt", the files "a.txt" and "b.txt" it may include, and last the URL keys to
// match (one a line). The loaded list must answer each URL as a plain walk of the list does, built
// here line by line from the same files.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "chain.h"
#include "fuzz_dir.h"
#include "paths.h"
#include "sjis.h"
#include "textfile.h"
#include "console/settings.h"
#include "control/blocklist.h"

namespace {

const char* const kFiles[] = {"bl.txt", "a.txt", "b.txt"};

const std::string& dir() {
  static const FuzzDir d("fuzz_blocklist");
  return d.path;
}

// Upper case of ASCII letters, never the second byte of a double-byte character.
std::string folded(std::string_view s) {
  std::string r(s);
  for (size_t i = 0; i < r.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(r[i]);
    if (sjis_is_lead(c)) ++i;
    else if (c >= 'a' && c <= 'z') r[i] = static_cast<char>(c - 32);
  }
  return r;
}

// Every "*"-separated piece of the pattern found in the subject, in order, anywhere.
bool pieces_match(std::string_view pattern, std::string_view subject) {
  const std::string p = folded(pattern), s = folded(subject);
  size_t at = 0, i = 0;
  while (i <= p.size()) {
    size_t j = std::min(p.find('*', i), p.size());
    if (j > i) {
      size_t f = s.find(p.substr(i, j - i), at);
      if (f == std::string::npos) return false;
      at = f + (j - i);
    }
    i = j + 1;
  }
  return true;
}

// The walk: the first element whose host and path conditions hold gives its flag.
int walk(const ListMgt& list, std::string_view url) {
  size_t slash = url.find('/');
  std::string_view host = url.substr(0, slash), path = slash == std::string_view::npos ? "" : url.substr(slash);
  for (const chain* e = list.start_pointer; e; e = e->next) {
    std::string_view p = e->URI;
    size_t ps = p.find('/');
    if (ps != 0 && !pieces_match(p.substr(0, ps), host)) continue;
    if (ps == std::string_view::npos) return e->flag1;
    if (!path.empty() && pieces_match(p.substr(ps), path)) return e->flag1;
  }
  return 10;
}

// The list a plain reading of the files gives: include lines of the main file queue further
// files (read after it, each once), comments and blank lines are skipped, other lines are stored
// once per pattern. A missing file is skipped; a read error ends the reading with 1.
int reference_load(const std::string& main, ListMgt& list) {
  ListMgt queue;
  std::string name = main;
  int rc = 0;
  for (bool main_file = true;; main_file = false) {
    std::string p = MapPath(name);
    if (FilePtr f = OpenFile(ResolvePath(p.empty() || p[0] == '/' ? p : StartDir + p), "r")) {
      LineReader r(f.get());
      std::string line;
      while (r.Next(line)) {
        std::string_view rest = line;
        rest.remove_prefix(std::min(rest.find_first_not_of(" \t"), rest.size()));
        if (rest.empty()) continue;
        if (rest.starts_with("#include")) {
          size_t lt = rest.find('<', 8), gt = lt == std::string_view::npos ? lt : rest.find('>', lt + 1);
          if (main_file && gt != std::string_view::npos && gt > lt + 1) {
            queue.URI = rest.substr(lt + 1, gt - lt - 1);
            if (!chain_same_check(queue)) chain_insert(queue);
          }
          continue;
        }
        if (rest[0] == '#' || line == "~") continue;
        list.URI = line;
        if (!chain_same_check(list)) chain_insert(list);
      }
      if (r.Error()) {
        rc = 1;
        break;
      }
    }
    if (!chain_pop(queue)) break;
    name = queue.URI;
  }
  chain_clear(queue);
  return rc;
}

// An include name that leaves the folder (or names a device) is no test of the list.
bool names_only_local_files(std::string_view main) {
  for (size_t lt = main.find('<'); lt != std::string_view::npos; lt = main.find('<', lt + 1)) {
    size_t end = main.find_first_of(">\n", lt + 1);
    std::string_view name = main.substr(lt + 1, end == std::string_view::npos ? end : end - lt - 1);
    if (name.find_first_of("/\\:") != std::string_view::npos || name == "." || name == "..") return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool once = [] {
    SetDefaultSettings(dir());
    return true;
  }();
  (void)once;
  std::string_view in(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> part;
  for (size_t i = 0;;) {
    size_t z = in.find('\0', i);
    part.push_back(in.substr(i, z == std::string_view::npos ? z : z - i));
    if (z == std::string_view::npos) break;
    i = z + 1;
  }
  if (!names_only_local_files(part[0])) return 0;
  // The last part holds the URLs, the ones before it (up to three) the files.
  std::string_view urls = part.size() > 1 ? part[std::min<size_t>(part.size(), 4) - 1] : "";
  const size_t files = part.size() > 1 ? std::min<size_t>(part.size() - 1, 3) : 1;
  for (size_t f = 0; f < 3; ++f) {
    std::string path = dir() + "/" + kFiles[f];
    ::unlink(path.c_str());
    if (f < files) {
      if (FilePtr fp = OpenFile(path, "wb")) std::fwrite(part[f].data(), 1, part[f].size(), fp.get());
    }
  }

  int rc = block_list_load(kFiles[0]);
  ListMgt ref;
  int ref_rc = reference_load(kFiles[0], ref);
  if (rc != ref_rc) std::abort();
  // Exceptions come first, each part in file order.
  bool block_seen = false;
  for (const chain* e = ref.start_pointer; e; e = e->next) {
    if (e->flag1 == 1 && block_seen) std::abort();
    block_seen |= e->flag1 == 0;
  }
  for (size_t i = 0; i <= urls.size();) {
    size_t nl = std::min(urls.find('\n', i), urls.size());
    std::string_view url = urls.substr(i, nl - i);
    int r = block_uri_check(url);
    if (r != 0 && r != 1 && r != 10) std::abort();
    if (r != walk(ref, url)) std::abort();
    i = nl + 1;
  }
  chain_clear(ref);
  block_list_free();
  if (block_uri_check("anything/at/all") != 10) std::abort();
  return 0;
}
