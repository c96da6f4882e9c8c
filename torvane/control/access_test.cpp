/*
 * Table-driven tests of the wildcard matcher, of the allow/deny decision for each order value, and
 * of how stored patterns are classified. The decision rows build their rule records through
 * SetAccessPattern, so the rows also exercise the name-or-address choice made from each pattern's
 * kind.
 */
#include <gtest/gtest.h>

#include "control/access.h"

// Rows pin the matcher's less obvious behaviour: trailing characters of the pattern are required,
// matching is case-sensitive, there is no backtracking, and the subject is cut at its first blank.
TEST(CheckClientfuzzy, Table) {
  struct Case { const char* subject; const char* pattern; int result; } cases[] = {
      {"192.168.1.5", "192.168.*", 0},
      {"192.168.200.1", "192.168.*", 0},
      {"10.0.0.5", "192.168.*", 1},
      {"192.168", "192.168.*", 1},          // the final dot is part of the pattern
      {"192.168.0.1", "*1", 1},             // first occurrence, no backtracking
      {"host.example.test", "*.example.test", 0},
      {"HOST.EXAMPLE.TEST", "*.example.test", 1},  // case matters
      {"a.example.test.evil", "*.example.test", 1},
      {"192.168.0.13", "192.168.0.13", 0},
      {"192.168.0.130", "192.168.0.13", 1},
      {"", "*", 0},
      {"", "*.example.test", 1},
      {"", "", 0},
      {"x", "", 1},
      {"abc def", "abc", 0},                // the subject ends at its first blank
      {"www.a.jp", "www.*.jp", 0},
      {"www.a.com", "www.*.jp", 1},
      {"10.0.0.5", "10.0.0.*", 0},
  };
  // Subject and pattern are streamed so a failing row can be identified.
  for (auto& c : cases) EXPECT_EQ(CheckClientfuzzy(0, c.subject, c.pattern), c.result) << c.subject << " ~ " << c.pattern;
}

// The order is set directly, while each non-null pattern goes through SetAccessPattern, which also
// sets rule_flag. Passing null for both leaves no rule stored.
static AccessRulesRec rules(int order, const char* allow, const char* deny) {
  AccessRulesRec r;
  r.order = order;
  if (allow) SetAccessPattern(r, true, allow);
  if (deny) SetAccessPattern(r, false, deny);
  return r;
}

TEST(CheckClientAuthrization, DecisionTable) {
  struct Case { AccessRulesRec r; const char* name; const char* addr; int result; } cases[] = {
      {rules(0, nullptr, nullptr), "localhost", "10.1.1.1", 0},
      {rules(0, nullptr, nullptr), "", "127.0.0.1", 0},
      {rules(0, nullptr, nullptr), "other", "10.1.1.1", 1},
      {rules(0, nullptr, nullptr), "localhost.evil", "10.1.1.1", 1},
      {rules(0, "192.168.*", nullptr), "", "192.168.1.5", 0},
      {rules(0, "192.168.*", nullptr), "", "192.168.200.1", 0},
      {rules(0, "192.168.*", nullptr), "", "10.0.0.5", 1},
      {rules(0, nullptr, "10.0.0.*"), "", "10.0.0.5", 1},
      {rules(0, nullptr, "10.0.0.*"), "", "192.168.1.5", 0},
      {rules(2, nullptr, "10.0.0.*"), "", "192.168.1.5", 0},
      {rules(1, "192.168.*", "192.168.0.13"), "", "192.168.0.13", 1},
      {rules(1, "192.168.*", "192.168.0.13"), "", "192.168.0.12", 0},
      {rules(1, "192.168.*", "192.168.0.13"), "", "10.0.0.1", 1},
      {rules(1, "192.168.*", nullptr), "", "192.168.0.12", 1},
      {rules(1, nullptr, "10.*"), "", "192.168.0.12", 0},
      {rules(2, "192.168.*", "192.168.0.*"), "", "192.168.0.5", 0},  // matches deny and allow
      {rules(2, "192.168.1.*", "192.168.0.*"), "", "192.168.0.5", 1},
      {rules(2, "192.168.1.*", "192.168.0.*"), "", "10.0.0.5", 0},
      {rules(0, "*.example.test", nullptr), "pc.example.test", "10.0.0.5", 0},
      {rules(0, "*.example.test", nullptr), "PC.EXAMPLE.TEST", "10.0.0.5", 1},
      {rules(0, "*.example.test", nullptr), "", "10.0.0.5", 1},   // failed look-up: empty name
      {rules(0, "all", nullptr), "", "10.0.0.5", 0},
      {rules(0, nullptr, "all"), "", "10.0.0.5", 1},
  };
  for (auto& c : cases) EXPECT_EQ(CheckClientAuthrization(0, c.name, c.addr, c.r), c.result) << c.name << " " << c.addr;
}

// "192.168.*" holds only digits, dots and stars, so it is kind 2 (address), while the letters in
// "*.example.test" make it kind 1 (name).
TEST(SetAccessPattern, Kinds) {
  AccessRulesRec r;
  SetAccessPattern(r, true, "192.168.*");
  SetAccessPattern(r, false, "*.example.test");
  EXPECT_EQ(r.rule_flag, 1);
  EXPECT_EQ(r.allow_kind, 2);
  EXPECT_EQ(r.deny_kind, 1);
}
