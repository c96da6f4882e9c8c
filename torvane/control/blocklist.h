// The block list: URL patterns whose requests are refused.
#pragma once
#include <string>
#include <string_view>

// Matches a URL key (host, optional ":" and port, path and query) against the loaded list:
// 10 not listed, 1 listed as an exception, 0 listed as blocked.
int block_uri_check(std::string_view url);
// Loads the file and its includes, replacing the list in use. 0, or 1 after a read error.
int block_list_load(const std::string& file);
// Empties the list.
void block_list_free();
