// The trace (one file per trace id, switched on by hand) and the process's one lock.
#pragma once
#include <cstddef>
#include <mutex>
#include <string_view>

#include "settings.h"

// Guards trace and log writes and the robot-session list. Never held while waiting on a peer.
extern std::mutex SyncSemaphore;

inline bool Tracing() { return tracesw == 1; }

// Appends a formatted line to the trace file of `id`, taking SyncSemaphore. When the file cannot
// be opened tracing is switched off for the rest of the run and 1 is returned.
int TraceWrite(unsigned id, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// The same for code that already holds SyncSemaphore; a line that cannot be written is dropped.
int TraceWriteHeld(unsigned id, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// Appends to the start-up trace file (the trace file setting itself).
int TraceStartup(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Appends raw bytes after a header line. For requests, the values of secret-bearing header
// lines are replaced by "***". Returns 0, 1 when the file cannot be opened, 2 on a write error.
int TraceData(unsigned id, std::string_view header, std::string_view data, bool request);

// Path of the trace file of `id`: "<tracefile>.<id in hex>.txt", drive-mapped.
std::string TraceFileName(unsigned id);
