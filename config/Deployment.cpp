/*
 * Turns deployment text into a checked Deployment. ForEachLine and SplitLine cut the text into
 * trimmed pairs; ParseDeployment collects them in a map, then checks the values it needs in turn
 * and stops at the first failure with the reason in error. StripKeyMaterial uses the same helpers,
 * so it and the parser agree on which lines hold key material.
 */
#include "config/Deployment.h"

#include <array>
#include <charconv>

namespace velkin {
namespace {

constexpr std::array kKeyMaterialNames{"DefaultDbPassword", "DbKeyPassphrase", "ServerKeyPassphrase"};

// The carriage return counts as blank, so text with CR LF line ends parses the same as text with
// LF.
std::string_view Trim(std::string_view s) {
    const auto first = s.find_first_not_of(" \t\r");
    if (first == std::string_view::npos)
        return {};
    const auto last = s.find_last_not_of(" \t\r");
    return s.substr(first, last - first + 1);
}

// The last line needs no line end, and a final line end does not add an empty line after it.
template <typename F> void ForEachLine(std::string_view text, F&& f) {
    while (!text.empty()) {
        const auto end = text.find('\n');
        f(text.substr(0, end));
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
}

// Splits "key = value"; false for blank lines, comments and section headers.
bool SplitLine(std::string_view line, std::string_view& key, std::string_view& value) {
    line = Trim(line);
    if (line.empty() || line[0] == ';' || line[0] == '#' || line[0] == '[')
        return false;
    // Only the first = splits the line, so a value may contain more of them, as an address with a
    // query does. A line without one is skipped, not reported.
    const auto eq = line.find('=');
    if (eq == std::string_view::npos)
        return false;
    key = Trim(line.substr(0, eq));
    value = Trim(line.substr(eq + 1));
    return true;
}

bool HexToBytes(std::string_view hex, std::string& out) {
    if (hex.size() % 2 != 0)
        return false;
    out.clear();
    for (size_t i = 0; i < hex.size(); i += 2) {
        unsigned v = 0;
        // Checking where parsing stopped refuses a pair such as "1g", which from_chars alone would
        // accept as 1.
        const auto r = std::from_chars(hex.data() + i, hex.data() + i + 2, v, 16);
        if (r.ec != std::errc{} || r.ptr != hex.data() + i + 2)
            return false;
        out.push_back(static_cast<char>(v));
    }
    return true;
}

} // namespace

bool IsKeyMaterialName(std::string_view key) {
    for (const char* name : kKeyMaterialNames)
        if (key == name)
            return true;
    return false;
}

std::string StripKeyMaterial(std::string_view text) {
    std::string out;
    ForEachLine(text, [&](std::string_view line) {
        std::string_view key, value;
        if (SplitLine(line, key, value) && IsKeyMaterialName(key))
            return;
        out.append(line);
        out.push_back('\n');
    });
    return out;
}

std::optional<Deployment> ParseDeployment(std::string_view text, KeyMaterialRule rule, std::string& error) {
    Deployment d;
    int lineNo = 0;
    // ForEachLine cannot stop early, so once ok is false the remaining lines are passed over and
    // the first error is kept.
    bool ok = true;
    ForEachLine(text, [&](std::string_view line) {
        ++lineNo;
        std::string_view key, value;
        if (!ok || !SplitLine(line, key, value))
            return;
        if (key.empty()) {
            error = "line " + std::to_string(lineNo) + ": empty key";
            ok = false;
            return;
        }
        // The first occurrence wins, as in the language files.
        d.values.emplace(std::string(key), std::string(value));
    });
    if (!ok)
        return std::nullopt;

    auto get = [&](const char* name) -> const std::string* {
        const auto it = d.values.find(name);
        return it == d.values.end() ? nullptr : &it->second;
    };
    auto fail = [&](std::string message) {
        error = std::move(message);
        return std::nullopt;
    };

    for (const char* name : kKeyMaterialNames) {
        const std::string* v = get(name);
        if (rule == KeyMaterialRule::Absent) {
            // Even an empty value is refused here, since the key itself must not appear.
            if (v)
                return fail(std::string(name) + " must not be built in");
            continue;
        }
        if (!v || v->empty() || v->size() > 14)
            return fail(std::string(name) + " must be 1 to 14 characters");
    }
    // Under Required the loop above has already proved that all three keys exist, so get cannot
    // return null here. Under Absent the three fields stay empty.
    if (rule == KeyMaterialRule::Required) {
        d.defaultDbPassword = *get("DefaultDbPassword");
        d.dbKeyPassphrase = *get("DbKeyPassphrase");
        d.serverKeyPassphrase = *get("ServerKeyPassphrase");
    }

    for (auto [name, salt] : {std::pair{"FieldSalt", &d.fieldSalt}, std::pair{"KeySalt", &d.keySalt}}) {
        const std::string* v = get(name);
        if (!v || v->size() != 20 || !HexToBytes(*v, *salt))
            return fail(std::string(name) + " must be 20 hexadecimal digits (10 bytes)");
    }
    // The decoded bytes are compared, so the same digits written in another letter case still
    // count as equal.
    if (d.fieldSalt == d.keySalt)
        return fail("FieldSalt and KeySalt must differ");

    const std::string* proof = get("ClientProof");
    if (!proof || proof->size() != 7)
        return fail("ClientProof must be 7 ASCII characters");
    // The length was counted in bytes; this also limits each byte to space (0x20) through tilde
    // (0x7E), so a letter outside ASCII fails.
    for (unsigned char c : *proof)
        if (c < 0x20 || c > 0x7E)
            return fail("ClientProof must be 7 ASCII characters");
    d.clientProof = *proof;

    for (auto [name, field] : {std::pair{"CaIssuerName", &d.caIssuerName}, std::pair{"ServiceHost", &d.serviceHost},
                               std::pair{"SyncHost", &d.syncHost}, std::pair{"SupportEmail", &d.supportEmail},
                               std::pair{"DocumentationUrl", &d.documentationUrl},
                               std::pair{"RegistrationUrl", &d.registrationUrl},
                               std::pair{"PasswordResetUrl", &d.passwordResetUrl}}) {
        const std::string* v = get(name);
        if (!v || v->empty())
            return fail(std::string(name) + " is missing");
        *field = *v;
    }

    const std::string* port = get("SyncPort");
    // Starting at 0 matters: text without leading digits, or a number too large for int, leaves it
    // at 0, which the range check refuses. Trailing text, as in "9358x", fails the pointer
    // comparison.
    int portValue = 0;
    if (!port || std::from_chars(port->data(), port->data() + port->size(), portValue).ptr !=
                     port->data() + port->size() ||
        portValue < 1 || portValue > 65535)
        return fail("SyncPort must be a port number from 1 to 65535");
    d.syncPort = portValue;
    return d;
}

} // namespace velkin
