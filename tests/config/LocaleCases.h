/*
 * Supplies locale environments for tests: rows of settings for three locale variables, each with
 * the built-in table it must lead to, and a guard that applies such settings and undoes them. A
 * test builds the guard from a row, runs the code under test while the guard lives and compares
 * the outcome with the row's table. The environment belongs to the whole process, so nested guards
 * must end in reverse order.
 */
#pragma once

#include "config/BuiltinLangTables.h"

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velkin {

// Sets LC_ALL, LC_MESSAGES and LANG of this process (nullptr: unset) and puts the old values back
// afterwards.
class ScopedLocale {
public:
    ScopedLocale(const char* lcAll, const char* lcMessages, const char* lang) {
        const std::pair<const char*, const char*> wanted[] = {
            {"LC_ALL", lcAll}, {"LC_MESSAGES", lcMessages}, {"LANG", lang}};
        for (const auto& [name, value] : wanted) {
            const char* old = std::getenv(name);
            // Copied, since setenv may invalidate the pointer from getenv; nullopt keeps "unset"
            // apart from "set but empty".
            m_saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
            if (value)
                ::setenv(name, value, 1);
            else
                ::unsetenv(name);
        }
    }
    ~ScopedLocale() {
        for (const auto& [name, value] : m_saved) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }
    // A copy would put the old values back a second time.
    ScopedLocale(const ScopedLocale&) = delete;
    ScopedLocale& operator=(const ScopedLocale&) = delete;

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

// Locale environments and the built-in table each one gets.
struct LocaleCase {
    const char* what;
    const char* lcAll;
    const char* lcMessages;
    const char* lang;
    int table;
};

// The first non-empty variable decides, in the order LC_ALL, LC_MESSAGES, LANG, even when it names
// no Chinese locale: POSIX in LC_ALL hides a Chinese LANG.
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
