#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velkin {

// The stored form of an enciphered text column: Camellia-256 under `key` (the content key
// or an item password) with the deployment's FieldSalt, in Base64NoPad; with `compress` the
// text is deflated as a zlib stream first (note texts). An empty key leaves the text as it is.
std::string EncipherField(std::string_view text, std::string_view key, bool compress);

// The longest note text the store writes or inflates: a few bytes of deflated data may claim
// gigabytes, and a note is text somebody typed or pasted.
inline constexpr size_t kMaxNoteBytes = size_t{64} << 20;

// How far a stored note (`storedLength` characters) may inflate, given the size recorded with
// it (vk_doc.nDocSize). Writers record the plain text's length in bytes, which bounds it; an
// item-password change records the stored text's own length instead, and a missing size (0)
// says nothing, so then only kMaxNoteBytes holds.
size_t NoteSizeLimit(int64_t recordedSize, size_t storedLength);

// The reverse of EncipherField; nothing on any failure (bad base64, wrong key, bad zlib data,
// a note that inflates beyond `maxPlain` bytes).
std::optional<std::string> TryDecipherField(std::string_view stored, std::string_view key, bool compress,
                                            size_t maxPlain = kMaxNoteBytes);

// As TryDecipherField, with every failure read as the empty text.
std::string DecipherField(std::string_view stored, std::string_view key, bool compress,
                          size_t maxPlain = kMaxNoteBytes);

// A stored field moved from key `from` to key `to`: what EncipherField(TryDecipherField(stored,
// from, compress), to, compress) gives for the texts Velkin writes, and nothing when `stored`
// does not decipher under `from`. With both keys set the deciphered bytes are enciphered again
// as they are, so a note stays deflated as it was (its zlib stream is not checked); it reads
// back the same under `to`. `maxPlain` bounds a note that must be inflated.
std::optional<std::string> RekeyField(std::string_view stored, std::string_view from, std::string_view to,
                                      bool compress, size_t maxPlain = kMaxNoteBytes);

// A 22-character verifier of an item password: 8 random bytes and their first 7 again,
// enciphered under the password. It proves a password without keeping it.
std::string MakeVerifier(std::string_view password);

// True when `password` made `checksum`; an empty checksum (no item password) is true for any
// password; a checksum not 22 characters long, or an empty password, is false.
bool CheckVerifier(std::string_view checksum, std::string_view password);

} // namespace velkin
