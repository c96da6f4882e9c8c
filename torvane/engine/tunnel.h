// CONNECT tunnels for HTTPS: bytes relayed both ways, nothing cached or rewritten.
#pragma once
#include <string>

#include "engine.h"

// Ports that CONNECT may reach (443 unless the command line widens the list).
// Takes "443,8443"; false when the list is not made of port numbers.
bool SetConnectPorts(const char* list);
bool ConnectPortAllowed(int port);

// Serves a CONNECT request whose target is host:port. `url` is the key "host:port".
void TunnelRequest(unsigned id, const std::string& T, const std::string& host, int port, const std::string& url,
                   commmgtWK& wk, const std::string& early);
