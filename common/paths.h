// Windows-style paths on Linux: drive letters, backslashes and a case-blind file system.
#pragma once
#include <string>
#include <string_view>

// Folder that stands for the drives: $DRIVE_ROOT, else $HOME/.local/share/torvane-suite/drives.
std::string DriveRoot();

// "x:/rest" or "x:\rest" becomes DriveRoot()/x/rest; "\" separators become "/" (never the second
// byte of a double-byte character). POSIX paths pass unchanged.
std::string MapPath(std::string_view path);

// The reverse for display and settings: an absolute path below DriveRoot()/x becomes "x:/rest".
std::string UnmapPath(std::string_view abs);

// MapPath, then each existing component matched whatever its case (the exact name first).
// Components that do not exist are kept as given.
std::string ResolvePath(std::string_view path);

// Backslashes to slashes, double-byte aware.
std::string SlashPath(std::string_view path);
