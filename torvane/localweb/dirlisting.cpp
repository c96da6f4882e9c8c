/*
 * Builds the HTML index of a directory under the served root. HTTPMakeDirHtml opens the directory
 * through OpenBeneath and reads each entry's type, size and time relative to the directory
 * descriptor. It writes one work line per entry, marked '0' for a directory and '1' for a file.
 * SortDirLines orders these markers so directories come first in byte order, and drops duplicates.
 * Each marker is then replaced by its image-and-anchor prefix, between the fixed head and a footer
 * that counts files only.
 */
#include "dirlisting.h"

#include <dirent.h>
#include <fcntl.h>

#include <algorithm>
#include <ctime>

#include "format.h"
#include "rootfile.h"
#include "sjis.h"
#include "../console/trace.h"

namespace {

constexpr const char* kListHead =
    "<HTML><HEAD><TITLE>Index of %s</TITLE></HEAD><BODY>\n<H1>Index of %s</H1><PRE>\n<IMG ALT=\"     \"\n"
    "SRC=\"internal-gopher-menu\"> \tName              \t\t\t\t\t\tLast modified     \tSize  \tDescription"
    "              \n<HR><IMG ALT=\"[UP ]\"\nSRC=\"internal-gopher-menu\"><A HREF=\"../\">Parent directory</A>\n";
constexpr const char* kDirEntry = "<IMG ALT=\"[TXT]\"\n ALIGN=absbottom BORDER=0 SRC=\"internal-gopher-menu\"><A HREF=\"./";
constexpr const char* kFileEntry = "<IMG ALT=\"[TXT]\"\nSRC=\"internal-gopher-unknown\"><A HREF=\"./";
constexpr const char* kListFoot = "<HR>%d files\n</PRE>\n</BODY></HTML>\r\n\r\n";

// The entry's creation time where the file system keeps one, else its modification time.
bool entry_info(int dirfd, const char* name, bool& is_dir, long long& size, time_t& when) {
  // The entry is looked up relative to the open directory without following symbolic links, so a
  // link is described as the link itself.
  struct statx sx;
  if (statx(dirfd, name, AT_SYMLINK_NOFOLLOW, STATX_TYPE | STATX_SIZE | STATX_BTIME | STATX_MTIME, &sx) != 0)
    return false;
  is_dir = S_ISDIR(sx.stx_mode);
  size = static_cast<long long>(sx.stx_size);
  // The creation time is used only when statx reports it in stx_mask.
  when = (sx.stx_mask & STATX_BTIME) ? sx.stx_btime.tv_sec : sx.stx_mtime.tv_sec;
  return true;
}

}  // namespace

std::string PadFileName(const std::string& name) {
  size_t n = 0;
  while (n < name.size()) {
    // A lead byte counts as two bytes only when a trail byte follows it. A lone lead byte at the
    // end counts as one.
    size_t w = sjis_is_lead(static_cast<unsigned char>(name[n])) && n + 1 < name.size() ? 2 : 1;
    // The cut stops before exceeding 64 bytes. For example, 63 ASCII bytes followed by a two-byte
    // character stop at 63, dropping the character whole.
    if (n + w > 64) break;
    n += w;
  }
  std::string out = name.substr(0, n) + "</A>";
  // Padding fills up to 68 bytes. A 64-byte name plus "</A>" already reaches 68 and gets no
  // blanks.
  out.resize(68, ' ');
  return out;
}

std::string FileTimeText(time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  // %2d pads with a blank, not a zero, so 01:05 prints as " 1: 5". Month and day are unpadded, so
  // May 10 gives "5-10".
  return Format("%d-%d-%d %2d:%2d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min);
}

void SortDirLines(std::vector<std::string>& lines) {
  // Because '0' sorts before '1', every directory line comes ahead of every file line.
  std::sort(lines.begin(), lines.end());  // std::string compares bytes as unsigned char
  lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
}

int HTTPMakeDirHtml(unsigned id, std::string& page, const std::string& url, const std::string& home) {
  page = Format(kListHead, url.c_str(), url.c_str());
  UniqueFd fd = OpenBeneath(home, url, O_RDONLY | O_DIRECTORY);
  DIR* d = fd.valid() ? fdopendir(fd.get()) : nullptr;
  if (!d) {
    TraceWrite(id, "\n(%x)HTTPMakeDirHtml_アクセス要求されたディレクトリ(%s)の変更に失敗しました。\n", id,
               (home + url).c_str());
    return 1;
  }
  // closedir closes this descriptor, so the UniqueFd must not close it as well.
  fd.release();  // owned by the directory stream now
  std::vector<std::string> lines;
  int files = 0;
  while (dirent* e = readdir(d)) {
    // Only "." is skipped; ".." stays and is listed as a directory.
    if (std::string_view(e->d_name) == ".") continue;
    bool is_dir;
    long long size;
    time_t when;
    // Entries that statx cannot describe are left out of the page.
    if (!entry_info(dirfd(d), e->d_name, is_dir, size, when)) continue;  // gone meanwhile
    std::string name = e->d_name;
    if (is_dir) {
      lines.push_back(Format("0%s/\">%s\t%s            \n", name.c_str(), PadFileName(name).c_str(),
                             FileTimeText(when).c_str()));
    } else {
      // Linux keeps no 8.3 short names: that field stays empty.
      lines.push_back(Format("1%s\">%s\t%s     \t%lldK  \t%s\n", name.c_str(), PadFileName(name).c_str(),
                             FileTimeText(when).c_str(), size / 1000, ""));
      // The footer's count includes files only, never directories.
      ++files;
    }
  }
  closedir(d);
  SortDirLines(lines);
  for (const std::string& l : lines) {
    // The first byte picks the prefix, and the append from index 1 drops that marker from the
    // output.
    page += l[0] == '0' ? kDirEntry : kFileEntry;
    page.append(l, 1);
  }
  page += Format(kListFoot, files);
  return 0;
}
