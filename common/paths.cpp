/*
 * Maps Windows-style paths onto a Linux tree. A drive letter becomes a folder below DriveRoot(),
 * and backslashes become slashes except as the second byte of a double-byte character. ResolvePath
 * then fits each component to the case of an existing entry, and UnmapPath turns mapped paths back
 * into drive form.
 */
#include "paths.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstdlib>

#include "sjis.h"

std::string DriveRoot() {
  if (const char* d = std::getenv("DRIVE_ROOT"); d && *d) {
    std::string r(d);
    while (r.size() > 1 && r.back() == '/') r.pop_back();
    return r;
  }
  const char* home = std::getenv("HOME");
  return std::string(home && *home ? home : "/tmp") + "/.local/share/torvane-suite/drives";
}

std::string SlashPath(std::string_view path) {
  std::string r(path);
  for (size_t i = 0; i < r.size(); ++i) {
    if (sjis_is_lead(static_cast<unsigned char>(r[i]))) {
      ++i;
      continue;
    }
    if (r[i] == '\\') r[i] = '/';
  }
  return r;
}

static bool has_drive(std::string_view p) {
  // OR with 0x20 folds an ASCII capital to lower case, so "C:" and "c:" both count.
  return p.size() >= 3 && ((p[0] | 0x20) >= 'a' && (p[0] | 0x20) <= 'z') && p[1] == ':' &&
         (p[2] == '/' || p[2] == '\\');
}

std::string MapPath(std::string_view path) {
  std::string p = SlashPath(path);
  if (!has_drive(p)) return p;
  char letter = static_cast<char>(p[0] | 0x20);
  // substr(2) keeps the separator, so "C:\\data" becomes DriveRoot() + "/c/data".
  return DriveRoot() + "/" + letter + p.substr(2);
}

std::string UnmapPath(std::string_view abs) {
  std::string root = DriveRoot() + "/";
  if (abs.size() > root.size() && abs.substr(0, root.size()) == root) {
    std::string_view rest = abs.substr(root.size());
    // Only a lower-case letter folder, alone or followed by "/", counts as a drive, so ".../c"
    // gives "c:/".
    if (rest.size() >= 1 && rest[0] >= 'a' && rest[0] <= 'z' && (rest.size() == 1 || rest[1] == '/')) {
      std::string r(1, rest[0]);
      r += ":/";
      if (rest.size() > 2) r += rest.substr(2);
      return r;
    }
  }
  return std::string(abs);
}

static bool exists(const std::string& p) {
  struct stat st;
  return lstat(p.c_str(), &st) == 0;
}

std::string ResolvePath(std::string_view path) {
  std::string p = MapPath(path);
  // A path that exists as spelled needs no directory scan.
  if (p.empty() || exists(p)) return p;
  std::string out;
  size_t i = 0;
  if (p[0] == '/') {
    out = "/";
    i = 1;
  }
  bool gone = false;  // once a component is missing, the rest is kept as given
  while (i <= p.size()) {
    size_t j = p.find('/', i);
    if (j == std::string::npos) j = p.size();
    std::string comp = p.substr(i, j - i);
    if (!comp.empty()) {
      std::string dir = out.empty() ? "." : out;
      std::string cand = (out.empty() || out.back() == '/' ? out : out + "/") + comp;
      if (!gone && !exists(cand)) {
        gone = true;
        // The first case-insensitive match in readdir order is taken. With no match, this
        // component and everything after it stay as given.
        if (DIR* d = opendir(dir.c_str())) {
          std::string want = sjis_lowered(comp);
          while (dirent* e = readdir(d)) {
            if (sjis_lowered(e->d_name) == want) {
              comp = e->d_name;
              gone = false;
              break;
            }
          }
          closedir(d);
        }
      }
      if (!out.empty() && out.back() != '/') out += '/';
      out += comp;
    }
    if (j < p.size() && j + 1 == p.size()) out += '/';  // keep a final separator
    i = j + 1;
  }
  return out;
}
