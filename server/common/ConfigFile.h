#pragma once

#include "config/IniDocument.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velkin::server {

// A server's configuration file is a few dozen lines; one far larger is not one.
inline constexpr std::size_t kMaxConfigFileBytes = std::size_t{1} << 20;

// `path` made absolute against `folder`; an empty or an absolute path stays as it is.
std::string AbsolutePath(const std::string& folder, const std::string& path);

// A whole decimal number from `min` to `max`, in digits only: no sign, blank or suffix.
bool ParseNumber(std::string_view text, unsigned long long min, unsigned long long max, unsigned long long& out);

// A listening address: "host:port", "[v6-address]:port", or either without the port, which then
// is `defaultPort`. A bare IPv6 address needs its brackets, since its last group would be taken
// for the port. Sets `host` and `port` only when the whole text is understood.
bool ParseListenAddress(const std::string& text, int defaultPort, std::string& host, int& port);

// A server's configuration file, read whole and parsed, with what its settings need: the folder
// relative paths count from, and the file's name to put before every complaint.
class ConfigFile {
public:
    // Reads the file through the safe reader, which neither hangs on a FIFO nor reads a device
    // named where the file belongs; nothing, with "cannot read PATH" in `error`, when it is
    // missing, not a regular file or larger than kMaxConfigFileBytes.
    static std::optional<ConfigFile> Read(const std::string& path, std::string& error);

    const std::string& Path() const { return m_path; }
    // The file's folder, absolute.
    const std::string& Folder() const { return m_folder; }

    // The section's settings in file order (of a name written twice the first counts), the names
    // in lower case: they match without regard to case.
    std::vector<std::pair<std::string, std::string>> Settings(std::string_view section) const;

    // `value`, a path, made absolute against the file's folder.
    std::string Absolute(const std::string& value) const;

    // Reads setting `name`'s `value` into `field` as a whole number from `min` to `max`; false,
    // with "PATH: NAME must be a number from MIN to MAX" in `error`, when it is not one.
    template <class Field>
    bool Number(const std::string& name, const std::string& value, unsigned long long min, unsigned long long max,
                Field& field, std::string& error) const {
        unsigned long long n = 0;
        if (!ParseNumber(value, min, max, n)) {
            error = NumberFault(name, min, max);
            return false;
        }
        field = static_cast<Field>(n);
        return true;
    }

    // "PATH: what", the form of every complaint about the file.
    std::string Fault(const std::string& what) const { return m_path + ": " + what; }

private:
    ConfigFile(std::string path, std::string folder, IniDocument ini)
        : m_path(std::move(path)), m_folder(std::move(folder)), m_ini(std::move(ini)) {}
    std::string NumberFault(const std::string& name, unsigned long long min, unsigned long long max) const;

    std::string m_path;
    std::string m_folder;
    IniDocument m_ini;
};

} // namespace velkin::server
