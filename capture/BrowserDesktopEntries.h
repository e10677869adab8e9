#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace velkin {

// The folders of the desktop entries (.desktop files), most important first:
// $XDG_DATA_HOME/applications (default ~/.local/share/applications), then "applications" in each
// folder of $XDG_DATA_DIRS (default /usr/local/share:/usr/share).
std::vector<std::filesystem::path> DesktopEntryFolders();

// The Icon of the first desktop entry (folders in order, entries by name, sub-folders included)
// whose Exec program is `executable`: the same file once links are resolved (a bare program name
// is looked up in PATH), or a program of the same file name. The icon is given as the entry
// gives it: a name in the desktop's icon theme, or a file path. Empty when no entry names the
// executable or the one that does has no icon.
std::string FindDesktopEntryIcon(const std::string& executable, const std::vector<std::filesystem::path>& folders);

// The program an Exec value starts: its first word, quotes and escapes removed, past a leading
// "env" and its VARIABLE=value words. Empty when there is none.
std::string ExecProgram(const std::string& exec);

} // namespace velkin
