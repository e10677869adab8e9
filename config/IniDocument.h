#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velkin {

// The text of one profile file: "[section]" lines and "name=value" lines. Section and value
// names match without regard to case, as registry names do; where a name occurs twice the first
// occurrence counts. Every line is kept as it was read, so a change rewrites only the line it
// touches and lines the reader does not understand (garbage, comments) survive a save.
//
// Values are stored escaped: a backslash, line breaks, tabs and other control bytes, and blanks
// at either end are written as \\, \n, \r, \t, \xHH, so that any string (a path with a line
// break in it, say) comes back exactly as it was written. Hand-written lines are read leniently:
// blanks around the name and the value are dropped, an unknown escape is kept as written.
class IniDocument {
public:
    IniDocument() = default;
    explicit IniDocument(std::string_view text);

    std::string Text() const;

    // The unescaped value, or nothing when the section or the name is missing.
    std::optional<std::string> Get(std::string_view section, std::string_view name) const;
    // Every name of the section with its unescaped value, first occurrences only, in file order.
    std::vector<std::pair<std::string, std::string>> Entries(std::string_view section) const;

    // False (and nothing changes) for names that cannot be written as a line: empty, with a line
    // break, a "=" in a value name, a "]" in a section name, or blanks at either end.
    bool Set(std::string_view section, std::string_view name, std::string_view value);
    // Removes every occurrence of the name in the section.
    void Remove(std::string_view section, std::string_view name);
    // Removes the section with all its lines.
    void RemoveSection(std::string_view section);
    // Removes the section and writes it anew at the end with these values, in one pass however
    // long the list. False (and nothing changes) when a name cannot be written.
    bool ReplaceSection(std::string_view section, const std::vector<std::pair<std::string, std::string>>& entries);

    static std::string Escape(std::string_view value);
    static std::string Unescape(std::string_view stored);

private:
    struct Parsed;
    static Parsed ParseLine(std::string_view line);
    static bool IsWritableSection(std::string_view section);
    static bool IsWritableValueName(std::string_view name);
    // Index of the first line of every section named `section`, the header included.
    std::vector<std::size_t> SectionStarts(std::string_view section) const;
    std::size_t SectionEnd(std::size_t headerIndex) const;

    std::vector<std::string> m_lines;
};

} // namespace velkin
