// Access-rule wildcards: subject and pattern from the input, split at the first NUL.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "control/access.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string in(reinterpret_cast<const char*>(data), size);
  size_t z = in.find('\0');
  std::string subject = in.substr(0, z), pattern = z == std::string::npos ? "" : in.substr(z + 1);
  pattern = pattern.substr(0, pattern.find('\0'));
  int r = CheckClientfuzzy(0, subject, pattern);
  if (r != 0 && r != 1) std::abort();
  // A pattern without "*" matches exactly its own text (up to the subject's first blank).
  if (pattern.find('*') == std::string::npos) {
    std::string s = subject.substr(0, subject.find_first_of(" \t"));
    if ((r == 0) != (s == pattern)) std::abort();
  }
  // "*" alone matches everything.
  if (CheckClientfuzzy(0, subject, "*") != 0) std::abort();
  AccessRulesRec rules;
  SetAccessPattern(rules, true, pattern);
  r = CheckClientAuthrization(0, subject, subject, rules);
  if (r != 0 && r != 1) std::abort();
  return 0;
}
