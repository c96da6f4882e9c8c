// Test fixture of the cache: a cache base in a temporary folder, and transfers driven through
// the cache functions in the order the relay calls them.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cache.h"
#include "../console/settings.h"
#include "../engine/engine.h"

class CacheFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/tvn_cache_XXXXXX";
    root_ = mkdtemp(tmpl);
    base_ = root_ + "/cache";
    std::filesystem::create_directory(base_);
    CacheBaseDir.set(base_);
    SiteCopyMode = 0;
    CGICacheMode = 1;
  }
  void TearDown() override { std::filesystem::remove_all(root_); }

  // One transfer of `url` on server socket number `sock`, block by block; returns what its end
  // keeps for a resume.
  KeptFile Transfer(std::string_view url, int sock, commmgtWK& wk, const std::vector<std::string>& blocks,
                    TransferEnd how) {
    CacheState cs;
    CacheDir(1, url, cs);
    if (wk.flag1 == 1 && wk.flag2 == 1) CachePrepareResume(1, sock, url, cs, wk);
    int counter = 1;
    for (const std::string& b : blocks) {
      if (cs.cachesw == 1) CacheDataCheck(1, b.data(), b.size(), counter, cs, wk);
      if (cs.cachesw == 1) CacheDataEdit(1, cs);
      if (cs.cachesw == 1) CacheDataWrite(1, sock, b.data(), b.size(), counter, cs, wk);
      ++counter;
    }
    return CacheTransferEnd(1, cs, how, wk.flag1 == 1);
  }

  std::string Read(const std::string& rel) const {
    std::ifstream f(base_ + "/" + rel, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
  bool Exists(const std::string& rel) const { return std::filesystem::exists(base_ + "/" + rel); }
  void Write(const std::string& rel, const std::string& data) const {
    std::filesystem::create_directories(std::filesystem::path(base_ + "/" + rel).parent_path());
    std::ofstream(base_ + "/" + rel, std::ios::binary) << data;
  }
  // Every temporary file left anywhere under the test folder.
  std::vector<std::string> TempFiles() const {
    std::vector<std::string> v;
    for (auto& e : std::filesystem::recursive_directory_iterator(root_))
      if (e.path().extension() == ".tvn") v.push_back(e.path().string());
    return v;
  }

  std::string root_, base_;
};

// Bytes 0..255 over and over: NUL, CR and LF included.
inline std::string BinaryBody(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  return s;
}

// Cuts `s` into pieces of `n` bytes.
inline std::vector<std::string> Blocks(const std::string& s, size_t n) {
  std::vector<std::string> v;
  for (size_t i = 0; i < s.size(); i += n) v.push_back(s.substr(i, n));
  return v;
}
