// The proxy's own reply pages. Each is sent in one call and closes the client socket.
// Results: 0 sent (or another send failure), -1 the client had gone.
#pragma once
#include "engine.h"

int ErrorMessageToClient(commmgtWK& wk, const char* host);
int ProxyMessageToClient(commmgtWK& wk, const char* host);
int NotAllowedMessageToClient(commmgtWK& wk, const char* host, const char* url);
// reason: 0 block list, 1 privacy [PUT], 2 privacy [CGI].
int BlockedMessageToClient(int reason, commmgtWK& wk, const char* host, const char* url);
// A request head that is too long or cannot be parsed.
int BadRequestMessageToClient(commmgtWK& wk);
// A CONNECT to a port that tunnels may not reach.
int ForbiddenMessageToClient(commmgtWK& wk);

// Page texts, for callers that send them elsewhere (and for tests).
std::string ErrorMessagePage();
std::string ProxyMessagePage(const char* host);
std::string NotAllowedMessagePage(const char* url);
std::string BlockedMessagePage(int reason, const char* url);
std::string BadRequestMessagePage();
std::string ForbiddenMessagePage();
