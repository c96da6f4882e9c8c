// The rating cache: d.rtv (a directory's rating) and f.rtv (the history of page ratings),
// kept in the directories of the response cache.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "rating.h"

// The converted directory names of the URL's segments before its last "/", up to where the
// walk ends (an empty segment, "." or "..", or one holding "?"). `whole` tells whether every
// segment was taken.
std::vector<std::string> RatingDirs(std::string_view url, bool& whole);

// One record of a rating file: the 36 bytes of `r` (integers little-endian) with `mark`, then
// `name`, a zero byte and two zero bytes.
std::string RateRecord(const rate& r, char mark, std::string_view name);
// Reads the record at the start of `bytes`; false when it is not a whole record.
bool ParseRateRecord(std::string_view bytes, rate& r, std::string& name);

// 0 no cached rating, 1 a cached rating within the limits held in `r`, 2 refused.
// `r` takes the values of the deepest d.rtv read.
int pics_cache_check(unsigned id, std::string_view url, rate& r, const std::string& base, int FilteringMethod);
// Records the rating of `url`: d.rtv for a directory URL, else an f.rtv record.
int pics_cache_write(unsigned id, std::string_view url, const rate& r, const std::string& base);
// Appends the record of `url` to f.rtv in `dir` unless it is there already.
// 0 written or already there, 1 the file could not be made.
int pics_cache_write_fl(unsigned id, const std::string& dir, std::string_view url, const rate& r);
