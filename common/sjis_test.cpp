#include "sjis.h"

#include <gtest/gtest.h>
#include <clocale>

TEST(Sjis, LowerLeavesSecondBytesAlone) {
  struct Case { std::string in, out; } cases[] = {
      {"ABC/Def", "abc/def"},
      {"\x83\x41Z", "\x83\x41z"},         // katakana A: second byte 0x41 stays
      {"\x82\x60X\x82\x61", "\x82\x60x\x82\x61"},  // full-width letters are not folded
      {"\xE0\x5A", "\xE0\x5A"},
      {"\xB1" "A", "\xB1" "a"},           // half-width katakana is one byte
  };
  for (auto& c : cases) EXPECT_EQ(sjis_lowered(c.in), c.out) << c.in;
  std::string up = "abc\x83\x61";
  sjis_upper(up.data(), up.size());
  EXPECT_EQ(up, "ABC\x83\x61");
}

TEST(Sjis, FindNoCase) {
  EXPECT_EQ(sjis_find_nocase("GET http://LOCALHOST/TVN.INFO.TXT HTTP/1.0", "localhost/tvn.info.txt"), 11u);
  EXPECT_EQ(sjis_find_nocase("abc", "abcd"), std::string_view::npos);
  EXPECT_EQ(sjis_find_nocase("\x83\x41", "\x83\x61"), std::string_view::npos);
}

// Literals are Shift-JIS in this build; u8 literals give the UTF-8 side.
static std::string utf8(const char8_t* s) { return reinterpret_cast<const char*>(s); }

TEST(Sjis, LocaleConversion) {
  std::setlocale(LC_ALL, "C.UTF-8");
  EXPECT_EQ(ToLocale("ブロック"), utf8(u8"ブロック"));
  EXPECT_EQ(FromLocale(utf8(u8"失敗")), "\x8E\xB8\x94\x73");
  EXPECT_EQ(FromLocale(utf8(u8"失敗")), "失敗");
  EXPECT_EQ(ToLocale("ok\xFF"), "ok?");
}
