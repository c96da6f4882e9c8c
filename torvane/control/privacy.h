// Privacy protection: refusals of uploads and CGI data, and the header rewrite.
#pragma once
#include <string>

// 0 go on (T may have been rewritten in place), 1 refuse (PUT/POST), 2 refuse (CGI).
int PrivacyProtectMain(unsigned id, std::string& T, const std::string& MethodID, const std::string& host,
                       const std::string& URL);
