#pragma once

#include <string>
#include <string_view>

namespace velkin {

// Small text helpers shared by the profile and the language files. ASCII rules only: the names
// they compare are ASCII, and the bytes of other characters are never changed.

// Without blanks (spaces and tabs) at either end.
std::string_view TrimBlanks(std::string_view s);
bool EqualsNoCase(std::string_view a, std::string_view b);
std::string LowerAscii(std::string_view s);

} // namespace velkin
