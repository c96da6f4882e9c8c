// Asking a PICS label bureau for the rating of a page.
#pragma once
#include <string>
#include <string_view>

#include "rating.h"

// Name of the rating system (categories n, s, v, l, e) sent in the query's "s" parameter.
extern const char* const kRatingServiceName;
// A bureau that does not answer within this time counts as unreachable.
constexpr int kBureauTimeoutMs = 10 * 1000;

// The query for `url`. `absolute_host` (the bureau's "host[:port]") is written before the
// path when the query goes through the parent proxy; empty otherwise.
std::string BureauQuery(std::string_view url, const std::string& absolute_host);

// Reads the label in `answer` into `r` (count and category set): 0 within `limit`, 4 above it,
// 1 the bureau reported an error, 2 the answer holds no rating.
int ParseBureauAnswer(std::string_view answer, rate& r, const int limit[kSlots]);

// Connects to host and port within `timeout_ms`. 1 connected (socket in `sock`), 0 failed.
int ConnectionToLB(int& sock, const std::string& host, int port, int timeout_ms);
// Sends the query and reads the answer (at most 25,599 bytes) until the bureau closes or the
// answer is complete, within `timeout_ms`; closes the socket. 0 answer received, 1 failed.
int CommunicationWithLBServer(int sock, const std::string& query, std::string& answer, int timeout_ms);

// Rates `url` with the bureau of the settings (through the parent proxy when it is on).
// 0 within the limits, 4 above a limit, 1 no query made or an error answer, 2 no rating in the
// answer, 3 the bureau could not be reached.
int pics_check(std::string_view url, rate& r, int FilteringMethod);
