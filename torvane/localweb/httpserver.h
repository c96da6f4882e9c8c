// The local web server: answers requests for "localhost" from the cache tree.
#pragma once
#include <string>

struct commmgtWK;

// Answers the request (the URL key, beginning with "localhost") and closes the client socket.
// Returns 0 sent, 1 not found or a read error, -1 the client had gone (its socket is left open).
int HTTPServerMain(unsigned id, commmgtWK& wk, const std::string& host, const std::string& url);

// The file to serve for `url` below the served root `home`: a directory's own page
// ("dir/dir.html") or its "index.html" extend the URL; otherwise home and URL.
void HTTPDeciedFile(unsigned id, std::string& file, std::string& url, const std::string& home);

// `UrlType`: 'h' a file, 'd' a directory listing, 'c' a URL with a query. `mime` is empty for 'c'.
void HTTPMakeType(unsigned id, std::string& mime, const std::string& url, char& UrlType);

// Sends the 404 reply naming `url` and closes the client socket.
int HTTPMakeNotFoundMSG(unsigned id, commmgtWK& wk, const std::string& host, const std::string& url);

// Texts of the replies, for callers and tests.
std::string HTTPOkHeader(long long length, const std::string& mime);
std::string HTTPNotFoundReply(const std::string& url);
// The information file's two lines.
std::string HTTPInfoText();
