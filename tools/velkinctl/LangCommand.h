#pragma once

#include <string>
#include <vector>

namespace velkinctl {

// velkinctl lang SECTION NUMBER [--file F]: one text of a language table.
int RunLang(const std::vector<std::string>& args);
extern const char* const kLangHelp;

} // namespace velkinctl
