// The block list: loading with includes, the chain helpers and the matcher.
#include "blocklist.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "format.h"
#include "paths.h"
#include "sjis.h"
#include "textfile.h"
#include "ui.h"
#include "../console/settings.h"
#include "../console/trace.h"

namespace {

// One loaded list. It is never changed once in use: a reader keeps it alive while it matches,
// so loading or freeing on the window thread never frees an element under a client thread.
struct BlockList {
  ListMgt JunkListmgt;
  std::vector<const chain*> order;  // the elements in chain order
  // Each element is filed under one three-byte run of its host or path pattern that every URL
  // it matches contains (case folded); elements without such a run are always tried. The
  // candidates are tried in chain order, so the answer is the walk's answer.
  std::unordered_map<uint32_t, std::vector<uint32_t>> by_run;
  std::vector<uint32_t> always;

  BlockList() = default;
  BlockList(const BlockList&) = delete;
  BlockList& operator=(const BlockList&) = delete;
  ~BlockList() { free_chain(JunkListmgt.end_pointer); }
};

std::mutex list_mutex;  // guards the pointer, never held while matching
std::shared_ptr<const BlockList> list_in_use;

std::shared_ptr<const BlockList> current_list() {
  std::lock_guard<std::mutex> g(list_mutex);
  return list_in_use;
}

void use_list(std::shared_ptr<const BlockList> l) {
  std::shared_ptr<const BlockList> old;
  {
    std::lock_guard<std::mutex> g(list_mutex);
    old = std::move(list_in_use);
    list_in_use = std::move(l);
  }
  // `old` goes here, outside the lock, or later with its last reader.
}

// The pattern of a work text: without its leading "~".
std::string_view pattern_of(std::string_view t) { return t.starts_with('~') ? t.substr(1) : t; }

std::string upper(std::string_view s) {
  std::string r(s);
  sjis_upper(r.data(), r.size());
  return r;
}

int piece_check(std::string_view pattern, std::string_view subject) {
  const std::string p = upper(pattern), s = upper(subject);
  std::string_view pv = p, sv = s;
  size_t at = 0;
  for (size_t i = 0; i <= pv.size();) {
    size_t j = pv.find('*', i);
    if (j == std::string_view::npos) j = pv.size();
    if (j > i) {
      size_t found = sv.find(pv.substr(i, j - i), at);
      if (found == std::string_view::npos) return 0;
      at = found + (j - i);
    }
    i = j + 1;
  }
  return 1;
}

// A URL key splits at its first "/": host before, path from it (empty without one).
void split_url(std::string_view url, std::string_view& host, std::string_view& path) {
  size_t slash = url.find('/');
  host = url.substr(0, slash);
  path = slash == std::string_view::npos ? std::string_view() : url.substr(slash);
}

// A pattern starting with "/" has no host condition; otherwise the host is the text before its
// first "/" and a pattern without "/" has no path.
bool element_matches(const chain* e, std::string_view host, std::string_view path) {
  std::string_view p = e->URI;
  size_t slash = p.find('/');
  if (slash != 0) {
    if (!block_host_check(p.substr(0, slash), host)) return false;
    if (slash == std::string_view::npos) return true;
  }
  if (path.empty()) return false;
  return block_dir_check(p.substr(slash), path) == 1;
}

constexpr uint32_t run_key(int part, const char* r) {
  return (static_cast<uint32_t>(part) << 24) | (static_cast<uint32_t>(static_cast<unsigned char>(r[0])) << 16) |
         (static_cast<uint32_t>(static_cast<unsigned char>(r[1])) << 8) | static_cast<unsigned char>(r[2]);
}

// The three-byte runs of the pieces of one pattern part (0 host, 1 path), folded.
void pattern_runs(int part, std::string_view text, std::vector<uint32_t>& out) {
  const std::string f = upper(text);
  size_t i = 0;
  while (i <= f.size()) {
    size_t j = f.find('*', i);
    if (j == std::string::npos) j = f.size();
    for (size_t k = i; k + 3 <= j; ++k) out.push_back(run_key(part, f.data() + k));
    i = j + 1;
  }
}

void index_list(BlockList& l) {
  std::vector<std::vector<uint32_t>> runs(l.order.size());
  std::unordered_map<uint32_t, uint32_t> count;
  for (size_t i = 0; i < l.order.size(); ++i) {
    std::string_view p = l.order[i]->URI;
    size_t slash = p.find('/');
    if (slash != 0) pattern_runs(0, p.substr(0, slash), runs[i]);
    if (slash != std::string_view::npos) pattern_runs(1, p.substr(slash), runs[i]);
    std::sort(runs[i].begin(), runs[i].end());
    runs[i].erase(std::unique(runs[i].begin(), runs[i].end()), runs[i].end());
    for (uint32_t k : runs[i]) ++count[k];
  }
  for (size_t i = 0; i < runs.size(); ++i) {
    if (runs[i].empty()) {
      l.always.push_back(static_cast<uint32_t>(i));
      continue;
    }
    uint32_t rarest = *std::min_element(runs[i].begin(), runs[i].end(),
                                        [&](uint32_t a, uint32_t b) { return count[a] < count[b]; });
    l.by_run[rarest].push_back(static_cast<uint32_t>(i));
  }
}

void subject_candidates(const BlockList& l, int part, std::string_view text, std::vector<uint32_t>& out) {
  if (text.size() < 3) return;
  const std::string f = upper(text);
  for (size_t k = 0; k + 3 <= f.size(); ++k) {
    auto it = l.by_run.find(run_key(part, f.data() + k));
    if (it != l.by_run.end()) out.insert(out.end(), it->second.begin(), it->second.end());
  }
}

int match_list(const BlockList& l, std::string_view url) {
  std::string_view host, path;
  split_url(url, host, path);
  std::vector<uint32_t> cand(l.always);
  if (!l.by_run.empty()) {
    subject_candidates(l, 0, host, cand);
    subject_candidates(l, 1, path, cand);
    std::sort(cand.begin(), cand.end());
    cand.erase(std::unique(cand.begin(), cand.end()), cand.end());
  }
  for (uint32_t i : cand)
    if (element_matches(l.order[i], host, path)) return l.order[i]->flag1;
  return 10;
}

// Relative names are taken from the start-up directory.
std::string from_start_dir(const std::string& name) {
  std::string p = MapPath(name);
  return ResolvePath(p.empty() || p[0] == '/' ? p : StartDir + p);
}

// The patterns stored so far: the duplicate check of chain_same_check without a walk of the
// whole chain for every line, which long lists could not afford.
using Stored = std::unordered_set<std::string_view>;

// Reads one file's lines into the list; include lines of the main file go to the queue.
// Returns 1 after a read error.
int read_block_file(FILE* f, bool main_file, ListMgt& list, Stored& stored, ListMgt& includes) {
  LineReader r(f);
  std::string line;
  while (r.Next(line)) {
    size_t b = line.find_first_not_of(" \t");
    if (b == std::string::npos) continue;
    std::string_view rest = std::string_view(line).substr(b);
    if (rest.starts_with("#include")) {
      if (!main_file) {
        TraceWrite(0, "インクルードファイルの階層が多すぎます。スキップします。");
        continue;
      }
      size_t lt = rest.find('<', 8);
      size_t gt = lt == std::string_view::npos ? lt : rest.find('>', lt + 1);
      if (gt == std::string_view::npos || gt == lt + 1) {
        TraceWrite(0, "インクルードファイルエラー(%s)\n", line.c_str());
        continue;
      }
      includes.URI = rest.substr(lt + 1, gt - lt - 1);
      TraceWrite(0, "インクルードファイル(%s)が指定されました。\n", includes.URI.c_str());
      if (!chain_same_check(includes)) chain_insert(includes);
      continue;
    }
    if (rest[0] == '#') continue;
    if (line == "~") continue;  // an exception naming nothing would let every request pass
    list.URI = line;
    if (!stored.count(pattern_of(line))) stored.insert(chain_insert(list)->URI);
  }
  if (r.Error()) {
    std::string msg = ToLocale("***入力エラー***\n");
    std::fwrite(msg.data(), 1, msg.size(), stderr);
    return 1;
  }
  return 0;
}

}  // namespace

