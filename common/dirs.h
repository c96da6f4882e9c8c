// Directory helpers shared by the three programs: unsafe-name conversion, creation of a
// directory path level by level, and the check of a configured directory.
#pragma once
#include <string>

enum class ConvSet {
  Proxy,  // \ / : , ; * ? " < > |
  Robot,  // , ; * ? " < > |  (the robot's and the presenter's set)
};

// Replaces each unsafe byte by its full-width Shift-JIS form, byte by byte (the second byte of a
// double-byte character is converted too). When `original` is given and something was replaced,
// it receives the name as it was. The result is cut at 25,599 bytes.
void ConvName(std::string& name, ConvSet set = ConvSet::Proxy, std::string* original = nullptr);

// Trace sink of the helpers below; each program points it at its own trace writer.
using DirTraceFn = void (*)(unsigned id, const char* text);
extern DirTraceFn dir_trace;

// Creates every level of `path` and replaces it by the path of the deepest directory reached
// (absolute, with a drive path shown as "x:/..."). An empty segment ends the walk.
void CreateNewDir(unsigned id, std::string& path, ConvSet set = ConvSet::Proxy);

// Makes sure the configured directory `path` exists. When it does not, `notice` receives
// "<label>(<path>)が見つかりません、<label>を作成します。", the directory is created and `path`
// becomes its absolute path (keeping a final "/" when it had one). Returns true when created.
bool CheckSpecifiedDir(unsigned id, std::string& path, const char* label, std::string* notice,
                       ConvSet set = ConvSet::Proxy);

// True when `path` (a setting, resolved) names a directory that can be entered.
bool CanEnterDir(const std::string& path);
