// Privacy protection: refusals of uploads and CGI data, the header rewrite, and the close of
// every upstream connection after its reply.
#pragma once
#include <string>

// `T` is the request head as it will go upstream. 0 go on (T may have been rewritten in place),
// 1 refuse (PUT/POST), 2 refuse (CGI).
int PrivacyProtectMain(unsigned id, std::string& T, const std::string& MethodID, const std::string& host,
                       const std::string& URL);
