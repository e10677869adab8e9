// libFuzzer target: the address normaliser and the text scrambler, as properties. NormaliseUrl
// is total and idempotent (its stored form normalises to itself) and keeps the stored length;
// ScrambleText maps each character to one character and is its own inverse on any UTF-8 text
// (what the store writes), so a scrambled prefix is the prefix of the scrambled text.

#include "fuzz/FuzzCheck.h"
#include "store/fields/NormaliseUrl.h"
#include "store/fields/ScrambleText.h"

#include "base/Utf8.h"

#include <string>

namespace {

using namespace velkin;

// Strict UTF-8 without NUL, as the store's texts are; also the length of its first character.
bool IsStoredText(std::string_view text, size_t& firstLength) {
    firstLength = 0;
    while (!text.empty()) {
        char32_t c = 0;
        const size_t n = utf8::Decode(text, c);
        if (n == 0 || c == 0)
            return false;
        if (firstLength == 0)
            firstLength = n;
        text.remove_prefix(n);
    }
    return true;
}

void Url(std::string_view address) {
    const NormalisedUrl r = NormaliseUrl(address);
    FUZZ_CHECK(r.stored.size() <= kMaxUrlBytes);
    FUZZ_CHECK(address.starts_with(r.stored));
    const NormalisedUrl again = NormaliseUrl(r.stored);
    FUZZ_CHECK(again.stored == r.stored && again.normalised == r.normalised && again.urlMd5 == r.urlMd5 &&
               again.websiteMd5 == r.websiteMd5);
    FUZZ_CHECK(r.urlMd5.empty() == r.websiteMd5.empty());
}

void Scramble(std::string_view key, std::string_view text) {
    const std::string scrambled = ScrambleText(text, key);
    size_t first = 0;
    if (!IsStoredText(text, first)) {
        ScrambleText(scrambled, key);
        return;
    }
    FUZZ_CHECK(ScrambleText(scrambled, key) == text);
    size_t scrambledFirst = 0;
    FUZZ_CHECK(IsStoredText(scrambled, scrambledFirst));
    if (first > 0) {
        const std::string head = ScrambleText(text.substr(0, first), key);
        const std::string tail = ScrambleText(text.substr(first), key);
        FUZZ_CHECK(head + tail == scrambled);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto [pick, rest] = fuzz::Split(data, size);
    Url(rest);
    const size_t keyLength = std::min<size_t>(pick % 24, rest.size());
    Scramble(rest.substr(0, keyLength), rest.substr(keyLength));
    return 0;
}
