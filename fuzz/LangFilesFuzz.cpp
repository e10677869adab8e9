// libFuzzer target: a language file as it may come from anywhere (any encoding, any damage),
// decoded and looked up. The decoded text is UTF-8 whatever came in, text that already is
// UTF-8 comes back as it was, and a found text is never longer than its limit.

#include "base/Utf8.h"
#include "config/LangText.h"
#include "config/TextDecoding.h"
#include "fuzz/FuzzCheck.h"

#include <string>

namespace {

using namespace velkin;

size_t CodePoints(std::string_view utf8) {
    size_t n = 0;
    for (const char c : utf8)
        n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto [pick, bytes] = fuzz::Split(data, size);
    const DecodedText decoded = DecodeLanguageText(bytes);
    FUZZ_CHECK(utf8::IsValid(decoded.utf8));
    if (utf8::IsValid(bytes)) {
        std::string_view plain = bytes;
        if (plain.starts_with("\xEF\xBB\xBF"))
            plain.remove_prefix(3);
        if (!(bytes.size() >= 2 && (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF"))))
            FUZZ_CHECK(decoded.utf8 == plain);
    }

    static constexpr std::string_view kSections[] = {lang::kMenu,  lang::kPanel, lang::kTooltip, lang::kMessage,
                                                     lang::kLabel, lang::kSync,  lang::kBrowser};
    const std::string_view section = kSections[pick % std::size(kSections)];
    // FindLangText is this look-up in what DecodeLanguageText gave; going to the text directly
    // decodes the bytes once per input rather than once per look-up.
    const std::string text = FindLangTextInUtf8(decoded.utf8, pick % 64, section);
    FUZZ_CHECK(CodePoints(text) <= kMaxLangTextChars && utf8::IsValid(text));
    // A number the file may not hold, or may hold in another section: the whole text is read.
    const std::string other = FindLangTextInUtf8(decoded.utf8, pick % 2 ? 1000 : -1, section);
    FUZZ_CHECK(CodePoints(other) <= kMaxLangTextChars && utf8::IsValid(other));
    return 0;
}
