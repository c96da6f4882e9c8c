// The response cache: where a URL's reply is stored and how it is written.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

#include "textfile.h"

struct commmgtWK;

// State of caching one transfer.
struct CacheState {
  int cachesw = 0;            // 1: this reply is being cached
  std::string cachedir;       // directory of the cache file
  std::string cachefilename;  // final file name in it
  std::string tempname;       // temporary file "<cachefilename>.<socket hex>.tvn"
  FilePtr temp;               // the temporary file while it is written
};

// How a transfer ended.
enum class TransferEnd { ServerClosed, ServerFailed, ClientGone };

void CacheDir(unsigned id, std::string_view url, CacheState& cs);
void CacheDataCheck(unsigned id, const char* block, size_t len, int counter, CacheState& cs, commmgtWK& wk);
void CacheDataEdit(unsigned id, const CacheState& cs);
void CacheDataWrite(unsigned id, int server_sock, const char* block, size_t len, int counter, CacheState& cs,
                    commmgtWK& wk);
// Carries the temporary file of an interrupted robot transfer over to its resume.
void CachePrepareResume(unsigned id, int server_sock, CacheState& cs, commmgtWK& wk);
// Ends the transfer's cache file: renamed into place after a normal end.
void CacheTransferEnd(unsigned id, int server_sock, CacheState& cs, const commmgtWK& wk, TransferEnd how);
