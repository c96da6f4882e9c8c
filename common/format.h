// printf-style formatting into a std::string of any length.
#pragma once
#include <cstdarg>
#include <string>

std::string VFormat(const char* fmt, va_list ap);
std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
