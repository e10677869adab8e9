#include "store/fields/ScrambleText.h"

#include "config/Deployment.h"

#include "base/Utf8.h"

namespace velkin {
namespace {

bool IsSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

char32_t ScrambleChar(char32_t c, uint32_t h) {
    char32_t image;
    if (c <= 0x7F) {
        image = (c ^ h) & 0x7F;
    } else if (c > 0xFFFF) {
        return c;
    } else {
        image = c ^ (h & 0xFFFF);
        // A non-ASCII character must not turn into ASCII (the ASCII rule would then map it
        // back to a different character) nor into a surrogate (which has no UTF-8 form).
        // Keeping it as it is keeps the map one-to-one and its own inverse.
        if (image <= 0x7F || IsSurrogate(image))
            return c;
    }
    return image == 0 ? c : image;
}

} // namespace

uint32_t ScrambleKeyHash(std::string_view keyString) {
    if (keyString.empty())
        return 0;
    uint32_t h = 0;
    auto mix = [&h](std::string_view bytes) {
        for (char b : bytes) // each byte counts as a signed 8-bit value
            h = h * 1313u + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(b)));
    };
    mix(keyString);
    mix(BuiltinDeployment().fieldSalt);
    return h & 0x7FFFFFFFu;
}

std::string ScrambleText(std::string_view text, std::string_view keyString) {
    const uint32_t h = ScrambleKeyHash(keyString);
    if (h == 0)
        return std::string(text);
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        char32_t c = 0;
        // Surrogates are read leniently: other writers stored them for characters whose
        // image fell into that range, and scrambling them again gives those characters back.
        const size_t len = utf8::Decode(text, c, /*allowSurrogates=*/true);
        if (len == 0) { // undecodable: dropped
            text.remove_prefix(1);
            continue;
        }
        if (c == 0)
            break;
        text.remove_prefix(len);
        utf8::Append(out, ScrambleChar(c, h));
    }
    return out;
}

} // namespace velkin
