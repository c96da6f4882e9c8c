// Cost of matching one URL against a block list of 10,000 lines: block_uri_check as the relay
// calls it, next to a plain walk over every element for comparison.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "chain.h"
#include "clock.h"
#include "console/settings.h"
#include "control/blocklist.h"

namespace {

namespace fs = std::filesystem;

// A list shaped like a real one: host names, hosts with paths, path patterns with "*" and a
// few exceptions; the last two lines are the ones the probes hit, so a walk goes all the way.
std::string make_list(int lines) {
  std::mt19937 rng(7);
  const char* words[] = {"ads", "banner", "track", "pixel", "count", "stat", "promo", "click", "media", "img"};
  const char* tlds[] = {".com", ".net", ".example", ".co.jp", ".org"};
  std::string out = "# generated\n";
  for (int i = 0; i < lines - 2; ++i) {
    std::string w = words[rng() % 10];
    std::string host = w + std::to_string(i) + "." + words[rng() % 10] + tlds[rng() % 5];
    switch (rng() % 10) {
      case 0: out += "~" + host + "/ok/\n"; break;
      case 1: case 2: out += host + "/" + w + "/*.gif\n"; break;
      case 3: out += "/" + w + std::to_string(i) + "/*.js\n"; break;
      default: out += host + "\n"; break;
    }
  }
  return out + "tracker.example\n/cgi-bin/*.cgi\n";
}

struct Fixture {
  fs::path dir = fs::temp_directory_path() / ("blocklist_bench_" + std::to_string(getpid()));
  ListMgt walk;  // the same entries, for the plain walk
  double load_ms = 0;

  Fixture() {
    fs::create_directories(dir);
    SetDefaultSettings(dir.string());
    std::string list = make_list(10000);
    std::ofstream(dir / "blocklist.txt", std::ios::binary) << list;
    long long t0 = MonotonicMs();
    block_list_load("blocklist.txt");
    load_ms = static_cast<double>(MonotonicMs() - t0);
    std::istringstream in(list);
    for (std::string line; std::getline(in, line);) {
      if (line[0] == '#') continue;
      walk.URI = line;
      if (!chain_same_check(walk)) chain_insert(walk);
    }
  }
  ~Fixture() {
    block_list_free();
    chain_clear(walk);
    fs::remove_all(dir);
  }

  int Walk(std::string_view url) const {
    size_t s = url.find('/');
    std::string_view host = url.substr(0, s), path = s == std::string_view::npos ? "" : url.substr(s);
    for (const chain* e = walk.start_pointer; e; e = e->next) {
      std::string_view p = e->URI;
      size_t slash = p.find('/');
      if (slash != 0 && !block_host_check(p.substr(0, slash), host)) continue;
      if (slash == std::string_view::npos || (!path.empty() && block_dir_check(p.substr(slash), path))) return e->flag1;
    }
    return 10;
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

const std::string kLongPath = "www.news-site.example/" + std::string(2000, 'p') + ".html";

struct Probe {
  const char* name;
  std::string url;
  int expect;
} const kProbes[] = {
    {"not_listed", "www.news-site.example/2001/05/11/story.html", 10},
    {"blocked_host", "WWW.Tracker.Example/index.html", 0},
    {"blocked_path", "www.news-site.example/cgi-bin/search.cgi?q=1", 0},
    {"not_listed_2k_path", kLongPath, 10},
};

void Indexed(benchmark::State& state) {
  const Probe& p = kProbes[state.range(0)];
  state.SetLabel(p.name);
  if (fixture().Walk(p.url) != p.expect || block_uri_check(p.url) != p.expect) {
    state.SkipWithError("unexpected answer");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(block_uri_check(p.url));
  state.counters["load_ms"] = fixture().load_ms;
}

void PlainWalk(benchmark::State& state) {
  const Probe& p = kProbes[state.range(0)];
  state.SetLabel(p.name);
  for (auto _ : state) benchmark::DoNotOptimize(fixture().Walk(p.url));
}

}  // namespace

BENCHMARK(Indexed)->DenseRange(0, 3);
BENCHMARK(PlainWalk)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
