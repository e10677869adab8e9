/*
 * Derives a short sort key by decoding a text from its front.
 */
#include "store/fields/SortKey.h"

#include "base/Utf8.h"

namespace velkin {

std::string MakeSortKey(std::string_view text) {
    std::string key;
    size_t asciiCount = 0;
    for (std::string_view rest = text; !rest.empty() && asciiCount < 3;) {
        char32_t c = 0;
        const size_t len = utf8::Decode(rest, c);
        // Undecodable bytes are skipped one at a time, uncounted.
        if (len == 0) {
            rest.remove_prefix(1);
            continue;
        }
        if (c > 0x7F) {
            // "abé" gives "ab", "éab" gives "é".
            if (key.empty())
                key.assign(rest.substr(0, len));
            break;
        }
        key.push_back(static_cast<char>(c));
        ++asciiCount;
        rest.remove_prefix(len);
    }
    // Nothing decoded: the first three raw bytes serve, or none for an empty text.
    if (key.empty())
        key.assign(text.substr(0, 3));
    return key;
}

} // namespace velkin
