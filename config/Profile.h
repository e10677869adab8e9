#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velkin {

// Sections and values of the profile.
namespace profile {
inline constexpr std::string_view kConfig = "Config";
inline constexpr std::string_view kFirstRun = "FirstRun"; // integer, 0 until the first start is over
inline constexpr std::string_view kPath = "Path";         // the program file, refreshed every start
inline constexpr std::string_view kDataBase = "DataBase"; // the database file to open
inline constexpr std::string_view kUiText = "UiText";     // a language file chosen by the user
inline constexpr std::string_view kIP = "IP";             // sync server host
inline constexpr std::string_view kPort = "Port";         // sync server port
inline constexpr std::string_view kBrowserSupport = "Browser\\Support";
inline constexpr std::string_view kBrowserCustom = "Browser\\Custom";
inline constexpr std::string_view kCustomCounts = "customcounts";
inline constexpr std::string_view kSetting = "Setting";
inline constexpr std::string_view kData = "data"; // the enciphered AppSettings record
} // namespace profile

// The profile (ProfilePath()), value by value. Each call reads the file, so a value written by
// another process is seen at once; each write replaces the file atomically. A missing or
// damaged value yields the default. Callers ignore write failures, as they always have; the
// result is there for tools and tests.
int GetProfileInt(std::string_view section, std::string_view value, int defaultValue);
std::string GetProfileString(std::string_view section, std::string_view value, std::string_view defaultValue = {});
std::optional<std::string> GetProfileBinary(std::string_view section, std::string_view value);
bool WriteProfileInt(std::string_view section, std::string_view value, int data);
bool WriteProfileString(std::string_view section, std::string_view value, std::string_view data);
bool WriteProfileBinary(std::string_view section, std::string_view value, std::string_view bytes);

// The updater's state values (UpdaterStatePath(), one section). Reading never creates anything:
// no file means no state.
std::optional<std::string> GetUpdaterValue(std::string_view value);
bool WriteUpdaterValue(std::string_view value, std::string_view data);
bool DeleteUpdaterValue(std::string_view value);

} // namespace velkin
