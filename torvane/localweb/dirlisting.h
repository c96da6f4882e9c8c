// Directory listings of the local web server.
#pragma once
#include <sys/stat.h>

#include <string>
#include <vector>

// The name cut to at most 64 bytes (never inside a double-byte character), then "</A>", then
// blanks up to 68 bytes in all.
std::string PadFileName(const std::string& name);
// "%d-%d-%d %2d:%2d" (year, month, day, hour, minute) of `t` in local time.
std::string FileTimeText(time_t t);
// The work lines sorted in ascending byte order, identical lines kept once.
void SortDirLines(std::vector<std::string>& lines);

// Builds the listing page of the directory `url` (ending in "/") below the served root `home`.
// Returns 0 when built, 1 when the directory cannot be read.
int HTTPMakeDirHtml(unsigned id, std::string& page, const std::string& url, const std::string& home);
