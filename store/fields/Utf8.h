#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace velkin::utf8 {

// Decodes one code point at the start of `s`. On success sets `cp` and returns its length in
// bytes; returns 0 for an undecodable sequence (overlong, truncated, above U+10FFFF). Code
// points U+D800..U+DFFF are accepted only with `allowSurrogates`: other writers of our stored
// forms have written them as three-byte sequences, and such text must still be readable.
size_t Decode(std::string_view s, char32_t& cp, bool allowSurrogates = false);

// Appends `cp` in UTF-8 (a surrogate code point as its three-byte form).
void Append(std::string& out, char32_t cp);

// The longest prefix of `s` of at most `maxBytes` bytes that does not end inside a character.
std::string_view CutAtCharBoundary(std::string_view s, size_t maxBytes);

} // namespace velkin::utf8
