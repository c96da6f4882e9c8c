#include "blocklist.h"

int block_uri_check(std::string_view) { return 10; }
int block_list_load(const std::string&) { return 0; }
void block_list_free() {}
