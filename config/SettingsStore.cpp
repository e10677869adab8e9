/*
 * Moves the process-wide settings record to and from one binary profile value. Saving enciphers
 * the record's raw bytes and writes them; loading reads, deciphers and checks a value before the
 * record is replaced. Both directions derive the cipher from the machine identity, so that must be
 * the same again for a value to read back.
 */
#include "config/SettingsStore.h"

#include "config/Deployment.h"
#include "config/Profile.h"
#include "store/fields/DerivedCipher.h"

#include <Poco/Base64Encoder.h>
#include <Poco/MD5Engine.h>

#include <bit>
#include <cstring>
#include <exception>
#include <sstream>

namespace velkin {

static_assert(std::endian::native == std::endian::little, "the record is stored little-endian, byte for byte");

namespace {

std::shared_ptr<const DerivedCipher> SettingsCipher(const MachineIdentity& identity) {
    return DerivedCipher::Get("camellia256", SettingsPassphrase(identity), BuiltinDeployment().fieldSalt);
}

} // namespace

std::string SettingsPassphrase(const MachineIdentity& identity) {
    Poco::MD5Engine md5;
    md5.update(identity.volumeSerial + identity.nodeId);
    // The digest is a reference into the engine, so md5 has to outlive the encoding below.
    const Poco::DigestEngine::Digest& digest = md5.digest();
    std::ostringstream out;
    {
        Poco::Base64Encoder encoder(out);
        encoder.write(reinterpret_cast<const char*>(digest.data()), static_cast<std::streamsize>(digest.size()));
        // Closing writes the last group: 16 bytes are five groups of three and one byte over, so
        // 20 + 4 = 24 characters, ending in "==".
        encoder.close();
    }
    return out.str();
}

std::string EncipherSettings(const AppSettings& settings, const MachineIdentity& identity) {
    return SettingsCipher(identity)->Encipher(
        std::string_view(reinterpret_cast<const char*>(&settings), sizeof settings));
}

std::optional<AppSettings> DecipherSettings(std::string_view stored, const MachineIdentity& identity) {
    if (stored.empty())
        return std::nullopt;
    const auto plain = SettingsCipher(identity)->Decipher(stored);
    if (!plain || plain->size() < sizeof(AppSettings))
        return std::nullopt;
    AppSettings settings;
    std::memcpy(&settings, plain->data(), sizeof settings);
    // Deciphering under a wrong key can still yield enough bytes, so the marker and size decide
    // whether they are a record.
    if (settings.nMarker != AppSettings::kMarker || settings.nSize != AppSettings::kSize)
        return std::nullopt;
    return settings;
}

void LoadSettings() {
    LoadSettings(MachineIdentity::Current());
}

void LoadSettings(const MachineIdentity& identity) {
    try {
        const auto stored = GetProfileBinary(profile::kSetting, profile::kData);
        if (!stored)
            return;
        if (const auto settings = DecipherSettings(*stored, identity))
            Settings() = *settings;
    } catch (const std::exception&) {
        // The cipher library failed; the record keeps what it held.
    }
}

bool SaveSettings() {
    return SaveSettings(MachineIdentity::Current());
}

bool SaveSettings(const MachineIdentity& identity) {
    try {
        const std::string stored = EncipherSettings(Settings(), identity);
        // A result shorter than the record cannot hold it, so the value already stored is left
        // alone.
        if (stored.size() < sizeof(AppSettings))
            return false;
        return WriteProfileBinary(profile::kSetting, profile::kData, stored);
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace velkin
