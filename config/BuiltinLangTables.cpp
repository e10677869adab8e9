#include "config/BuiltinLangTables.h"

// Written by velkin-gen at build time from resources/lang.
extern const char kVelkinLangChinese[];
extern const unsigned long kVelkinLangChineseSize;
extern const char kVelkinLangEnglish[];
extern const unsigned long kVelkinLangEnglishSize;

namespace velkin {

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

} // namespace velkin
