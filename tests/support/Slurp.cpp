/*
 * Reads a file through a binary stream, so no byte is translated on the way.
 */
#include "tests/support/Slurp.h"

#include <fstream>
#include <sstream>

namespace velkin::testing {

std::string Slurp(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

} // namespace velkin::testing
