// Access, block and connection logs: one file per day (or per kind and day).
#pragma once
#include <string>
#include <string_view>

int LoggingWrite(const char* kind, int bit, std::string_view text);
void AccessLogWrite(std::string_view request, unsigned id);
void BlockLogWrite(std::string_view text);
void ConnectLogWrite(std::string_view text);

// The request with the values of its Cookie, Authorization and Proxy-Authorization lines
// replaced by "***", so that no secret is written in the clear.
std::string MaskSecrets(std::string_view request);
