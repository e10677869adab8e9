/*
 * Loads an INI file and supplies the helpers that check its values. Read remembers the file's
 * folder, against which Absolute resolves relative paths, so they do not depend on the working
 * directory at the time of use. ParseNumber and ParseListenAddress write their results only on
 * success, so a caller's earlier values survive bad input.
 */
#include "server/common/ConfigFile.h"

#include "config/FileAccess.h"

#include <cctype>
#include <charconv>
#include <filesystem>

namespace velkin::server {

namespace fs = std::filesystem;

// An empty path stays empty, so an unset value does not turn into the folder itself. The folder
// "/etc/app" and "../keys/a" give "/etc/keys/a"; this is done on the text alone, without following
// symbolic links.
std::string AbsolutePath(const std::string& folder, const std::string& path) {
    if (path.empty() || fs::path(path).is_absolute())
        return path;
    return (fs::path(folder) / path).lexically_normal().string();
}

bool ParseNumber(std::string_view text, unsigned long long min, unsigned long long max, unsigned long long& out) {
    unsigned long long v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // The end check demands that the whole text is a number: "80x" is refused, as are "", "+5" and
    // " 5". A value too large for the type sets ec.
    if (ec != std::errc() || end != text.data() + text.size() || v < min || v > max)
        return false;
    out = v;
    return true;
}

bool ParseListenAddress(const std::string& text, int defaultPort, std::string& host, int& port) {
    std::string h = text;
    std::string p;
    // "[::1]:8080" splits into ::1 and ":8080", then loses the colon; "[::1]" leaves the port
    // empty.
    if (!h.empty() && h.front() == '[') {
        const size_t close = h.find(']');
        if (close == std::string::npos)
            return false;
        p = h.substr(close + 1);
        h = h.substr(1, close - 1);
        if (!p.empty() && p.front() != ':')
            return false;
        if (!p.empty())
            p.erase(0, 1);
    } else if (const size_t colon = h.rfind(':'); colon != std::string::npos) {
        if (h.find(':') != colon)
            return false; // a bare IPv6 address needs brackets
        p = h.substr(colon + 1);
        h = h.substr(0, colon);
    }
    // The default holds when the port is missing or empty, as in "localhost:", and is not
    // range-checked here. A written port may be 0.
    unsigned long long number = static_cast<unsigned long long>(defaultPort);
    if (!p.empty() && !ParseNumber(p, 0, 65535, number))
        return false;
    if (h.empty())
        return false;
    host = h;
    port = static_cast<int>(number);
    return true;
}

std::optional<ConfigFile> ConfigFile::Read(const std::string& path, std::string& error) {
    std::string text;
    if (ReadWholeFile(path, kMaxConfigFileBytes, text) != ReadStatus::Ok) {
        error = "cannot read " + path;
        return std::nullopt;
    }
    return ConfigFile(path, fs::absolute(fs::path(path)).parent_path().string(), IniDocument(text));
}

// Names are lowered in the returned copy so callers can compare them in lower case; values keep
// their case. The cast to unsigned char is needed because tolower is undefined for negative
// values.
std::vector<std::pair<std::string, std::string>> ConfigFile::Settings(std::string_view section) const {
    auto entries = m_ini.Entries(section);
    for (auto& entry : entries)
        for (char& ch : entry.first)
            ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return entries;
}

std::string ConfigFile::Absolute(const std::string& value) const {
    return AbsolutePath(m_folder, value);
}

// Both bounds are allowed values, matching ParseNumber's range test.
std::string ConfigFile::NumberFault(const std::string& name, unsigned long long min, unsigned long long max) const {
    return Fault(name + " must be a number from " + std::to_string(min) + " to " + std::to_string(max));
}

} // namespace velkin::server
