#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velkin {

enum class TextEncoding { Utf8, Utf16, Gbk, Locale };

struct DecodedText {
    std::string utf8;
    TextEncoding encoding;
};

// The text of a language file in UTF-8. Language files come from anywhere: a Windows user's
// table saved by Notepad, the built-in Chinese table in GBK, an edited copy in UTF-8. So:
//  1. a UTF-16 byte-order mark means UTF-16 (what Notepad calls "Unicode");
//  2. text that is valid UTF-8 is UTF-8 (a UTF-8 byte-order mark is dropped); pure ASCII lands
//     here too, and GBK text of any length is almost never valid UTF-8;
//  3. else text that is valid GBK is GBK (the code page the tables were written in);
//  4. else the encoding of the user's locale, with any byte it cannot decode replaced by U+FFFD,
//     so that the keys (ASCII) still match and nothing fails.
DecodedText DecodeLanguageText(std::string_view bytes);

// Strict conversion with iconv; nothing on any byte sequence `encoding` does not define.
std::optional<std::string> ConvertToUtf8(std::string_view bytes, const char* encoding);

} // namespace velkin
