#pragma once

#include <string_view>

namespace velkin {

// The empty database every new database is made from, and the help database; both made at
// build time and enciphered with the key of the empty password.
std::string_view BuiltinTemplateDatabase();
std::string_view BuiltinHelpDatabase();

} // namespace velkin
