/*
 * Stub cache entry points that keep every reply out of the cache. The deciders clear cachesw, and
 * the writer, resume and end steps do nothing.
 */
#include "cache.h"

// Nothing is cached yet: every reply is relayed only.
void CacheDir(unsigned, std::string_view, CacheState& cs) { cs.cachesw = 0; }
void CacheDataCheck(unsigned, const char*, size_t, int, CacheState& cs, commmgtWK&) { cs.cachesw = 0; }
void CacheDataEdit(unsigned, const CacheState&) {}
void CacheDataWrite(unsigned, int, const char*, size_t, int, CacheState&, commmgtWK&) {}
void CachePrepareResume(unsigned, int, CacheState&, commmgtWK&) {}
void CacheTransferEnd(unsigned, int, CacheState&, const commmgtWK&, TransferEnd) {}
