/*
 * Decides whether a page may be fetched by comparing ratings with the user's five category limits,
 * held as eight byte-wide slots packed into a rate record. RatingDecision consults the local
 * rating cache first. A cached refusal answers the client at once, and a cached pass or a URL that
 * SkipRatingCheck exempts goes through. Only then is the bureau asked through pics_check, and its
 * results 0 and 4 are written back to the cache.
 */
#include "rating.h"

#include "bureau.h"
#include "rating_cache.h"
#include "sjis.h"
#include "../console/settings.h"
#include "../console/trace.h"
#include "../engine/replies.h"

void PackSlots(const int s[kSlots], rate& r) {
  auto b = [&](int i) { return static_cast<uint32_t>(s[i] & 0xFF); };
  // Only the low 8 bits of each slot are kept. Slots {1,2,3,4,5,0,0,0} give value1 0x01020304 and
  // value2 0x05000000.
  r.value1 = b(0) << 24 | b(1) << 16 | b(2) << 8 | b(3);
  r.value2 = b(4) << 24 | b(5) << 16 | b(6) << 8 | b(7);
}

void UnpackSlots(const rate& r, int s[kSlots]) {
  for (int i = 0; i < 4; ++i) {
    s[i] = static_cast<int>(r.value1 >> (24 - 8 * i) & 0xFF);
    s[i + 4] = static_cast<int>(r.value2 >> (24 - 8 * i) & 0xFF);
  }
}

void LimitSlots(int s[kSlots]) {
  s[0] = NudeLevel;
  s[1] = SexLevel;
  s[2] = ViolenceLevel;
  s[3] = LanguageLevel;
  s[4] = EtcLevel;
  s[5] = s[6] = s[7] = 0;
}

int SkipRatingCheck(std::string_view url) {
  if (!url.empty() && url.back() == '/') return 0;
  // For example, "h/a.HTM" has the tail ".HTM", which holds "ht" case-insensitively, giving 0.
  // "h/x.html?a=1" has the tail "l?a=1", giving 1.
  std::string_view tail = url.substr(url.size() > 5 ? url.size() - 5 : 0);
  return sjis_find_nocase(tail, "ht") == std::string_view::npos ? 1 : 0;
}

int RatingDecision(unsigned id, const std::string& url, const std::string& host, commmgtWK& wk) {
  int limit[kSlots];
  LimitSlots(limit);
  TraceWrite(id, "ProxySendRcv_レイティング値は(%d%d%d%d%d)です。\n", limit[0], limit[1], limit[2], limit[3], limit[4]);
  const int method = FilteringMethod;
  const std::string base = CacheBaseDir.get();
  rate r;
  PackSlots(limit, r);
  int c = pics_cache_check(id, url, r, base, method);
  if (c == 2) {
    NotAllowedMessageToClient(wk, host.c_str(), url.c_str());
    return kRatingRefusedFromCache;
  }
  if (c == 1 || SkipRatingCheck(url) == 1) return kRatingPass;
  // pics_cache_check may have overwritten value1, value2 and sum with cached values, so the record
  // is reset and the limits packed again before the bureau check.
  r = rate{};
  PackSlots(limit, r);
  int t = pics_check(url, r, method);
  if (t == 0 || t == 4) pics_cache_write(id, url, r, base);
  if (t != 4) return kRatingPass;  // within the limits, or not rated: pages that cannot be rated pass
  NotAllowedMessageToClient(wk, host.c_str(), url.c_str());
  return kRatingRefusedByBureau;
}
