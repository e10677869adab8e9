#pragma once

#include <string>
#include <vector>

namespace velkinctl {

// velkinctl settings [--reset]: the settings record of the user's profile, field by field.
int RunSettings(const std::vector<std::string>& args);
extern const char* const kSettingsHelp;

} // namespace velkinctl
