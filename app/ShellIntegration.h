#pragma once

#include <filesystem>
#include <string>

namespace velkin {

// Makes ".velkin" files open with this program from the file manager: the MIME type
// application/x-velkin-database ("Velkin database", *.velkin), a desktop entry whose Exec is
// this program, and the program's icon (`iconSvg`, when given), under $XDG_DATA_HOME. Files
// already right are left alone; the desktop's caches are refreshed when their tools exist.
// Failures are ignored.
void RegisterFileType(const std::string& programPath, const std::string& iconSvg = {});

// The desktop entry that starts Velkin, as written for the menu, autostart and the desktop.
std::string DesktopEntry(const std::string& programPath, bool withMimeType);

// Autostart: $XDG_CONFIG_HOME/autostart/velkin.desktop.
std::filesystem::path AutostartEntryPath();
bool AutostartIsOn(const std::string& programPath);
bool WriteAutostartEntry(const std::string& programPath);

// A launcher on the user's desktop folder (xdg-user-dir DESKTOP, else ~/Desktop), executable.
bool WriteDesktopShortcut(const std::string& programPath);

} // namespace velkin
