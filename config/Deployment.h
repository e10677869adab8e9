#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace velkin {

// The values a deployment chooses: key material, salts, hosts and addresses. They are read
// from the deployment settings file, never written in source code. Salts are held as raw
// bytes; everything else as the text written in the file.
struct Deployment {
    std::string defaultDbPassword;
    std::string dbKeyPassphrase;
    std::string serverKeyPassphrase;
    std::string fieldSalt; // 10 bytes
    std::string keySalt;   // 10 bytes
    std::string clientProof;
    std::string caIssuerName;
    std::string serviceHost;
    std::string syncHost;
    int syncPort = 0;
    std::string supportEmail;
    std::string documentationUrl;
    std::string registrationUrl;
    std::string passwordResetUrl;

    // Every key of the file as written, so that settings added later need no new field here.
    std::map<std::string, std::string, std::less<>> values;
};

enum class KeyMaterialRule {
    Required, // the file a build starts from
    Absent,   // the built-in copy: key material travels only in the key block
};

// Parses the text of a deployment file ("key = value" lines, ';' or '#' comments, section
// headers ignored) and checks every required value. On failure returns nothing and says why
// in `error`.
std::optional<Deployment> ParseDeployment(std::string_view text, KeyMaterialRule rule, std::string& error);

// True for the three values that make up the key material.
bool IsKeyMaterialName(std::string_view key);

// The deployment text with the key-material lines removed.
std::string StripKeyMaterial(std::string_view text);

// The deployment built into this program (without key material). Checked when it was built in.
const Deployment& BuiltinDeployment();

} // namespace velkin
