#pragma once

#include <string>
#include <string_view>

namespace velkin {

// A new 22-character item identifier: the 16 bytes of a random RFC 4122 UUID in Base64NoPad.
std::string NewUuid();

// The MD5 digest of `bytes` in Base64NoPad (22 characters); empty for empty input.
std::string Md5Base64(std::string_view bytes);

} // namespace velkin
