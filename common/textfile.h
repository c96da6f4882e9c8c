// Stream files and the reading of settings-style text lines.
#pragma once
#include <cstdio>
#include <memory>
#include <string>

struct FileCloser {
  void operator()(FILE* f) const { if (f) std::fclose(f); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

inline FilePtr OpenFile(const std::string& path, const char* mode) { return FilePtr(std::fopen(path.c_str(), mode)); }

// Reads a text file as a 256-byte line buffer would: a line longer than 255 bytes arrives in
// pieces, each taken as a line of its own. The line end (LF, or CR LF) is not returned.
class LineReader {
 public:
  explicit LineReader(FILE* f) : f_(f) {}
  bool Next(std::string& line);
  bool Error() const { return f_ && std::ferror(f_); }

 private:
  FILE* f_;
};

// Value readers of settings lines; `p` points just after the key.
const char* SkipBlanks(const char* p);       // blanks and tabs
long ReadNumber(const char* p);              // decimal digits after blanks; none gives 0
std::string ReadWord(const char* p);         // up to the first blank
std::string ReadRest(const char* p);         // the rest of the line, blanks included
