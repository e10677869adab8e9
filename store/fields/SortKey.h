#pragma once

#include <string>
#include <string_view>

namespace velkin {

// The sort key of a title or an address: its first three ASCII characters, or a leading
// non-ASCII character alone, or the ASCII characters before the first non-ASCII one.
std::string MakeSortKey(std::string_view text);

} // namespace velkin
