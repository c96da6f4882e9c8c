/*
 * Maps file extensions to MIME types for the local web server. HTTPMimeType lower-cases the
 * extension with sjis_lowered and scans kMimeTable in order, returning the type of the first key
 * equal to it. When nothing matches it returns "text/plain".
 */
#include "mime.h"

#include "sjis.h"

// Keys are lower-case without the dot, and each appears once, so scan order never changes a
// result.
const MimeEntry kMimeTable[] = {
    {"ai", "application/postscript"},   {"ps", "application/postscript"},
    {"aif", "audio/aiff"},              {"aifc", "audio/aiff"},
    {"aiff", "audio/aiff"},             {"ani", "application/x-navi-animation"},
    {"art", "application/x-art"},       {"asp", "text/html"},
    {"htm", "text/html"},               {"html", "text/html"},
    {"sht", "text/html"},               {"shtml", "text/html"},
    {"avi", "video/x-msvideo"},         {"bmp", "image/bmp"},
    {"dcr", "application/x-director"},  {"dir", "application/x-director"},
    {"dxr", "application/x-director"},  {"dp", "application/x-commonground"},
    {"dvi", "application/x-dvi"},       {"elm", "text/plain"},
    {"eml", "text/plain"},              {"gbt", "text/plain"},
    {"tcl", "text/plain"},              {"text", "text/plain"},
    {"txt", "text/plain"},              {"exe", "application/octet-stream"},
    {"gif", "image/gif"},               {"gz", "application/x-compressed"},
    {"tgz", "application/x-compressed"}, {"z", "application/x-compressed"},
    {"hqx", "application/mac-binhex40"}, {"jfif", "image/jpeg"},
    {"jpe", "image/jpeg"},              {"jpeg", "image/jpeg"},
    {"jpg", "image/jpeg"},              {"js", "application/x-javascript"},
    {"ls", "application/x-javascript"}, {"mocha", "application/x-javascript"},
    {"map", "application/x-navimap"},   {"nvm", "application/x-navimap"},
    {"mid", "audio/x-midi"},            {"midi", "audio/x-midi"},
    {"mov", "video/quicktime"},         {"qt", "video/quicktime"},
    {"mpe", "video/mpeg"},              {"mpeg", "video/mpeg"},
    {"mpg", "video/mpeg"},              {"nvd", "application/x-navidoc"},
    {"pbm", "image/x-portable-bitmap"}, {"pdf", "application/pdf"},
    {"pgm", "application/x-portable-graymap"}, {"pic", "image/pict"},
    {"pict", "image/pict"},             {"pnm", "image/x-portable-anymap"},
    {"ra", "audio/x-pn-realaudio"},     {"ram", "audio/x-pn-realaudio"},
    {"ras", "image/x-cmu-raster"},      {"rgb", "image/x-rgb"},
    {"rtf", "application/rtf"},         {"sit", "application/x-stuffit"},
    {"snd", "audio/basic"},             {"stl", "application/x-navistyle"},
    {"swf", "application/x-shockwave-flash"}, {"tif", "image/tiff"},
    {"tiff", "image/tiff"},             {"vrml", "x-world/x-vrml"},
    {"wrl", "x-world/x-vrml"},          {"wav", "audio/x-wav"},
    {"xbm", "image/x-xbitmap"},         {"xpm", "image/x-xpicmap"},
    {"zip", "application/x-zip-compressed"},
};
// The count is derived from the array, so adding an entry updates it. The header text and the test
// both expect 71.
const size_t kMimeTableSize = sizeof kMimeTable / sizeof kMimeTable[0];

const char* HTTPMimeType(std::string_view extension) {
  std::string low = sjis_lowered(extension);
  for (size_t i = 0; i < kMimeTableSize; ++i)
    if (low == kMimeTable[i].ext) return kMimeTable[i].type;
  // Unknown extensions, including the empty one, fall back to plain text.
  return "text/plain";
}
