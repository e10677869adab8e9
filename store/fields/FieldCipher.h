#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velkin {

// The stored form of an enciphered text column: Camellia-256 under `key` (the content key
// or an item password) with the deployment's FieldSalt, in Base64NoPad; with `compress` the
// text is deflated as a zlib stream first (note texts). An empty key leaves the text as it is.
std::string EncipherField(std::string_view text, std::string_view key, bool compress);

// The reverse of EncipherField; nothing on any failure (bad base64, wrong key, bad zlib data).
std::optional<std::string> TryDecipherField(std::string_view stored, std::string_view key, bool compress);

// As TryDecipherField, with every failure read as the empty text.
std::string DecipherField(std::string_view stored, std::string_view key, bool compress);

// A stored field moved from key `from` to key `to`: what EncipherField(TryDecipherField(stored,
// from, compress), to, compress) gives for the texts Velkin writes, and nothing when `stored`
// does not decipher under `from`. With both keys set the deciphered bytes are enciphered again
// as they are, so a note stays deflated as it was (its zlib stream is not checked); it reads
// back the same under `to`.
std::optional<std::string> RekeyField(std::string_view stored, std::string_view from, std::string_view to,
                                      bool compress);

// A 22-character verifier of an item password: 8 random bytes and their first 7 again,
// enciphered under the password. It proves a password without keeping it.
std::string MakeVerifier(std::string_view password);

// True when `password` made `checksum`; an empty checksum (no item password) is true for any
// password; a checksum not 22 characters long, or an empty password, is false.
bool CheckVerifier(std::string_view checksum, std::string_view password);

} // namespace velkin
