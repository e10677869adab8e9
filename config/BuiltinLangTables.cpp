#include "config/BuiltinLangTables.h"

#include <cstdlib>

// Written by velkin-gen at build time from resources/lang.
extern const char kVelkinLangChinese[];
extern const unsigned long kVelkinLangChineseSize;
extern const char kVelkinLangEnglish[];
extern const unsigned long kVelkinLangEnglishSize;

namespace velkin {
namespace {

// The language part of a locale name ends at its territory, code set or modifier.
bool IsChineseLocale(std::string_view name) {
    return name.substr(0, 2) == "zh" && (name.size() == 2 || name.find_first_of("_.@-", 2) == 2);
}

} // namespace

std::string_view BuiltinLangTable(int number) {
    switch (number) {
    case kChineseLangTable:
        return {kVelkinLangChinese, kVelkinLangChineseSize};
    case kEnglishLangTable:
        return {kVelkinLangEnglish, kVelkinLangEnglishSize};
    default:
        return {};
    }
}

int BuiltinLangTableForLocale() {
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value && *value)
            return IsChineseLocale(value) ? kChineseLangTable : kEnglishLangTable;
    }
    return kEnglishLangTable;
}

} // namespace velkin
