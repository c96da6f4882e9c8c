// The rating filter.
#pragma once
#include <string>

struct commmgtWK;

enum RatingResult { kRatingPass = 0, kRatingRefusedByBureau = 1, kRatingRefusedFromCache = 2 };

// Decides whether the page may be fetched; on a refusal the client has been answered.
int RatingDecision(unsigned id, const std::string& url, const std::string& host, commmgtWK& wk);
