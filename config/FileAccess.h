#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace velkin {

enum class ReadStatus {
    Ok,
    Missing,    // no such file: every value in it is absent
    Unreadable, // there is something, but not a regular file we may read, or larger than the limit
};

// Reads a whole regular file of at most `maxBytes`. Opens without blocking, so a FIFO or a device
// named where a configuration file belongs cannot hang the caller.
ReadStatus ReadWholeFile(const std::filesystem::path& path, std::size_t maxBytes, std::string& out);

enum class LinkRule {
    Follow,  // write the file a symbolic link points to, so that a profile kept elsewhere stays a link
    Replace, // replace the link itself (files of our own in our private folders)
};

// Replaces the file with `content` so that a reader sees the old or the new file, never a part:
// a temporary file beside it, flushed to disk, then renamed over it. Missing folders are made
// private to the user. A new file is readable by the user only; an existing one keeps its mode.
bool WriteFileAtomically(const std::filesystem::path& path, std::string_view content,
                         LinkRule links = LinkRule::Follow);

// Makes the folder and its missing parents, each new one with mode 0700; `path` itself is set to
// 0700 even when it already existed, since it holds files other users must not read or replace.
bool EnsurePrivateFolder(const std::filesystem::path& path);

} // namespace velkin
