#include "rating.h"

int RatingDecision(unsigned, const std::string&, const std::string&, commmgtWK&) { return kRatingPass; }
