// A scratch folder for one fuzz program, removed when the program ends normally.
#pragma once
#include <stdlib.h>

#include <filesystem>
#include <string>

struct FuzzDir {
  std::string path;
  explicit FuzzDir(const char* name) {
    std::string t = "/tmp/" + std::string(name) + "_XXXXXX";
    path = mkdtemp(t.data()) ? t : "";
  }
  ~FuzzDir() {
    std::error_code ec;
    if (!path.empty()) std::filesystem::remove_all(path, ec);
  }
  FuzzDir(const FuzzDir&) = delete;
  FuzzDir& operator=(const FuzzDir&) = delete;
};
