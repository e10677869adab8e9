/*
 * Pairs locale environments with the built-in language table expected for each, and supplies a
 * scoped setter whose three arguments match a row's three variables, so a test can loop over the
 * rows.
 */
#pragma once

#include "config/BuiltinLangTables.h"
#include "tests/support/ScopedEnv.h"

namespace velkin {

// Sets LC_ALL, LC_MESSAGES and LANG of this process (nullptr: unset) and puts the old values back
// afterwards.
class ScopedLocale : public ScopedEnv {
public:
    // All three variables are passed every time, so a value inherited from the developer's shell
    // cannot decide a case.
    ScopedLocale(const char* lcAll, const char* lcMessages, const char* lang)
        : ScopedEnv({{"LC_ALL", lcAll}, {"LC_MESSAGES", lcMessages}, {"LANG", lang}}) {}
};

// Locale environments and the built-in table each one gets.
struct LocaleCase {
    const char* what;
    // Here nullptr means unset and "" means set but empty; the rows cover both.
    const char* lcAll;
    const char* lcMessages;
    const char* lang;
    int table;
};

// In these rows the first non-empty value of LC_ALL, LC_MESSAGES and LANG decides: "",
// "zh_CN.UTF-8", "en_US.UTF-8" expects Chinese. The "zu_ZA.UTF-8" row fails a match on the letter
// z alone.
inline constexpr LocaleCase kLocaleCases[] = {
    {"LC_ALL wins over LANG", "zh_CN.UTF-8", nullptr, "en_US.UTF-8", kChineseLangTable},
    {"LC_ALL wins over Chinese LANG", "en_US.UTF-8", nullptr, "zh_CN.UTF-8", kEnglishLangTable},
    {"empty LC_ALL falls to LC_MESSAGES", "", "zh_CN.UTF-8", "en_US.UTF-8", kChineseLangTable},
    {"LC_MESSAGES wins over LANG", nullptr, "en_GB.UTF-8", "zh_CN.UTF-8", kEnglishLangTable},
    {"empty LC_MESSAGES falls to LANG", nullptr, "", "zh_CN.GB18030", kChineseLangTable},
    {"Traditional Chinese", nullptr, nullptr, "zh_TW.UTF-8", kChineseLangTable},
    {"language only", nullptr, nullptr, "zh", kChineseLangTable},
    {"English", nullptr, nullptr, "en_US.UTF-8", kEnglishLangTable},
    {"C", nullptr, nullptr, "C", kEnglishLangTable},
    {"POSIX in LC_ALL", "POSIX", nullptr, "zh_CN.UTF-8", kEnglishLangTable},
    {"another language beginning with z", nullptr, nullptr, "zu_ZA.UTF-8", kEnglishLangTable},
    {"nothing set", nullptr, nullptr, nullptr, kEnglishLangTable},
    {"all empty", "", "", "", kEnglishLangTable},
};

} // namespace velkin
