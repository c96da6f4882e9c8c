/*
 * Tests LineReader on in-memory text opened with fmemopen, and the settings value readers.
 */
#include "textfile.h"

#include <gtest/gtest.h>

#include <vector>

static std::vector<std::string> lines_of(const std::string& text) {
  FILE* f = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
  LineReader r(f);
  std::vector<std::string> out;
  std::string l;
  while (r.Next(l)) out.push_back(l);
  fclose(f);
  return out;
}

TEST(LineReader, LineEndsAndLongLines) {
  // CR LF and LF both end a line, an empty line is kept, and a last line without LF still counts.
  EXPECT_EQ(lines_of("a\r\nb\n\nc"), (std::vector<std::string>{"a", "b", "", "c"}));
  std::string longline(300, 'x');
  auto v = lines_of(longline + "\n");
  ASSERT_EQ(v.size(), 2u);
  EXPECT_EQ(v[0].size(), 255u);
  // 300 bytes come back as 255, which is what fgets fits beside its NUL in 256 bytes, then 45.
  EXPECT_EQ(v[1].size(), 45u);
}

TEST(LineReader, Values) {
  EXPECT_EQ(ReadNumber("  42x"), 42);
  EXPECT_EQ(ReadNumber("x"), 0);
  EXPECT_EQ(ReadNumber("-5"), 0);
  EXPECT_GT(ReadNumber("99999999999999999999999"), 100000);
  EXPECT_EQ(ReadWord("  host.example two"), "host.example");
  EXPECT_EQ(ReadRest("  c:/my cache  "), "c:/my cache  ");
}
