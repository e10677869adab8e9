/*
 * Keeps an INI file as a list of text lines and parses those lines again for each question, so
 * there is no index to keep in step with edits. ParseLine classifies one line, SectionStarts and
 * SectionEnd turn a section name into line ranges, and the readers and editors walk those ranges.
 * A section may occur in several blocks, which are searched in file order. Values pass through
 * Escape on the way in and Unescape on the way out, and Text joins the lines again. Line indexes
 * hold only until the next insert or erase.
 */
#include "config/IniDocument.h"

#include "config/TextUtil.h"

#include <algorithm>
#include <charconv>
#include <set>

namespace velkin {

// The views point into the line given to ParseLine, so a Parsed must not be used once that line is
// changed or erased.
struct IniDocument::Parsed {
    enum Kind { Other, Header, Entry } kind = Other;
    std::string_view name; // section name for a header, value name for an entry
    std::string_view value;
};

// A final LF makes no empty last line: "a\nb\n" and "a\nb" both give two lines, and Text then ends
// both with LF.
IniDocument::IniDocument(std::string_view text) {
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        m_lines.emplace_back(line);
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
}

std::string IniDocument::Text() const {
    std::string text;
    for (const auto& line : m_lines) {
        text += line;
        // The reader takes one CR before the LF as part of the line end: a line that itself
        // ends in CR keeps it only if the end is written as CR LF.
        if (!line.empty() && line.back() == '\r')
            text += '\r';
        text += '\n';
    }
    return text;
}

IniDocument::Parsed IniDocument::ParseLine(std::string_view line) {
    Parsed p;
    line = TrimBlanks(line);
    if (line.empty() || line[0] == ';' || line[0] == '#')
        return p;
    if (line[0] == '[') {
        // A header without its "]" still opens a section, so that the lines below it never fall
        // into the section above.
        const auto close = line.find(']');
        p.kind = Parsed::Header;
        // For "[ab]" close is 3 and the name is the two characters from index 1; without a "]" the
        // rest of the line is the name.
        p.name = TrimBlanks(line.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
        return p;
    }
    // The first "=" divides the line, so a value may hold more of them: "a=b=c" is the name a with
    // the value "b=c".
    const auto eq = line.find('=');
    if (eq == std::string_view::npos)
        return p;
    p.kind = Parsed::Entry;
    p.name = TrimBlanks(line.substr(0, eq));
    p.value = TrimBlanks(line.substr(eq + 1));
    return p;
}

std::vector<std::size_t> IniDocument::SectionStarts(std::string_view section) const {
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < m_lines.size(); ++i) {
        const Parsed p = ParseLine(m_lines[i]);
        if (p.kind == Parsed::Header && EqualsNoCase(p.name, section))
            starts.push_back(i);
    }
    return starts;
}

// One past the section's last line: the index of the next header, whatever its name, or the line
// count when no header follows.
std::size_t IniDocument::SectionEnd(std::size_t headerIndex) const {
    std::size_t i = headerIndex + 1;
    while (i < m_lines.size() && ParseLine(m_lines[i]).kind != Parsed::Header)
        ++i;
    return i;
}

std::optional<std::string> IniDocument::Get(std::string_view section, std::string_view name) const {
    for (const std::size_t start : SectionStarts(section)) {
        const std::size_t end = SectionEnd(start);
        for (std::size_t i = start + 1; i < end; ++i) {
            const Parsed p = ParseLine(m_lines[i]);
            if (p.kind == Parsed::Entry && EqualsNoCase(p.name, name))
                return Unescape(p.value);
        }
    }
    return std::nullopt;
}

std::vector<std::pair<std::string, std::string>> IniDocument::Entries(std::string_view section) const {
    std::vector<std::pair<std::string, std::string>> entries;
    std::set<std::string> seen;
    for (const std::size_t start : SectionStarts(section)) {
        const std::size_t end = SectionEnd(start);
        for (std::size_t i = start + 1; i < end; ++i) {
            const Parsed p = ParseLine(m_lines[i]);
            // insert reports true only for a name not seen before in lowercase, across all blocks
            // of the section; the spelling returned is that of the first occurrence.
            if (p.kind == Parsed::Entry && seen.insert(LowerAscii(p.name)).second)
                entries.emplace_back(std::string(p.name), Unescape(p.value));
        }
    }
    return entries;
}

namespace {

// ParseLine trims names, so one with blanks at its ends would be read back as a different name.
bool IsWritableName(std::string_view name) {
    return !name.empty() && name.find_first_of("\r\n") == std::string_view::npos &&
           TrimBlanks(name).size() == name.size();
}

} // namespace

bool IniDocument::IsWritableSection(std::string_view section) {
    return IsWritableName(section) && section.find(']') == std::string_view::npos;
}

bool IniDocument::IsWritableValueName(std::string_view name) {
    // A name starting with one of these characters would be read back as a header or a comment.
    // IsWritableName goes first because name[0] needs a non-empty name.
    return IsWritableName(name) && name.find('=') == std::string_view::npos && name[0] != '[' && name[0] != ';' &&
           name[0] != '#';
}

bool IniDocument::Set(std::string_view section, std::string_view name, std::string_view value) {
    if (!IsWritableSection(section) || !IsWritableValueName(name))
        return false;
    const std::string line = std::string(name) + "=" + Escape(value);

    const auto starts = SectionStarts(section);
    for (const std::size_t start : starts) {
        const std::size_t end = SectionEnd(start);
        for (std::size_t i = start + 1; i < end; ++i) {
            const Parsed p = ParseLine(m_lines[i]);
            if (p.kind == Parsed::Entry && EqualsNoCase(p.name, name)) {
                // This is the occurrence Get reads, so replacing it is enough; later duplicates
                // stay in the file, hidden behind it. The caller's spelling of the name replaces
                // the old one.
                m_lines[i] = line;
                return true;
            }
        }
    }
    if (!starts.empty()) {
        // After the section's last non-blank line, so that the blank line before the next section stays.
        std::size_t at = SectionEnd(starts.front());
        // With "[a]", "x=1", "" and "[b]" at 0 to 3, at goes from 3 to 2 and the new line lands
        // right below "x=1". The lower bound keeps it below the header when the section is empty.
        while (at > starts.front() + 1 && TrimBlanks(m_lines[at - 1]).empty())
            --at;
        m_lines.insert(m_lines.begin() + static_cast<std::ptrdiff_t>(at), line);
        return true;
    }
    if (!m_lines.empty() && !TrimBlanks(m_lines.back()).empty())
        m_lines.emplace_back();
    m_lines.push_back("[" + std::string(section) + "]");
    m_lines.push_back(line);
    return true;
}

void IniDocument::Remove(std::string_view section, std::string_view name) {
    // Last section first, so that erasing lines does not move the sections still to visit.
    const auto starts = SectionStarts(section);
    for (auto start = starts.rbegin(); start != starts.rend(); ++start) {
        // The test sees i before the decrement, the body after it: for a header at 4 and an end of
        // 7 the body runs with 6 and 5, never with the header. Going down, an erase shifts only
        // lines already visited.
        for (std::size_t i = SectionEnd(*start); i-- > *start + 1;) {
            const Parsed p = ParseLine(m_lines[i]);
            if (p.kind == Parsed::Entry && EqualsNoCase(p.name, name))
                m_lines.erase(m_lines.begin() + static_cast<std::ptrdiff_t>(i));
        }
    }
}

void IniDocument::RemoveSection(std::string_view section) {
    const auto starts = SectionStarts(section);
    // Backwards, so that the start indexes still to visit stay valid. Comments and blank lines up
    // to the next header go too.
    for (auto it = starts.rbegin(); it != starts.rend(); ++it) {
        const std::size_t end = SectionEnd(*it);
        m_lines.erase(m_lines.begin() + static_cast<std::ptrdiff_t>(*it),
                      m_lines.begin() + static_cast<std::ptrdiff_t>(end));
    }
}

bool IniDocument::ReplaceSection(std::string_view section,
                                 const std::vector<std::pair<std::string, std::string>>& entries) {
    if (!IsWritableSection(section))
        return false;
    // All names are checked before RemoveSection runs, so that a refusal leaves the old section in
    // place.
    for (const auto& entry : entries)
        if (!IsWritableValueName(entry.first))
            return false;
    RemoveSection(section);
    if (!m_lines.empty() && !TrimBlanks(m_lines.back()).empty())
        m_lines.emplace_back();
    m_lines.push_back("[" + std::string(section) + "]");
    for (const auto& [name, value] : entries)
        m_lines.push_back(name + "=" + Escape(value));
    return true;
}

// Blanks need escaping only at the ends, where ParseLine would trim them: a space, "a", a tab and
// "b" become \x20a\tb. A backslash is doubled so that C:\new does not come back with a line break
// in it. Bytes from 0x80 up pass unchanged, which keeps UTF-8 text readable in the file.
std::string IniDocument::Escape(std::string_view value) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        // Unsigned, because a negative char would pass the test for control bytes and index kHex
        // out of range.
        const auto c = static_cast<unsigned char>(value[i]);
        const bool edgeBlank = (c == ' ' || c == '\t') && (i == 0 || i + 1 == value.size());
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else if (c == '\t' && !edgeBlank)
            out += "\\t";
        else if (c < 0x20 || c == 0x7F || edgeBlank) {
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else
            out += static_cast<char>(c);
    }
    return out;
}

std::string IniDocument::Unescape(std::string_view stored) {
    std::string out;
    out.reserve(stored.size());
    for (std::size_t i = 0; i < stored.size(); ++i) {
        const char c = stored[i];
        if (c != '\\' || i + 1 >= stored.size()) {
            out += c;
            continue;
        }
        const char next = stored[i + 1];
        // Both digits must be present and hexadecimal: \x41 gives "A", while \x4g stays as text
        // because from_chars stops before the end of the second digit.
        unsigned byte = 0;
        if (next == '\\' || next == 'n' || next == 'r' || next == 't') {
            out += next == '\\' ? '\\' : next == 'n' ? '\n' : next == 'r' ? '\r' : '\t';
            ++i;
        } else if (next == 'x' && i + 3 < stored.size() &&
                   std::from_chars(stored.data() + i + 2, stored.data() + i + 4, byte, 16).ptr ==
                       stored.data() + i + 4) {
            out += static_cast<char>(byte);
            i += 3;
        } else {
            // Only the backslash is copied; the character after it is taken as ordinary text in
            // the next round, so \q stays \q.
            out += c;
        }
    }
    return out;
}

} // namespace velkin
