// The chain-list shape shared by the programs: doubly linked text entries behind a head record.
#pragma once
#include <string>

struct chain {
  chain* next = nullptr;
  chain* prev = nullptr;
  int flag1 = 0;  // 1: exception or allow entry (written with a leading "~")
  int length = 0;
  std::string URI;
};

struct ListMgt {
  int length = 0;  // length of the work text
  chain* start_pointer = nullptr;
  chain* end_pointer = nullptr;
  chain* white_pointer = nullptr;  // last exception entry, kept in front of the others
  std::string URI;                 // work text
};

// Links `e` at the end of the list.
void chain_append(ListMgt& m, chain* e);
// Links `e` after the last exception entry (at the start when there is none).
void chain_append_white(ListMgt& m, chain* e);
// Unlinks `e` from the list (it is not freed).
void chain_unlink(ListMgt& m, chain* e);
// Frees every element from `last` back along `prev`.
void free_chain(chain* last);
// Frees the whole list and empties the head.
void chain_clear(ListMgt& m);
