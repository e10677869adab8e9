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

// Whether every byte of `s` belongs to a well-formed sequence: no overlong form, nothing above
// U+10FFFF, no surrogate code point.
bool IsValid(std::string_view s);

// The longest prefix of `s` of at most `maxBytes` bytes that does not end inside a character.
std::string_view CutAtCharBoundary(std::string_view s, size_t maxBytes);

// Characters as the user sees them counted. A byte that starts no complete sequence counts as
// one character of its own, so that text of any validity has a count and any cut stays bounded.
size_t CountChars(std::string_view s);

// The first `maxChars` characters of `s` as CountChars counts them; never cut inside one.
std::string_view FirstChars(std::string_view s, size_t maxChars);

} // namespace velkin::utf8
