// The MIME type table of the local web server, shared with the offline presenter.
#pragma once
#include <cstddef>
#include <string_view>

struct MimeEntry {
  const char* ext;   // lower-case extension without the dot
  const char* type;
};

// The 71 extensions in table order.
extern const MimeEntry kMimeTable[];
extern const size_t kMimeTableSize;

// Type of a file extension: the lower-cased extension must equal a key exactly;
// no match gives "text/plain".
const char* HTTPMimeType(std::string_view extension);
