/*
 * Turns a UTF-8 table of numbered texts in bracketed sections into a C++ source that holds it as
 * bytes in a chosen encoding. The text is checked line by line and rejoined with CR LF, then
 * converted, and only then wrapped and written. The checking and converting steps return false
 * with a message, which the entry function prints before returning 1, so a bad table leaves the
 * output untouched.
 */
#include "tools/gen/LangTableSource.h"

#include "tools/gen/FileIo.h"

#include <cerrno>
#include <iconv.h>
#include <iostream>
#include <set>
#include <string_view>
#include <utility>

namespace velkin::gen {
namespace {

std::string_view Trim(std::string_view s) {
    const auto first = s.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

// One to nine digits, which fits a 32-bit int, without leading zeros: "0" and "12" pass, "012"
// does not. With one spelling per number, comparing keys as text is enough to find duplicates.
bool IsKey(std::string_view key) {
    if (key.empty() || key.size() > 9 || (key[0] == '0' && key.size() > 1))
        return false;
    for (const char c : key)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// The table with CR LF line ends, or an error naming the first bad line.
bool CheckAndJoin(std::string_view text, std::string& joined, std::string& error) {
    std::string section;
    std::set<std::pair<std::string, std::string>> keys;
    int lineNo = 0;
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // A last line without a newline uses up the rest, which ends the loop.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        ++lineNo;
        // Drops the CR of a CR LF file, which would otherwise be doubled when the line end is
        // added.
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        joined.append(line).append("\r\n");

        const std::string_view trimmed = Trim(line);
        if (trimmed.empty())
            continue;
        if (trimmed.front() == '[') {
            if (trimmed.back() != ']' || trimmed.size() < 3) {
                error = "line " + std::to_string(lineNo) + ": bad section header";
                return false;
            }
            section = std::string(trimmed.substr(1, trimmed.size() - 2));
            continue;
        }
        // The untrimmed line is used, so a space before the number is an error. Only the first '='
        // separates; later ones belong to the text.
        const auto eq = line.find('=');
        if (eq == std::string_view::npos || !IsKey(line.substr(0, eq))) {
            error = "line " + std::to_string(lineNo) + ": expected number=text";
            return false;
        }
        if (section.empty()) {
            error = "line " + std::to_string(lineNo) + ": text before the first section";
            return false;
        }
        // Keys are unique per section, so [A] and [B] may both hold 5, but a section opened twice
        // still counts as one.
        if (!keys.emplace(section, std::string(line.substr(0, eq))).second) {
            error = "line " + std::to_string(lineNo) + ": key " + std::string(line.substr(0, eq)) + " twice in [" +
                    section + "]";
            return false;
        }
    }
    return true;
}

bool Encode(const std::string& utf8, const std::string& encoding, std::string& out, std::string& error) {
    if (encoding == "ASCII") {
        for (std::size_t i = 0; i < utf8.size(); ++i)
            if (static_cast<unsigned char>(utf8[i]) >= 0x80) {
                error = "non-ASCII byte at offset " + std::to_string(i);
                return false;
            }
        out = utf8;
        return true;
    }
    iconv_t cd = ::iconv_open(encoding.c_str(), "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        error = "no converter to " + encoding;
        return false;
    }
    // Room for two bytes per input byte plus 16, so 100 bytes get 216. An encoding needing more
    // makes iconv fail, which is reported below.
    out.assign(utf8.size() * 2 + 16, '\0');
    char* src = const_cast<char*>(utf8.data());
    std::size_t left = utf8.size();
    char* dst = out.data();
    std::size_t room = out.size();
    const std::size_t r = ::iconv(cd, &src, &left, &dst, &room);
    // Saved at once, because closing the converter may change errno.
    const int err = errno;
    ::iconv_close(cd);
    if (r == static_cast<std::size_t>(-1) || left != 0) {
        error = "cannot convert to " + encoding + " at byte " + std::to_string(utf8.size() - left) +
                (err == EILSEQ ? " (a character " + encoding + " lacks, or bad UTF-8)" : "");
        return false;
    }
    // What iconv left unused is cut off: of 216 bytes with 116 left, 100 remain.
    out.resize(out.size() - room);
    return true;
}

} // namespace

int LangTableSource(const std::string& tablePath, const std::string& encoding, const std::string& symbol,
                    const std::string& outPath) {
    std::string text, joined, encoded, error;
    if (!ReadFile(tablePath, text)) {
        std::cerr << "velkin-gen: cannot read " << tablePath << "\n";
        return 1;
    }
    if (!CheckAndJoin(text, joined, error) || !Encode(joined, encoding, encoded, error)) {
        std::cerr << "velkin-gen: " << tablePath << ": " << error << "\n";
        return 1;
    }
    if (!WriteIfChanged(outPath, ByteArraySource(symbol, encoded))) {
        std::cerr << "velkin-gen: cannot write " << outPath << "\n";
        return 1;
    }
    return 0;
}

} // namespace velkin::gen
