#pragma once

#include <string>

namespace velkin::gen {

bool ReadFile(const std::string& path, std::string& out);
// Writes only when the content changed, so an unchanged input does not rebuild its users.
bool WriteIfChanged(const std::string& path, const std::string& content);
// A C++ source defining `const char NAME[]` and `const unsigned long NAMESize` with `bytes`;
// the bytes go in as numbers so that no setting appears as a string in generated sources.
std::string ByteArraySource(const std::string& name, const std::string& bytes);

} // namespace velkin::gen
