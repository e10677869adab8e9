#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velkin::server {

// The client's sign-in password field holds at most 63 bytes; a longer password could never
// be sent.
inline constexpr size_t kMaxPasswordBytes = 63;
inline constexpr size_t kMaxEmailBytes = 255;

// An account name as kept and looked up: blanks at either end removed, ASCII letters in
// lower case. Nothing when it is no e-mail address the client would send (empty, no '@'
// after the first character, too long, control characters).
std::optional<std::string> NormaliseEmail(std::string_view text);

// The PBKDF2 iterations a new password hash costs unless the server is told otherwise.
inline constexpr unsigned kDefaultHashIterations = 600000;
// The fewest a configuration may ask for: below it a stolen hash falls to guessing at once.
inline constexpr unsigned kMinHashIterations = 1000;
// The most a stored hash may name; a larger figure would let a broken row stall a sign-in.
inline constexpr unsigned kMaxHashIterations = 100000000;

// A slow salted hash of a password (PBKDF2-HMAC-SHA256 with a random salt), as text that
// names its method and cost so that the cost can be raised later; checking it costs what it
// was made with.
std::string HashPassword(std::string_view password, unsigned iterations = kDefaultHashIterations);

// True when `password` made `stored`; compares in constant time. A stored text this server
// cannot read checks false.
bool VerifyPassword(std::string_view password, std::string_view stored);

} // namespace velkin::server
