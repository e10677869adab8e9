#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velkin {

// Base64 with the URL-safe alphabet ('-' and '_'), never padded. The writer puts CR LF after
// every 72 characters it writes (16 bytes give 22 characters and no break).
std::string Base64NoPadEncode(std::string_view bytes);

// Skips CR, LF, blanks and tabs; a final group of 2 or 3 characters is accepted. Any other
// character, or a final group of one, is a format error: nothing is returned.
std::optional<std::string> Base64NoPadDecode(std::string_view text);

} // namespace velkin
