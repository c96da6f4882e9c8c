// The response cache: where a URL's reply is stored and how it is written.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

#include "textfile.h"

struct commmgtWK;

// Finds the end of a reply head across blocks: the first line of at most three bytes,
// its line feed included (an empty line, with or without carriage return).
struct HeadScan {
  bool done = false;
  size_t line = 0;  // bytes of the current line so far
  // Consumes the head part of `p` and returns its length (n when the head goes on).
  size_t Feed(const char* p, size_t n);
};

// A temporary file that a broken robot transfer leaves for the robot's resume, with what a
// resume needs to cut it at a body offset.
struct KeptFile {
  std::string path;         // empty: nothing kept
  long long head_bytes = 0; // reply head bytes stored in it (normal mode)
  long long seg_body = 0;   // body bytes stored before the last reply's head
  int sitecopy = 0;         // SiteCopyMode it was written in
};

// State of caching one transfer.
struct CacheState {
  int cachesw = 0;            // 1: this reply is being cached
  int sitecopy = 0;           // SiteCopyMode when the transfer began
  std::string cachedir;       // absolute directory of the cache file
  std::string cachefilename;  // final file name in it
  std::string tempname;       // path of the temporary file "<cachefilename>.<socket hex>.tvn"
  FilePtr temp;               // the temporary file while it is written
  bool opened = false;        // the temporary file was started or joined by this transfer
  KeptFile carried;           // the first part taken over from an interrupted robot transfer
  HeadScan head;              // head of this reply
  long long head_bytes = 0;   // reply head bytes in the temporary file
  long long seg_body = 0;     // body bytes before this reply's head
  // A browser reply of a page already in the cache is compared with the cached copy as it
  // arrives; a temporary file is begun only where they differ, so a page seen again unchanged
  // (the common case) costs reads, not writes.
  int same_fd = -1;           // the cached copy, while every byte so far matched it
  long long same_bytes = 0;   // bytes matched so far
  ~CacheState();
};

// How a transfer ended.
enum class TransferEnd { ServerClosed, ServerFailed, ClientGone };

// Maps the URL key to the cache directory (created) and file name; cachesw 1 when cacheable.
void CacheDir(unsigned id, std::string_view url, CacheState& cs);
// Decides on the first block whether the reply is cached.
void CacheDataCheck(unsigned id, const char* block, size_t len, int counter, CacheState& cs, commmgtWK& wk);
// Traces the extension type of the file name.
void CacheDataEdit(unsigned id, const CacheState& cs);
// Stores one block in the temporary file. A block that cannot be stored ends the caching of
// this reply (cachesw 0); the relay is never disturbed.
void CacheDataWrite(unsigned id, int server_sock, const char* block, size_t len, int counter, CacheState& cs,
                    commmgtWK& wk);
// Site copy mode's writer: the body only. 0 stored, 1 not stored.
int SiteCopyCreation(unsigned id, int server_sock, const char* block, size_t len, int counter, CacheState& cs,
                     commmgtWK& wk);
// Takes over the temporary file of this client's interrupted robot transfer of the same URL,
// closing that transfer's kept server socket.
void CachePrepareResume(unsigned id, int server_sock, std::string_view url, CacheState& cs, commmgtWK& wk);
// Ends the transfer's cache file while its server socket is still open: renamed into place
// after a normal end; kept and returned for a broken robot transfer; otherwise removed.
KeptFile CacheTransferEnd(unsigned id, CacheState& cs, TransferEnd how, bool robot);

// Used by the writers.
std::string TempName(const CacheState& cs, int server_sock);
// Opens the temporary file for the first block: afresh, or joined to the carried-over part at
// the resume's offset for a 206 answer. False when it cannot be (cachesw is then 0).
bool OpenTemp(unsigned id, int server_sock, CacheState& cs, const commmgtWK& wk, const char** mode);
// Appends to the temporary file; on failure the caching of this reply ends.
bool WriteTemp(unsigned id, CacheState& cs, const char* p, size_t n);
// Renames the finished temporary file to the cache file name.
void CacheFileRename(unsigned id, CacheState& cs);
