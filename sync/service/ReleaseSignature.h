#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velkin::service {

// Release files are signed with Ed25519. Keys and signatures travel as base64 text: the
// public key as its 32 raw bytes, the signature as its 64 bytes; the private key lives in a
// PEM file that only the person who publishes releases holds.

// MD5 of a whole file as 32 lowercase hex digits; nothing when it cannot be read.
std::optional<std::string> FileMd5Hex(const std::string& path);

// Signs the file at `path` with the PEM private key in `keyFile`; the base64 signature, or
// nothing with the reason in `error`.
std::optional<std::string> SignReleaseFile(const std::string& path, const std::string& keyFile, std::string& error);

// True only when `signature` (base64) is a valid Ed25519 signature of the file's bytes under
// `publicKey` (base64 of 32 bytes). Any malformed input is a refusal.
bool VerifyReleaseFile(const std::string& path, std::string_view signature, std::string_view publicKey);

// Makes a key pair: `privatePemFile` (mode 0600) and the public key as base64 text, written
// to `publicFile`. False with the reason in `error`.
bool MakeReleaseKeyPair(const std::string& privatePemFile, const std::string& publicFile, std::string& error);

} // namespace velkin::service
