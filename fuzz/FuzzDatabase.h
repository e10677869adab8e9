#pragma once

// The database side of the fuzz targets: the key material they use, and the move between a
// database file under the page codec and its plain page image, which is what the fuzzer
// mutates (so that its changes land in SQLite's structures rather than in cipher text).

#include "store/keys/KeyMaterial.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace velkin::fuzz {

inline constexpr std::string_view kSourcePassword = "fuzz source";

KeyMaterial FuzzKeyMaterial();

// The page size a plain image declares in its header; nothing when the header names none.
std::optional<size_t> ImagePageSize(std::string_view image);

// The pages of the file at `path` deciphered under `dbKey`; nothing when they do not decipher.
std::optional<std::string> ReadPlainImage(const std::string& path, std::string_view dbKey);

// Writes `image` enciphered page by page under `dbKey` when it is a whole number of pages of
// the size its header declares; any other bytes are written as they are (damaged cipher text).
bool WriteDatabaseFile(const std::string& path, std::string_view image, std::string_view dbKey);

// A folder for the targets' scratch files: memory-backed where the system has one, since a
// target rewrites its files thousands of times a second and a disk file system flushes them.
std::filesystem::path ScratchFolder();

bool WriteFile(const std::string& path, std::string_view bytes);
std::string ReadFile(const std::string& path);

} // namespace velkin::fuzz
