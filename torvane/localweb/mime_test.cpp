/*
 * Checks that the MIME table holds 71 distinct lower-case keys, and that lookup matches keys
 * exactly after lower-casing, falling back to "text/plain".
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "localweb/mime.h"

TEST(MimeTable, SeventyOneDistinctLowerCaseKeys) {
  ASSERT_EQ(kMimeTableSize, 71u);
  std::set<std::string> keys;
  for (size_t i = 0; i < kMimeTableSize; ++i) {
    std::string k = kMimeTable[i].ext;
    // insert reports false for a key already seen, which flags a duplicate.
    EXPECT_TRUE(keys.insert(k).second) << k;
    for (char c : k) EXPECT_FALSE(c >= 'A' && c <= 'Z') << k;
  }
}

TEST(MimeTable, ExactMatchAfterLowerCasing) {
  struct Case { const char* ext; const char* type; } cases[] = {
      {"zip", "application/x-zip-compressed"}, {"ras", "image/x-cmu-raster"}, {"xyz", "text/plain"},
      {"ZIP", "application/x-zip-compressed"}, {"Html", "text/html"},        {"shtml", "text/html"},
      {"jpeg", "image/jpeg"},                  {"z", "application/x-compressed"}, {"wrl", "x-world/x-vrml"},
      {"ai", "application/postscript"},        {"aiff", "audio/aiff"},       {"mocha", "application/x-javascript"},
      {"htmlx", "text/plain"},                 {"ht", "text/plain"},         {"", "text/plain"},
      {"gif\x81", "text/plain"},
  };
  for (auto& c : cases) EXPECT_STREQ(HTTPMimeType(c.ext), c.type) << c.ext;
}
