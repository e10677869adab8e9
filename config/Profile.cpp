/*
 * Gives access to single values in two files, the profile and the updater's state. Each call
 * builds its own ProfileFile, which reads the file, so nothing is shared between calls. Writers go
 * through ChangeFile, which applies one change and saves.
 */
#include "config/Profile.h"

#include "config/ProfileFile.h"
#include "config/XdgPaths.h"

namespace velkin {
namespace {

// The updater kept its values directly under the product's key, apart from the profile.
constexpr std::string_view kUpdaterSection = "Velkin";

// Save runs only if the change was accepted, so a name that cannot be written leaves the file on
// disk alone. The callers' lambdas may capture by reference because the change runs before this
// returns.
template <typename Change> bool ChangeFile(const std::filesystem::path& path, Change&& change) {
    ProfileFile file(path);
    return change(file) && file.Save();
}

} // namespace

int GetProfileInt(std::string_view section, std::string_view value, int defaultValue) {
    return ProfileFile(ProfilePath()).GetInt(section, value).value_or(defaultValue);
}

std::string GetProfileString(std::string_view section, std::string_view value, std::string_view defaultValue) {
    auto text = ProfileFile(ProfilePath()).GetString(section, value);
    // The default stands in for an absent value only; a stored empty string is returned as empty.
    // GetProfileInt differs, since GetInt treats empty text as absent.
    return text ? std::move(*text) : std::string(defaultValue);
}

std::optional<std::string> GetProfileBinary(std::string_view section, std::string_view value) {
    return ProfileFile(ProfilePath()).GetBinary(section, value);
}

bool WriteProfileInt(std::string_view section, std::string_view value, int data) {
    return ChangeFile(ProfilePath(), [&](ProfileFile& f) { return f.SetInt(section, value, data); });
}

bool WriteProfileString(std::string_view section, std::string_view value, std::string_view data) {
    return ChangeFile(ProfilePath(), [&](ProfileFile& f) { return f.SetString(section, value, data); });
}

bool WriteProfileBinary(std::string_view section, std::string_view value, std::string_view bytes) {
    return ChangeFile(ProfilePath(), [&](ProfileFile& f) { return f.SetBinary(section, value, bytes); });
}

std::optional<std::string> GetUpdaterValue(std::string_view value) {
    return ProfileFile(UpdaterStatePath()).GetString(kUpdaterSection, value);
}

bool WriteUpdaterValue(std::string_view value, std::string_view data) {
    return ChangeFile(UpdaterStatePath(), [&](ProfileFile& f) { return f.SetString(kUpdaterSection, value, data); });
}

// Does not use ChangeFile, which would save even when there was nothing to remove.
bool DeleteUpdaterValue(std::string_view value) {
    ProfileFile file(UpdaterStatePath());
    if (!file.GetString(kUpdaterSection, value))
        return true; // nothing to delete; in particular no file is made
    file.Remove(kUpdaterSection, value);
    return file.Save();
}

} // namespace velkin
