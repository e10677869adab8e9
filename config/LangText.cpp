/*
 * Looks up user-visible texts by section and number in one language file. InitLanguage sets the
 * shared path; LoadLangText then passes it down through reading, decoding and a line-by-line
 * search. Nothing is cached but the path, and a failure at any stage ends as an empty text.
 */
#include "config/LangText.h"

#include "base/Utf8.h"
#include "config/BuiltinLangTables.h"
#include "config/FileAccess.h"
#include "config/Profile.h"
#include "config/TextDecoding.h"
#include "config/TextUtil.h"
#include "config/XdgPaths.h"

namespace velkin {
namespace {

// Language tables are a few dozen kilobytes; anything far larger is not one.
constexpr std::size_t kMaxLangFileBytes = 16 << 20;

// Empty until InitLanguage assigns it. There is no lock, so InitLanguage must be done before other
// threads look texts up.
std::filesystem::path& LanguageFilePath() {
    static std::filesystem::path path;
    return path;
}

// The error_code overload makes a file system error count as "no such file" instead of throwing.
bool IsExistingFile(const std::filesystem::path& path) {
    std::error_code ec;
    return !path.empty() && std::filesystem::is_regular_file(path, ec);
}

// The next line of `text` (without its end), advancing past it.
std::string_view NextLine(std::string_view& text) {
    const auto end = text.find_first_of("\r\n");
    const std::string_view line = text.substr(0, end);
    if (end == std::string_view::npos) {
        text = {};
    } else {
        // CR LF must be skipped as one line end, or each such line would be followed by an empty
        // one.
        const bool crlf = text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n';
        text.remove_prefix(end + (crlf ? 2 : 1));
    }
    return line;
}

std::string ValueOf(std::string_view raw) {
    std::string_view value = TrimBlanks(raw);
    // The size test keeps a lone quote from serving as both ends. One pair is removed, and blanks
    // inside it stay; the length limit applies to what is left.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    return std::string(utf8::FirstChars(value, kMaxLangTextChars));
}

} // namespace

std::string FindLangTextInUtf8(std::string_view text, int number, std::string_view section) {
    // Keys are compared as text, so "7" is found for 7 but "07" is not.
    const std::string key = std::to_string(number);
    bool inSection = false;
    while (!text.empty()) {
        const std::string_view line = TrimBlanks(NextLine(text));
        if (!line.empty() && line.front() == '[') {
            const auto close = line.find(']');
            const auto name = line.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1);
            // Set anew at each header, so a section split into several blocks is searched in all
            // of them.
            inSection = EqualsNoCase(TrimBlanks(name), section);
            continue;
        }
        const auto eq = line.find('=');
        // Comments need no test of their own: ";7=x" has the key ";7", which equals no number.
        if (inSection && eq != std::string_view::npos && EqualsNoCase(TrimBlanks(line.substr(0, eq)), key))
            return ValueOf(line.substr(eq + 1));
    }
    return {};
}

std::string FindLangText(std::string_view fileBytes, int number, std::string_view section) {
    return FindLangTextInUtf8(DecodeLanguageText(fileBytes).utf8, number, section);
}

std::string LoadLangTextFrom(const std::filesystem::path& file, int number, std::string_view section) {
    std::string bytes;
    if (file.empty() || ReadWholeFile(file, kMaxLangFileBytes, bytes) != ReadStatus::Ok)
        return {};
    return FindLangText(bytes, number, section);
}

std::string LoadLangText(int number, std::string_view section) {
    return LoadLangTextFrom(LanguageFilePath(), number, section);
}

void InitLanguage() {
    // Without a profile value this is an empty path, which IsExistingFile turns down, and the
    // built-in table is used.
    const std::filesystem::path chosen = GetProfileString(profile::kConfig, profile::kUiText);
    if (IsExistingFile(chosen)) {
        LanguageFilePath() = chosen;
        return;
    }
    const std::filesystem::path folder = PrivateTempFolder();
    const std::filesystem::path builtin = folder / kBuiltinLangFileName;
    // Failures are silent by design: the texts then read as empty.
    EnsurePrivateFolder(folder);
    WriteFileAtomically(builtin, BuiltinLangTable(BuiltinLangTableForLocale()), LinkRule::Replace);
    LanguageFilePath() = builtin;
}

const std::filesystem::path& CurrentLanguageFile() {
    return LanguageFilePath();
}

} // namespace velkin
