#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velkin {

// The three strings every database key depends on. They travel in a 128-byte enciphered
// block appended to each program file, never in the program's data or source.
struct KeyMaterial {
    std::string defaultDbPassword;   // stands in for an empty database password
    std::string dbKeyPassphrase;     // enciphers the digest of a password into the DbKey
    std::string serverKeyPassphrase; // deciphers the server's key into the ContentKey

    // Each 1 to 14 characters.
    bool Valid() const;
};

constexpr size_t kKeyBlockSize = 128;

// The block as appended to a program file, enciphered with a key made from the deployment's
// salts. Decoding checks the marker, the cipher and a digest of the content; a damaged block
// decodes to nothing.
std::string EncodeKeyBlock(const KeyMaterial& material, std::string_view fieldSalt, std::string_view keySalt);
std::optional<KeyMaterial> DecodeKeyBlock(std::string_view block, std::string_view fieldSalt,
                                          std::string_view keySalt);

// The block at the end of the file at `path`, under the built-in deployment's salts.
std::optional<KeyMaterial> ReadKeyBlock(const std::string& path);

// The 22-character key of a database's pages for `password` (DefaultDbPassword when empty).
std::string DeriveDbKey(std::string_view password, const KeyMaterial& material, std::string_view keySalt);

// The 14-hex-digit ContentKey from the server's 22-character key; empty when the server key
// is not 22 characters, does not decipher, or fails its check.
std::string ContentKeyFromServerKey(std::string_view serverKey, const KeyMaterial& material,
                                    std::string_view keySalt);

// The 22-character key a server issues for a database whose ContentKey is the 14 hex digits
// `contentKey` (the reverse of ContentKeyFromServerKey); empty when `contentKey` is not 14
// hex digits.
std::string MakeServerKey(std::string_view contentKey, const KeyMaterial& material, std::string_view keySalt);

} // namespace velkin
