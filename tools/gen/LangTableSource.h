#pragma once

#include <string>

namespace velkin::gen {

// velkin-gen lang-source: checks a language table kept as UTF-8 text in the source tree (every
// non-blank line a "[SECTION]" header or "number=text", numbers without leading zeros, no key
// twice in a section, no line before the first section) and writes it in `encoding` ("ASCII" or
// "GBK") with CR LF line ends as a C++ source defining `symbol`. Returns the process exit code.
int LangTableSource(const std::string& tablePath, const std::string& encoding, const std::string& symbol,
                    const std::string& outPath);

} // namespace velkin::gen
