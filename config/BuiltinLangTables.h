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

// The built-in table for the user's locale, as the first of LC_ALL, LC_MESSAGES and LANG that is
// set and not empty names it: Chinese for a Chinese locale ("zh", "zh_CN.UTF-8", "zh_TW"),
// English for any other ("C", "POSIX", "en_US.UTF-8") and when none is set.
int BuiltinLangTableForLocale();

} // namespace velkin
