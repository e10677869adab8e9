#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace velkin {

// The text limits of a capture are in characters, as the fixed buffers of the grab result
// hold them; the text is UTF-8, so a cut must fall between characters.

// At most `maxChars` characters of `text` (UTF-8 code points; a broken sequence counts as
// one character per byte).
std::string CutToChars(std::string_view text, std::size_t maxChars);

} // namespace velkin
