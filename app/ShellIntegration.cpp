/*
 * Ties the program into a freedesktop.org desktop by writing small files under the user's data,
 * config and desktop folders. DesktopEntry builds the launcher text that the menu, autostart and
 * desktop writers share, and QuotedExec escapes the program path in it. Writers go through
 * WriteIfDifferent, so a repeated call with the same program path leaves matching files untouched
 * and skips the cache tools.
 */
#include "app/ShellIntegration.h"

#include "config/FileAccess.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>

#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace velkin {
namespace {

namespace fs = std::filesystem;

// Only an absolute value of the variable counts. With XDG_DATA_HOME set to "data" and HOME to
// /home/a, the result is /home/a/.local/share; without HOME the fallback hangs off the root.
fs::path XdgHome(const char* variable, const char* fallback) {
    const char* v = std::getenv(variable);
    if (v && *v == '/')
        return v;
    const char* home = std::getenv("HOME");
    return fs::path(home ? home : "/") / fallback;
}

// A file that can't be opened reads as empty text, the same as an empty file; callers that must
// tell them apart check for existence first.
std::string Slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Writes `content` unless the file already holds it; `changed` tells whether it wrote.
bool WriteIfDifferent(const fs::path& path, const std::string& content, bool& changed) {
    changed = false;
    std::error_code ec;
    if (fs::exists(path, ec) && Slurp(path) == content)
        return true;
    // A failed write leaves `changed` false too, so nothing is refreshed for a file that was not
    // replaced.
    changed = WriteFileAtomically(path, content);
    return changed;
}

// The program path as the Exec value of a desktop entry. Three levels of escaping, innermost
// first: a literal % is written %% (field codes); inside the double quotes a backslash, ", `
// and $ take a backslash; and the value, being a desktop entry string, escapes every backslash
// again and writes line breaks, tabs and carriage returns as \n, \t and \r.
std::string QuotedExec(const std::string& programPath) {
    // For example /opt/a$b 5% becomes "/opt/a\$b 5%%" after this loop and "/opt/a\\$b 5%%" after
    // the second. A backslash in the path ends up as four.
    std::string quoted = "\"";
    for (char c : programPath) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted += '\\';
        quoted += c;
        if (c == '%')
            quoted += '%';
    }
    quoted += '"';
    std::string value;
    for (char c : quoted) {
        switch (c) {
        case '\\':
            value += "\\\\";
            break;
        case '\n':
            value += "\\n";
            break;
        case '\t':
            value += "\\t";
            break;
        case '\r':
            value += "\\r";
            break;
        default:
            value += c;
            break;
        }
    }
    return value;
}

// Blocks until the tool has ended; its exit code is ignored.
void RunIfPresent(const QString& tool, const QStringList& args) {
    const QString found = QStandardPaths::findExecutable(tool);
    if (!found.isEmpty())
        QProcess::execute(found, args);
}

constexpr const char* kMimeXml = R"(<?xml version="1.0" encoding="UTF-8"?>
<mime-info xmlns="http://www.freedesktop.org/standards/shared-mime-info">
  <mime-type type="application/x-velkin-database">
    <comment>Velkin database</comment>
    <glob pattern="*.velkin"/>
  </mime-type>
</mime-info>
)";

} // namespace

std::string DesktopEntry(const std::string& programPath, bool withMimeType) {
    std::string e = "[Desktop Entry]\nType=Application\nName=Velkin\nComment=Notes, links and logins\n";
    // The %f stays outside the quotes and is added after the escaping, so it is the one live field
    // code: the file manager puts the opened file there.
    e += "Exec=" + QuotedExec(programPath) + (withMimeType ? " %f" : "") + "\n";
    e += "Icon=velkin\nTerminal=false\nCategories=Utility;\n";
    if (withMimeType)
        e += "MimeType=application/x-velkin-database;\n";
    return e;
}

void RegisterFileType(const std::string& programPath, const std::string& iconSvg) {
    const fs::path data = XdgHome("XDG_DATA_HOME", ".local/share");
    bool mimeChanged = false, entryChanged = false, iconChanged = false;
    if (!iconSvg.empty()) {
        WriteIfDifferent(data / "icons/hicolor/scalable/apps/velkin.svg", iconSvg, iconChanged);
        WriteIfDifferent(data / "icons/hicolor/scalable/mimetypes/application-x-velkin-database.svg", iconSvg,
                         iconChanged);
    }
    WriteIfDifferent(data / "mime/packages/velkin.xml", kMimeXml, mimeChanged);
    WriteIfDifferent(data / "applications/velkin.desktop", DesktopEntry(programPath, true), entryChanged);
    // The tool takes the mime folder, not the packages folder below it, and reads the XML just
    // written, so it has to run after the write.
    if (mimeChanged)
        RunIfPresent("update-mime-database", {QString::fromStdString((data / "mime").string())});
    if (entryChanged)
        RunIfPresent("update-desktop-database", {QString::fromStdString((data / "applications").string())});
}

fs::path AutostartEntryPath() { return XdgHome("XDG_CONFIG_HOME", ".config") / "autostart/velkin.desktop"; }

// The first Exec line decides. An entry written for a program at another path counts as off, and
// so does a missing file, which reads as no lines.
bool AutostartIsOn(const std::string& programPath) {
    std::istringstream in(Slurp(AutostartEntryPath()));
    std::string line;
    const QString expected = QString::fromStdString(QuotedExec(programPath));
    while (std::getline(in, line)) {
        if (line.rfind("Exec=", 0) == 0)
            return QString::fromStdString(line.substr(5)).compare(expected, Qt::CaseInsensitive) == 0;
    }
    return false;
}

// The entry is built without %f because AutostartIsOn compares the whole Exec value with the bare
// quoted path.
bool WriteAutostartEntry(const std::string& programPath) {
    bool changed = false;
    return WriteIfDifferent(AutostartEntryPath(), DesktopEntry(programPath, false), changed);
}

bool WriteDesktopShortcut(const std::string& programPath) {
    QString desktop;
    QProcess userDir;
    userDir.start("xdg-user-dir", {"DESKTOP"});
    // If the tool is missing, fails or takes over three seconds, `desktop` stays empty and the
    // fallback below applies. Trimming drops the line break that ends the tool's output.
    if (userDir.waitForFinished(3000) && userDir.exitCode() == 0)
        desktop = QString::fromUtf8(userDir.readAllStandardOutput()).trimmed();
    if (desktop.isEmpty())
        desktop = QDir::home().filePath("Desktop");
    const fs::path path = fs::path(desktop.toStdString()) / "Velkin.desktop";
    bool changed = false;
    // True also when the file was already right, so the chmod below restores a lost executable
    // bit.
    if (!WriteIfDifferent(path, DesktopEntry(programPath, false), changed))
        return false;
    // Desktops start only launchers marked executable.
    return ::chmod(path.c_str(), 0755) == 0;
}

} // namespace velkin
