/*
 * Answers every request with the error reply naming the host; the id and URL are not used.
 */
#include "httpserver.h"

#include "../engine/replies.h"

void HTTPServerMain(unsigned, commmgtWK& wk, const std::string& host, const std::string&) {
  ErrorMessageToClient(wk, host.c_str());
}
