#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace velkin {

// Every user-visible text comes from one language file (INI text with the sections MENU, PANEL,
// TOOLTIP, MESSAGE, LABEL, SYNC, BROWSER), looked up by section and number.

// Section names, as callers pass them.
namespace lang {
inline constexpr std::string_view kMenu = "MENU";
inline constexpr std::string_view kPanel = "PANEL";
inline constexpr std::string_view kTooltip = "TOOLTIP";
inline constexpr std::string_view kMessage = "MESSAGE";
inline constexpr std::string_view kLabel = "LABEL";
inline constexpr std::string_view kSync = "SYNC";
inline constexpr std::string_view kBrowser = "BROWSER";
} // namespace lang

// At most this many characters of a text are returned.
inline constexpr std::size_t kMaxLangTextChars = 1023;

// The file name under which the built-in table is written to the private temporary folder.
inline constexpr std::string_view kBuiltinLangFileName = "_#$16lO";

// Chooses the language file, once at start, after the profile is readable and before any window
// exists: Config\UiText when it names an existing file; otherwise the built-in table of the
// user's locale (BuiltinLangTableForLocale), written (over whatever was there) to the private
// temporary folder. The path is not written back to the profile. If the table cannot be written
// the path is used all the same, and every look-up yields an empty text. Never fails visibly.
void InitLanguage();

// The file InitLanguage chose; empty before it ran.
const std::filesystem::path& CurrentLanguageFile();

// The text of key `number` in `section` of the current language file, in UTF-8. The file is read
// at every call, so an edited file takes effect at the next look-up. Empty when the file, the
// section or the key is missing.
std::string LoadLangText(int number, std::string_view section);

// The same look-up in a given file.
std::string LoadLangTextFrom(const std::filesystem::path& file, int number, std::string_view section);

// The same look-up in the bytes of a language file (any encoding DecodeLanguageText knows).
std::string FindLangText(std::string_view fileBytes, int number, std::string_view section);

// The look-up in text already decoded to UTF-8. Lines end in CR LF, LF or CR; sections and keys
// match without regard to case; the first occurrence of a key counts; the value is the text after
// the first "=", without blanks at either end and without a pair of matching quotes around it,
// cut to kMaxLangTextChars characters.
std::string FindLangTextInUtf8(std::string_view text, int number, std::string_view section);

} // namespace velkin
