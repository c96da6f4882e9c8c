// Monotonic milliseconds and sleeping. (<chrono> cannot be included in this build: its C++20
// part holds a literal that has no Shift-JIS form.)
#pragma once
#include <time.h>

inline long long MonotonicMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

inline void SleepMs(long ms) {
  timespec ts{ms / 1000, (ms % 1000) * 1000000};
  while (nanosleep(&ts, &ts) != 0) {
  }
}
