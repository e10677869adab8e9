/*
 * Checks that deployment settings written as text are parsed into fields and that a wrong value is
 * refused with a message saying which one. The tests share one good text, kValid, and each bad
 * text is made from it by a single change, so a refusal points to that change. The same text also
 * serves to check the variant without key material, which has to parse under
 * KeyMaterialRule::Absent while the full text must not.
 */
#include "config/Deployment.h"

#include <gtest/gtest.h>

#include <string>

namespace velkin {
namespace {

const char* kValid = R"(
; comment
[Deployment]
DefaultDbPassword = pw
DbKeyPassphrase = abcdefghijklmn
ServerKeyPassphrase = x
FieldSalt = 00112233445566778899
KeySalt = 99887766554433221100
ClientProof = ABCDEFG
CaIssuerName = Test CA
ServiceHost = 127.0.0.1
SyncHost = localhost
SyncPort = 9358
SupportEmail = a@b.example
DocumentationUrl = https://d.example/
RegistrationUrl = https://r.example/
PasswordResetUrl = https://p.example/
Extra = kept
)";

std::string Replace(std::string text, const std::string& line, const std::string& with) {
    const auto at = text.find(line);
    // A line that is not found is recorded here, and replace at npos then throws
    // std::out_of_range, so no case runs on unchanged text.
    EXPECT_NE(at, std::string::npos) << line;
    return text.replace(at, line.size(), with);
}

TEST(Deployment, ParsesEveryValue) {
    std::string error;
    const auto d = ParseDeployment(kValid, KeyMaterialRule::Required, error);
    ASSERT_TRUE(d) << error;
    EXPECT_EQ(d->defaultDbPassword, "pw");
    EXPECT_EQ(d->dbKeyPassphrase, "abcdefghijklmn");
    // The explicit length is needed because the first byte is zero: without it the string would
    // end at once. Twenty hex digits give ten bytes.
    EXPECT_EQ(d->fieldSalt, std::string("\x00\x11\x22\x33\x44\x55\x66\x77\x88\x99", 10));
    EXPECT_EQ(d->keySalt.size(), 10u);
    EXPECT_EQ(d->clientProof, "ABCDEFG");
    EXPECT_EQ(d->syncHost, "localhost");
    EXPECT_EQ(d->syncPort, 9358);
    EXPECT_EQ(d->values.at("Extra"), "kept");
}

TEST(Deployment, RejectsBadValues) {
    // Bad values sit close to good ones: 15 characters for DbKeyPassphrase where 14 pass, 19 hex
    // digits or a final z where 20 digits pass, 6 characters for ClientProof where 7 pass. An
    // empty replacement leaves a blank line, so the setting is missing.
    const struct {
        const char* line;
        const char* with;
        const char* why;
    } cases[] = {
        {"DefaultDbPassword = pw", "DefaultDbPassword = ", "DefaultDbPassword"},
        {"DbKeyPassphrase = abcdefghijklmn", "DbKeyPassphrase = abcdefghijklmno", "DbKeyPassphrase"},
        {"ServerKeyPassphrase = x", "", "ServerKeyPassphrase"},
        {"FieldSalt = 00112233445566778899", "FieldSalt = 0011223344556677889", "FieldSalt"},
        {"FieldSalt = 00112233445566778899", "FieldSalt = 0011223344556677889z", "FieldSalt"},
        {"KeySalt = 99887766554433221100", "KeySalt = 00112233445566778899", "differ"},
        {"ClientProof = ABCDEFG", "ClientProof = ABCDEF", "ClientProof"},
        {"ClientProof = ABCDEFG", "ClientProof = ABCDEF\x01", "ClientProof"},
        {"SyncPort = 9358", "SyncPort = 70000", "SyncPort"},
        {"SyncPort = 9358", "SyncPort = 93x", "SyncPort"},
        {"SupportEmail = a@b.example", "", "SupportEmail"},
    };
    for (const auto& c : cases) {
        // A fresh string per case keeps an earlier message from satisfying the search below.
        std::string error;
        EXPECT_FALSE(ParseDeployment(Replace(kValid, c.line, c.with), KeyMaterialRule::Required, error)) << c.with;
        EXPECT_NE(error.find(c.why), std::string::npos) << error;
    }
}

TEST(Deployment, BuiltInCopyCarriesNoKeyMaterial) {
    const std::string stripped = StripKeyMaterial(kValid);
    EXPECT_EQ(stripped.find("DefaultDbPassword"), std::string::npos);
    // Searching for the value as well catches a strip that drops only the name.
    EXPECT_EQ(stripped.find("abcdefghijklmn"), std::string::npos);
    std::string error;
    EXPECT_TRUE(ParseDeployment(stripped, KeyMaterialRule::Absent, error)) << error;
    // Key material left in a built-in copy is an error, not silently accepted.
    EXPECT_FALSE(ParseDeployment(kValid, KeyMaterialRule::Absent, error));

    const Deployment& builtin = BuiltinDeployment();
    EXPECT_TRUE(builtin.defaultDbPassword.empty());
    EXPECT_EQ(builtin.values.count("DbKeyPassphrase"), 0u);
    EXPECT_EQ(builtin.fieldSalt.size(), 10u);
    EXPECT_NE(builtin.fieldSalt, builtin.keySalt);
    EXPECT_FALSE(builtin.syncHost.empty());
}

} // namespace
} // namespace velkin
