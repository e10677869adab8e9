#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace velkin {

// The key hash that drives ScrambleText: 0 for an empty key string.
uint32_t ScrambleKeyHash(std::string_view keyString);

// Scrambles titles, addresses, tag lists and password tips under the content key. Each
// character maps to one character, so a scrambled search token is a substring of a
// scrambled text exactly when the plain token is of the plain text. The map is its own
// inverse: the same call with the same key string unscrambles. An empty key string, or one
// whose hash is 0, leaves the text as it is.
std::string ScrambleText(std::string_view text, std::string_view keyString);

} // namespace velkin
