#pragma once

#include <string_view>

namespace velkin {

// The two language tables built into the program, numbered as the resources they were:
// Simplified Chinese in GBK (the default) and English in ASCII, both with CR LF line ends and
// the same sections and keys.
inline constexpr int kChineseLangTable = 181;
inline constexpr int kEnglishLangTable = 182;

// The bytes of table `number`; empty for any other number.
std::string_view BuiltinLangTable(int number);

} // namespace velkin
