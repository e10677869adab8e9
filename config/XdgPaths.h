#pragma once

#include <filesystem>

namespace velkin {

// Where Velkin keeps its files, after the XDG base directory layout. Every call reads the
// environment afresh, so a test or a script can point a run elsewhere. Nothing is created here.

// $XDG_CONFIG_HOME/Velkin (default ~/.config/Velkin): the profile and the updater state.
std::filesystem::path ProfileFolder();
// The profile: every section and value of the configuration.
std::filesystem::path ProfilePath();
// The updater's state values, apart from the profile as the updater has always kept them.
std::filesystem::path UpdaterStatePath();
// $XDG_DATA_HOME/Velkin (default ~/.local/share/Velkin): stands for the program's folder, where
// "db.velkin" is looked for.
std::filesystem::path DataFolder();
// $XDG_CACHE_HOME/Velkin/tmp (default ~/.cache/Velkin/tmp): the private temporary folder for the
// language file, the certificate and the help database. Never a fixed name in the shared /tmp,
// where another user could plant a link.
std::filesystem::path PrivateTempFolder();

} // namespace velkin
