/*
 * Holds the steps the item commands share: parsing arguments, checking numbers and identifiers,
 * reading files, opening the store and escaping output. The checks report a refusal through Fail
 * or an empty optional and leave it to the caller to stop. `rc` is written on failure alone.
 */
#include "tools/velkinctl/ItemCommandSupport.h"

#include <charconv>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace velkinctl::items {

std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

bool OpenStore(velkin::ItemStore& store, const std::string& path, int& rc) {
    // Must succeed before Open is tried. /proc/self/exe is Linux's link to the running executable,
    // so the lookup does not depend on the current directory.
    if (!store.LoadKeyMaterial("/proc/self/exe")) {
        rc = Fail("key material missing");
        return false;
    }
    switch (store.Open(path, Env("VELKIN_PASSWORD"))) {
    case velkin::kOpenOk:
        return true;
    case velkin::kOpenFailed:
        rc = Fail(path + ": wrong password, or not a Velkin database");
        break;
    case velkin::kOpenNeedsUpgrade:
        rc = Fail(path + ": made by an older version; run velkinctl upgrade");
        break;
    case velkin::kOpenTooNew:
        rc = Fail(path + ": made by a newer version of Velkin");
        break;
    default:
        rc = Fail(path + ": cannot open");
        break;
    }
    return false;
}

std::optional<std::string> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    // An empty file sets failbit on `text`, not on `in`, and so yields an empty string rather than
    // nothing.
    if (in.bad())
        return std::nullopt;
    return text.str();
}

std::string Escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::optional<int> ParseNumber(std::string_view text, int low, int high) {
    int value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Comparing `end` refuses trailing characters: "12a" stops at the 'a'. Numbers too large for
    // int fail through `ec`, and from_chars takes no leading space or '+'.
    if (ec != std::errc() || end != text.data() + text.size() || value < low || value > high)
        return std::nullopt;
    return value;
}

bool CheckUuid(const std::string& uuid) {
    // Tests the length alone; whether such an item exists is for the store to find out.
    if (uuid.size() == 22)
        return true;
    Fail("'" + uuid + "' is not an item identifier (22 characters)");
    return false;
}

std::optional<CommandLine> ParseArgs(const std::string& name, const std::vector<std::string>& args, size_t positional,
                                     const std::set<std::string>& flags, const std::set<std::string>& options,
                                     const std::string& usage, int& rc) {
    std::string error;
    auto cl = CommandLine::Parse(args, flags, options, error);
    if (!cl) {
        rc = Fail(error + "; usage: velkinctl " + name + " " + usage, 2);
        return std::nullopt;
    }
    if (cl->positional().size() != positional) {
        rc = Fail("usage: velkinctl " + name + " " + usage, 2);
        return std::nullopt;
    }
    return cl;
}

} // namespace velkinctl::items
