// The block list: URL patterns whose requests are refused.
#pragma once
#include <string>
#include <string_view>

#include "chain.h"

// Matches a URL key (host, optional ":" and port, path and query) against the list in use:
// 10 not listed, 1 listed as an exception, 0 listed as blocked. Safe on any thread while the
// list is loaded or freed.
int block_uri_check(std::string_view url);
// Reads the file and its includes (relative names from the start-up directory) into a new list
// that replaces the one in use. 0, or 1 after a read error (the entries read so far are used).
int block_list_load(const std::string& file);
// Empties the list in use.
void block_list_free();

// The chain-walk pieces, on any list record.
// 1 when the work text (without a leading "~") is already stored.
int chain_same_check(const ListMgt& m);
// Stores the work text: "~" marks an exception, kept in front of the block entries. Returns the
// new element.
chain* chain_insert(ListMgt& m);
// Moves the first element's text (its "~" restored) into the work text and frees the element;
// 0 when the list is empty.
int chain_pop(ListMgt& m);
// 1 when every "*"-separated piece of `pattern` occurs in `subject`, in order, anywhere, without
// regard to case (a pattern of "*" alone matches anything), else 0.
int block_host_check(std::string_view pattern, std::string_view subject);
int block_dir_check(std::string_view pattern, std::string_view subject);
