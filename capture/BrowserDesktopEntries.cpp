/*
 * Finds the icon a desktop gives a program by reading .desktop files until one of them starts that
 * program. FindDesktopEntryIcon lists each folder with EntriesIn, parses the files one by one with
 * ReadEntry, takes the program out of the Exec value with ExecProgram and compares it through
 * NamesExecutable. Nothing is kept between calls, so each lookup reads the disk again. Folders and
 * files that cannot be read count as empty and do not end the search.
 */
#include "capture/BrowserDesktopEntries.h"

#include "capture/BrowserKind.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>

namespace velkin {
namespace fs = std::filesystem;
namespace {

// Bounds for folders full of entries: enough for any desktop, never a walk without end.
constexpr std::size_t kMaxEntries = 20000;
// A larger file is not opened; it gives an empty Entry, which matches no program.
constexpr std::uintmax_t kMaxEntryBytes = 256 * 1024;

fs::path HomePath() {
    const char* home = std::getenv("HOME");
    return home && *home ? fs::path(home) : fs::path();
}

// A null value gives no parts, and empty parts are dropped: "/a::/b" gives "/a" and "/b". An empty
// part of PATH therefore does not stand for the current folder.
std::vector<std::string> SplitPathList(const char* value) {
    std::vector<std::string> parts;
    std::stringstream stream(value ? value : "");
    for (std::string part; std::getline(stream, part, ':');)
        if (!part.empty())
            parts.push_back(part);
    return parts;
}

// The words of an Exec value: blanks separate them; double quotes group, with backslash escapes.
std::vector<std::string> ExecWords(const std::string& exec) {
    std::vector<std::string> words;
    std::string word;
    bool inWord = false, quoted = false;
    for (std::size_t i = 0; i < exec.size(); ++i) {
        const char c = exec[i];
        if (quoted) {
            if (c == '\\' && i + 1 < exec.size())
                word.push_back(exec[++i]);
            else if (c == '"')
                quoted = false;
            else
                word.push_back(c);
        } else if (c == '"') {
            // The opening quote already starts a word, so "" gives an empty word, and text
            // touching the quotes joins it: a"b c"d is the single word "ab cd".
            quoted = inWord = true;
        } else if (c == ' ' || c == '\t') {
            if (inWord)
                words.push_back(std::move(word));
            // A moved-from string has unspecified content, so it must be cleared before the next
            // word is built.
            word.clear();
            inWord = false;
        } else {
            word.push_back(c);
            inWord = true;
        }
    }
    // The last word has no blank after it; a quote left open also ends here.
    if (inWord)
        words.push_back(std::move(word));
    return words;
}

fs::path FindInPath(const std::string& program) {
    for (const std::string& folder : SplitPathList(std::getenv("PATH"))) {
        const fs::path candidate = fs::path(folder) / program;
        std::error_code error;
        if (fs::is_regular_file(candidate, error))
            return candidate;
    }
    return {};
}

// canonical fails for a file that does not exist; the path is then compared as it is spelled.
fs::path Resolved(const fs::path& path) {
    std::error_code error;
    fs::path canonical = fs::canonical(path, error);
    return error ? path : canonical;
}

bool NamesExecutable(const std::string& program, const std::string& executable) {
    if (program.empty())
        return false;
    // The names are compared first because that needs no disk access. Links matter when the names
    // differ, as when /usr/bin/app links to /opt/app/app-bin.
    if (ExecutableFileName(program) == ExecutableFileName(executable))
        return true;
    const fs::path file = program.find('/') != std::string::npos ? fs::path(program) : FindInPath(program);
    return !file.empty() && Resolved(file) == Resolved(executable);
}

struct Entry {
    std::string exec;
    std::string icon;
    bool hidden = false;
};

Entry ReadEntry(const fs::path& file) {
    Entry entry;
    std::error_code error;
    // On failure file_size returns the largest uintmax_t, so the entry stays empty whichever half
    // of the test catches it.
    if (fs::file_size(file, error) > kMaxEntryBytes || error)
        return entry;
    std::ifstream in(file);
    bool inMainGroup = false;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.starts_with('[')) {
            // Other groups, such as desktop actions, can have an Exec and Icon of their own, which
            // would overwrite those of the main group.
            inMainGroup = line == "[Desktop Entry]";
            continue;
        }
        if (!inMainGroup)
            continue;
        // Only the first "=" splits the line, so "Exec=env A=1 app" keeps "env A=1 app" whole as
        // its value.
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos)
            continue;
        std::string key = line.substr(0, equals);
        std::string value = line.substr(equals + 1);
        const auto trim = [](std::string& s) {
            // With nothing but blanks, the first erase runs to npos and empties the string; npos +
            // 1 then wraps to 0, which is a valid position to erase from.
            s.erase(0, s.find_first_not_of(" \t"));
            s.erase(s.find_last_not_of(" \t") + 1);
        };
        trim(key);
        trim(value);
        if (key == "Exec")
            entry.exec = value;
        else if (key == "Icon")
            entry.icon = value;
        else if (key == "Hidden")
            entry.hidden = value == "true";
    }
    return entry;
}

std::vector<fs::path> EntriesIn(const fs::path& folder) {
    std::vector<fs::path> files;
    std::error_code error;
    // A missing folder sets the error, so the loop does not run and the list stays empty.
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, error);
    for (; !error && it != fs::recursive_directory_iterator() && files.size() < kMaxEntries; it.increment(error)) {
        std::error_code typeError;
        if (it->path().extension() == ".desktop" && it->is_regular_file(typeError))
            files.push_back(it->path());
    }
    // Directory iteration has no specified order; sorting keeps the first match the same from run
    // to run.
    std::sort(files.begin(), files.end());
    return files;
}

} // namespace

std::vector<fs::path> DesktopEntryFolders() {
    std::vector<fs::path> folders;
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    if (dataHome && *dataHome)
        folders.push_back(fs::path(dataHome) / "applications");
    else if (const fs::path home = HomePath(); !home.empty())
        folders.push_back(home / ".local/share/applications");
    const char* dataDirs = std::getenv("XDG_DATA_DIRS");
    std::vector<std::string> dirs = SplitPathList(dataDirs);
    // This also covers a value made of colons alone, which splits into no parts.
    if (dirs.empty())
        dirs = {"/usr/local/share", "/usr/share"};
    for (const std::string& dir : dirs)
        folders.push_back(fs::path(dir) / "applications");
    return folders;
}

// For "env A=1 /usr/bin/app %U" the index passes "env" and "A=1" and stops at "/usr/bin/app".
std::string ExecProgram(const std::string& exec) {
    const std::vector<std::string> words = ExecWords(exec);
    std::size_t i = 0;
    if (i < words.size() && ExecutableFileName(words[i]) == "env") {
        ++i;
        while (i < words.size() && words[i].find('=') != std::string::npos)
            ++i;
    }
    return i < words.size() ? words[i] : std::string();
}

std::string FindDesktopEntryIcon(const std::string& executable, const std::vector<fs::path>& folders) {
    if (executable.empty())
        return {};
    for (const fs::path& folder : folders) {
        for (const fs::path& file : EntriesIn(folder)) {
            const Entry entry = ReadEntry(file);
            if (!entry.hidden && NamesExecutable(ExecProgram(entry.exec), executable))
                return entry.icon;
        }
    }
    return {};
}

} // namespace velkin
