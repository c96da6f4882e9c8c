/*
 * Decides whether a client may use the proxy, based on one allow pattern and one deny pattern
 * stored in an AccessRulesRec. SetAccessPattern classifies each pattern when it is stored.
 * CheckClientAuthrization then only picks the name or the address for each side and leaves the
 * wildcard comparison to CheckClientfuzzy. All checks return 0 to admit or match and 1 otherwise.
 */
#include "access.h"

#include "../console/trace.h"

namespace {

// "all" is a kind of its own that every client matches.
constexpr int kAll = 3;

// A pattern made only of digits, dots and stars is kind 2 and is compared with the address.
// Anything else, such as "*.example.test", is kind 1 and is compared with the host name. An empty
// pattern counts as kind 2.
int kind_of(const std::string& p) {
  if (p == "all") return kAll;
  return p.find_first_not_of("0123456789.*") == std::string::npos ? 2 : 1;
}

bool matches(unsigned id, int kind, const std::string& pattern, const std::string& name, const std::string& addr) {
  return kind == kAll || CheckClientfuzzy(id, kind == 1 ? name : addr, pattern) == 0;
}

}  // namespace

void SetAccessPattern(AccessRulesRec& r, bool allow, const std::string& pattern) {
  r.rule_flag = 1;
  (allow ? r.allow_pattern : r.deny_pattern) = pattern;
  (allow ? r.allow_kind : r.deny_kind) = kind_of(pattern);
}

// Local clients are admitted before any rule is read, and a record that never had a pattern stored
// refuses everyone else.
int CheckClientAuthrization(unsigned id, const std::string& name, const std::string& addr, const AccessRulesRec& r) {
  if (name == "localhost" || addr == "127.0.0.1") return 0;
  if (r.rule_flag == 0) return 1;
  bool has_allow = r.allow_kind != 0, has_deny = r.deny_kind != 0;
  auto match_allow = [&] { return matches(id, r.allow_kind, r.allow_pattern, name, addr); };
  auto match_deny = [&] { return matches(id, r.deny_kind, r.deny_pattern, name, addr); };
  // With order 1, a client passes only when it matches the allow pattern (if one is set) and a
  // deny pattern is set that it misses.
  if (r.order == 1) {
    if (has_allow && !match_allow()) return 1;
    if (!has_deny) return 1;
    return match_deny() ? 1 : 0;
  }
  bool denied = false;
  if (has_deny) {
    if (!match_deny()) return 0;
    denied = true;
  }
  if (!has_allow) return denied ? 1 : 0;
  return match_allow() ? 0 : 1;
}

int CheckClientfuzzy(unsigned id, const std::string& subject, const std::string& pattern) {
  TraceWrite(id, "CheckClientfuzzy-入力データは=%s :%s :%d :%d \n", subject.c_str(), pattern.c_str(),
             static_cast<int>(subject.size()) - 1, static_cast<int>(pattern.size()) - 1);
  // Only the text before the first blank or tab is matched, so "abc def" matches "abc".
  std::string s = subject.substr(0, subject.find_first_of(" \t"));
  std::string p = pattern;
  for (;;) {
    if (p.empty()) {
      bool m = s.empty();
      TraceWrite(id, m ? "CheckClientfuzzy_一致しました。%s :%s\n" : "CheckClientfuzzy_一致しません。%s :%s\n",
                 subject.c_str(), pattern.c_str());
      return m ? 0 : 1;
    }
    std::string piece;
    bool anywhere = false;
    // A leading run of stars lets the next piece sit anywhere, and a pattern of stars alone
    // matches whatever is left, even nothing.
    if (p[0] == '*') {
      size_t k = p.find_first_not_of('*');
      if (k == std::string::npos) {
        TraceWrite(id, "CheckClientfuzzy_ワイルドカード指定条件に合致しています。%s　:%d\n", subject.c_str(), 0);
        return 0;
      }
      p.erase(0, k);
      anywhere = true;
    }
    size_t star = p.find('*');
    piece = p.substr(0, star);
    if (!anywhere && s.compare(0, piece.size(), piece) != 0) {
      TraceWrite(id, "CheckClientfuzzy_先頭文字列が一致しません。%s :%s:%d\n", s.c_str(), piece.c_str(),
                 static_cast<int>(piece.size()));
      return 1;
    }
    if (piece.size() > s.size()) {
      TraceWrite(id, "CheckClientfuzzy_一致しません。%s :%s\n", subject.c_str(), pattern.c_str());
      return 1;
    }
    size_t at = s.find(piece);
    if (at == std::string::npos) {
      TraceWrite(id, "CheckClientfuzzy_非マスク文字列の場所が見つかりません。%s :%s\n", s.c_str(), piece.c_str());
      return 1;
    }
    s.erase(0, at + piece.size());
    p = star == std::string::npos ? std::string() : p.substr(star);
    // An exhausted subject matches only if nothing but stars remains. For example, "10.0.0."
    // against "10.0.0.*" leaves "*" and matches.
    if (s.empty()) {
      bool m = p.find_first_not_of('*') == std::string::npos;
      TraceWrite(id, m ? "CheckClientfuzzy_一致しました。%s :%s\n" : "CheckClientfuzzy_一致しません。%s :%s\n",
                 subject.c_str(), pattern.c_str());
      return m ? 0 : 1;
    }
  }
}
