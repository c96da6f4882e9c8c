// Client access control: who may use the proxy.
#pragma once
#include <string>

#include "../console/settings.h"

// 0 admitted, 1 refused.
int CheckClientAuthrization(unsigned id, const std::string& name, const std::string& address,
                            const AccessRulesRec& rules);
// 0 when `subject` (up to its first blank or tab) matches the wildcard `pattern`, else 1.
int CheckClientfuzzy(unsigned id, const std::string& subject, const std::string& pattern);
// Stores an "allow from=" (allow true) or "deny from=" pattern read from the settings.
void SetAccessPattern(AccessRulesRec& rules, bool allow, const std::string& pattern);
