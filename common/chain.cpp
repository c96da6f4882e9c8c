/*
 * Keeps a ListMgt's doubly linked entries consistent: plain entries join the tail, exception
 * entries go right after white_pointer so they stay as one block at the front, and unlinking
 * repairs start, end and white_pointer together.
 */
#include "chain.h"

void chain_append(ListMgt& m, chain* e) {
  e->next = nullptr;
  e->prev = m.end_pointer;
  if (m.end_pointer) m.end_pointer->next = e;
  else m.start_pointer = e;
  m.end_pointer = e;
}

void chain_append_white(ListMgt& m, chain* e) {
  // With no exception entry yet, the new one goes before start_pointer and becomes the head.
  chain* after = m.white_pointer;
  e->prev = after;
  e->next = after ? after->next : m.start_pointer;
  if (e->next) e->next->prev = e;
  else m.end_pointer = e;
  if (after) after->next = e;
  else m.start_pointer = e;
  m.white_pointer = e;
}

void chain_unlink(ListMgt& m, chain* e) {
  if (e->prev) e->prev->next = e->next;
  else m.start_pointer = e->next;
  if (e->next) e->next->prev = e->prev;
  else m.end_pointer = e->prev;
  if (m.white_pointer == e) m.white_pointer = e->prev;
  e->next = e->prev = nullptr;
}

void free_chain(chain* last) {
  while (last) {
    chain* p = last->prev;
    delete last;
    last = p;
  }
}

void chain_clear(ListMgt& m) {
  free_chain(m.end_pointer);
  m.start_pointer = m.end_pointer = m.white_pointer = nullptr;
}
