// The rating filter: page ratings from a PICS label bureau compared with the user's limits.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

struct commmgtWK;

enum RatingResult { kRatingPass = 0, kRatingRefusedByBureau = 1, kRatingRefusedFromCache = 2 };

// Slots 0 to 4 hold the categories n, s, v, l, e; slots 5 to 7 are always 0.
constexpr int kSlots = 8;

// The rating record; also the layout of every record of the rating files.
struct rate {
  char mark = 'F';          // " " in a superseded f.rtv record
  int32_t length = 40;
  int32_t count = 5;
  char generic = 'n';       // 'y' when the bureau's label was generic
  char category[11] = "nsvle";
  uint32_t value1 = 0;      // slots 0 to 3, slot 0 in the most significant byte
  uint32_t value2 = 0;      // slots 4 to 7
  int32_t sum = 0;
};

void PackSlots(const int slot[kSlots], rate& r);
void UnpackSlots(const rate& r, int slot[kSlots]);
// The user's limits (NudeLevel ... EtcLevel) in slot order.
void LimitSlots(int slot[kSlots]);

// 1 when the URL passes without a query (not a directory and no "ht" in its last five bytes).
int SkipRatingCheck(std::string_view url);

// Decides whether the page may be fetched; on a refusal the client has been answered.
int RatingDecision(unsigned id, const std::string& url, const std::string& host, commmgtWK& wk);
