#pragma once

#include "config/AppSettings.h"
#include "config/MachineIdentity.h"

#include <optional>
#include <string>
#include <string_view>

namespace velkin {

// The stored form of AppSettings: the 1192 bytes enciphered with Camellia-256 under a pass
// phrase made from the machine identity and the deployment's FieldSalt, kept as the profile's
// Setting\data value.

// Base64 of the MD5 digest of the identity's two texts: 24 characters.
std::string SettingsPassphrase(const MachineIdentity& identity);

std::string EncipherSettings(const AppSettings& settings, const MachineIdentity& identity);

// The record, when `stored` deciphers under this identity to at least 1192 bytes that carry the
// record's size and marker; nothing otherwise (another machine, a cut or damaged value).
std::optional<AppSettings> DecipherSettings(std::string_view stored, const MachineIdentity& identity);

// Reads Setting\data into the process record. Whatever goes wrong, the record keeps what it
// held (the defaults at start) and nothing is reported.
void LoadSettings();
void LoadSettings(const MachineIdentity& identity);

// Writes the process record as Setting\data. False when nothing was written.
bool SaveSettings();
bool SaveSettings(const MachineIdentity& identity);

} // namespace velkin
