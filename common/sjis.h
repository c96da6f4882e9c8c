// Shift-JIS (code page 932) text helpers.
#pragma once
#include <string>
#include <string_view>

// Lead byte of a double-byte character.
inline bool sjis_is_lead(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

// ASCII letters only; the second byte of a double-byte character is never touched.
void sjis_lower(char* s, size_t n);
void sjis_upper(char* s, size_t n);
inline void sjis_lower(std::string& s) { sjis_lower(s.data(), s.size()); }
std::string sjis_lowered(std::string_view s);

// Position of the first case-insensitive occurrence of `pat` in `text`, or npos.
size_t sjis_find_nocase(std::string_view text, std::string_view pat);

// Conversion between code page 932 and the locale's encoding (UTF-8 when the locale names none),
// for text that meets a person. Unconvertible bytes become "?".
std::string ToLocale(std::string_view sjis);
std::string FromLocale(std::string_view text);
// The same for UTF-8 whatever the locale (the desktop toolkit's encoding).
std::string SjisToUtf8(std::string_view sjis);
std::string Utf8ToSjis(std::string_view utf8);
