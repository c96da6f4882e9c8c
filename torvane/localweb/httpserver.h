// The local web server: answers requests for "localhost" from the cache tree.
#pragma once
#include <string>

struct commmgtWK;

// Answers the request and closes the client socket.
void HTTPServerMain(unsigned id, commmgtWK& wk, const std::string& host, const std::string& url);
