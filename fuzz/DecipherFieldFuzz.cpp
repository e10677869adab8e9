// libFuzzer target: DecipherField over stored fields that were damaged or written by someone
// else, above all compressed notes: any bytes, enciphered properly, must inflate within the
// given bound or be refused. What EncipherField writes must decipher to the same text, with
// and without compression, and a re-key must keep it.

#include "fuzz/FuzzCheck.h"
#include "store/fields/FieldCipher.h"

#include <string>

namespace {

using namespace velkin;

constexpr std::string_view kKey = "5a0c3e9f71b2d4";
constexpr std::string_view kOtherKey = "item password";
constexpr size_t kLimit = size_t{1} << 20;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto [pick, rest] = fuzz::Split(data, size);
    const bool compress = pick & 1;
    switch ((pick >> 1) % 3) {
    case 0: {
        // A stored text as it is: base64, cipher and zlib stream all from outside.
        const auto plain = TryDecipherField(rest, kKey, compress, kLimit);
        if (plain)
            FUZZ_CHECK(plain->size() <= kLimit);
        RekeyField(rest, kKey, kOtherKey, compress, kLimit);
        break;
    }
    case 1: {
        // Any bytes, enciphered as a note's deflated text is: the zlib stream is the input.
        const std::string stored = EncipherField(rest, kKey, false);
        const auto plain = TryDecipherField(stored, kKey, true, kLimit);
        if (plain)
            FUZZ_CHECK(plain->size() <= kLimit);
        break;
    }
    default: {
        const std::string stored = EncipherField(rest, kKey, compress);
        FUZZ_CHECK(TryDecipherField(stored, kKey, compress, kLimit) == rest || rest.size() > kLimit);
        const auto moved = RekeyField(stored, kKey, kOtherKey, compress, kLimit);
        FUZZ_CHECK(moved && TryDecipherField(*moved, kOtherKey, compress, kLimit) == rest);
        break;
    }
    }
    return 0;
}