int chain_same_check(const ListMgt& m) {
  std::string_view t = pattern_of(m.URI);
  for (const chain* e = m.start_pointer; e; e = e->next)
    if (e->URI == t) return 1;
  return 0;
}

chain* chain_insert(ListMgt& m) {
  auto* e = new chain;
  e->flag1 = m.URI.starts_with('~') ? 1 : 0;
  e->URI = pattern_of(m.URI);
  e->length = static_cast<int>(e->URI.size());
  if (e->flag1) chain_append_white(m, e);
  else chain_append(m, e);
  return e;
}

int chain_pop(ListMgt& m) {
  chain* e = m.start_pointer;
  if (!e) return 0;
  m.URI = (e->flag1 ? "~" : "") + e->URI;
  m.length = static_cast<int>(m.URI.size());
  chain_unlink(m, e);
  delete e;
  return 1;
}

int block_host_check(std::string_view pattern, std::string_view subject) { return piece_check(pattern, subject); }
int block_dir_check(std::string_view pattern, std::string_view subject) { return piece_check(pattern, subject); }

int block_uri_check(std::string_view url) {
  std::shared_ptr<const BlockList> l = current_list();
  return l ? match_list(*l, url) : 10;
}

int block_list_load(const std::string& file) {
  auto l = std::make_shared<BlockList>();
  ListMgt INCfilemgt;
  Stored stored;
  std::string name = file;
  bool main_file = true;
  int rc = 0;
  for (;;) {
    TraceWrite(0, "ブロックリストをメモリに格納します。%s\n", name.c_str());
    if (FilePtr f = OpenFile(from_start_dir(name), "r")) {
      if (read_block_file(f.get(), main_file, l->JunkListmgt, stored, INCfilemgt)) {
        rc = 1;
        break;
      }
    } else {
      // A missing file is skipped, as the message says; the files still queued are read.
      TraceWrite(0, "File doesn'texist !!!%x\n", 0u);
      UiMessageBox(Format("ブロックリストファイル(%s)が見つかりません。\nこのファイルの処理を省略します。", name.c_str()).c_str(),
                   "Torvane 警告", UI_OK | UI_ICONWARNING);
    }
    if (!chain_pop(INCfilemgt)) break;
    name = INCfilemgt.URI;
    main_file = false;
    TraceWrite(0, "インクルードファイル(%s)を処理します。\n", name.c_str());
  }
  chain_clear(INCfilemgt);
  for (const chain* e = l->JunkListmgt.start_pointer; e; e = e->next) l->order.push_back(e);
  index_list(*l);
  use_list(std::move(l));
  return rc;
}

void block_list_free() { use_list(nullptr); }
