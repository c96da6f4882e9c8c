#include "privacy.h"

int PrivacyProtectMain(unsigned, std::string&, const std::string&, const std::string&, const std::string&) { return 0; }
