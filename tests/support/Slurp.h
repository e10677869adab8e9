#pragma once

#include <filesystem>
#include <string>

namespace velkin::testing {

// The whole content of a file, byte for byte (a database or a deflated block as readily as
// text); empty when the file cannot be opened, so a test can compare against "" for a file that
// should not be there.
std::string Slurp(const std::filesystem::path& path);

} // namespace velkin::testing
