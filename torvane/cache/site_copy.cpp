// Site copy mode: each cache file holds the reply's body only, byte for byte.
#include <cstring>

#include "cache.h"
#include "format.h"
#include "../console/trace.h"
#include "../engine/engine.h"

// `line` counts the bytes of the current head line across calls, so a line split between blocks is
// still measured whole. For "HTTP/1.0 200 OK\r\n\r\nabc" the 17-byte line passes, "\r\n" ends the
// head, and 19 is returned. A block with no '\n' is all head. Once done, the call returns 0.
size_t HeadScan::Feed(const char* p, size_t n) {
  size_t i = 0;
  while (i < n && !done) {
    const void* lf = std::memchr(p + i, '\n', n - i);
    if (!lf) {
      line += n - i;
      return n;
    }
    size_t e = static_cast<size_t>(static_cast<const char*>(lf) - p) + 1;
    line += e - i;
    i = e;
    // Any line of three bytes or fewer, such as "\r\n" or "\n", ends the head.
    if (line <= 3) done = true;
    line = 0;
  }
  return i;
}

// On the first block (counter 1) the temporary file is opened; `mode` tells whether it was created
// ("wb") or opened for appending, which picks the failure message. Returns 1 on failure, 0 once
// the part after the head is written.
int SiteCopyCreation(unsigned id, int server_sock, const char* block, size_t len, int counter, CacheState& cs,
                     commmgtWK& wk) {
  // lfsw is traced only; it shows whether the head had already ended before this block.
  int lfsw = cs.head.done ? 1 : 0;
  TraceWrite(id, "SiteCopyCreation--DataLength=%x: counter=%x: cachefilename=%s: lfsw=%x \n", static_cast<unsigned>(len),
             counter, cs.cachefilename.c_str(), lfsw);
  TraceWrite(id, "SiteCopyCreation--commmgtWK->flag2=%x: commmgtWK->flag2=%x: counter=%x: tempfilename=%s: lfsw=%x \n",
             wk.flag2, wk.flag3, counter,
             Format("%s.%x.tvn", cs.cachefilename.c_str(), static_cast<unsigned>(server_sock)).c_str(), lfsw);
  const char* mode;
  if (counter == 1 && !OpenTemp(id, server_sock, cs, wk, &mode)) {
    if (std::strcmp(mode, "wb") == 0) TraceWrite(id, "複写用%sファイルを作成できませんでした。", cs.cachefilename.c_str());
    else TraceWrite(id, "複写用%sファイルの追加モードでオープンきませんでした。", cs.cachefilename.c_str());
    return 1;
  }
  // The head may go on over several blocks; only what follows it is stored.
  size_t skip = cs.head.Feed(block, len);
  if (!WriteTemp(id, cs, block + skip, len - skip)) return 1;
  TraceWrite(id, "\n(%x)SiteCopyCreationを出ました。\n", id);
  return 0;
}
