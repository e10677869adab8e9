#pragma once

#include "config/IniDocument.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace velkin {

// One configuration file (the profile, or the updater's state) as the registry key it stands
// for: integers and strings as text, binary values as hexadecimal. It is read whole when made;
// changes stay in memory until Save writes the file atomically.
//
// A file that cannot be read (not a regular file, unreadable, absurdly large) reads as empty and
// is never replaced, so that whatever it holds is not lost. Damaged values read as absent.
class ProfileFile {
public:
    static constexpr std::size_t kMaxBytes = 16 << 20;

    explicit ProfileFile(std::filesystem::path path);

    const std::filesystem::path& path() const { return m_path; }
    // False when the file exists but could not be read.
    bool usable() const { return m_usable; }

    std::optional<std::string> GetString(std::string_view section, std::string_view name) const;
    // A decimal number within the range of a 32-bit value; larger unsigned values wrap as a
    // registry DWORD read into an int does.
    std::optional<int> GetInt(std::string_view section, std::string_view name) const;
    std::optional<std::string> GetBinary(std::string_view section, std::string_view name) const;

    bool SetString(std::string_view section, std::string_view name, std::string_view value);
    bool SetInt(std::string_view section, std::string_view name, int value);
    bool SetBinary(std::string_view section, std::string_view name, std::string_view bytes);
    void Remove(std::string_view section, std::string_view name) { m_document.Remove(section, name); }
    void RemoveSection(std::string_view section) { m_document.RemoveSection(section); }
    bool ReplaceSection(std::string_view section, const std::vector<std::pair<std::string, std::string>>& entries) {
        return m_document.ReplaceSection(section, entries);
    }
    std::vector<std::pair<std::string, std::string>> Entries(std::string_view section) const {
        return m_document.Entries(section);
    }

    // Writes the file as it now stands; false when it cannot be written or was not readable.
    bool Save() const;

private:
    std::filesystem::path m_path;
    IniDocument m_document;
    bool m_usable = true;
};

} // namespace velkin
