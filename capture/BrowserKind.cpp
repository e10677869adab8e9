/*
 * Maps a program's file name to a browser kind and, separately, to a brand name. Both lookups cut
 * the path down with ExecutableFileName and scan a constant table without regard to case. They can
 * answer differently: "/usr/bin/chromium" has the kind of Chrome but the name "Chromium", while
 * "/usr/bin/brave" has a name and the kind 0.
 */
#include "capture/BrowserKind.h"

#include "config/TextUtil.h"

#include <array>
#include <utility>

namespace velkin {
namespace {

using namespace browser_kind;

// The declared size must follow the rows: too small does not compile, too large pads the table
// with empty names.
constexpr std::array<std::pair<std::string_view, BrowserKind>, 21> kExecutables{{
    {"iexplore.exe", kInternetExplorer},
    {"firefox.exe", kFirefox},
    {"safari.exe", kSafari},
    {"chrome.exe", kChrome},
    {"Opera.exe", kOpera},
    {"QQBrowser.exe", kQqBrowser},
    {"liebao.exe", kLiebao},
    {"TheWorld.exe", kTheWorld},
    {"360se.exe", k360Safe},
    {"SogouExplorer.exe", kSogou},
    {"Maxthon.exe", kMaxthon},
    {"360chrome.exe", k360Chrome},
    {"UCBrowser.exe", kUcBrowser},
    // The same browsers as Linux runs them.
    {"firefox", kFirefox},
    {"firefox-esr", kFirefox},
    {"firefox-bin", kFirefox},
    {"chrome", kChrome},
    {"google-chrome", kChrome},
    {"chromium", kChrome},
    {"chromium-browser", kChrome},
    {"opera", kOpera},
}};

// Brand names are the same in every language.
constexpr std::array<std::pair<std::string_view, std::string_view>, 10> kNames{{
    {"chromium", "Chromium"},
    {"chromium-browser", "Chromium"},
    {"brave", "Brave"},
    {"brave-browser", "Brave"},
    {"msedge", "Microsoft Edge"},
    {"microsoft-edge", "Microsoft Edge"},
    {"microsoft-edge-stable", "Microsoft Edge"},
    {"msedge.exe", "Microsoft Edge"},
    {"vivaldi", "Vivaldi"},
    {"vivaldi-bin", "Vivaldi"},
}};

} // namespace

std::string_view BrowserNameFromExecutable(std::string_view path) {
    const std::string_view name = ExecutableFileName(path);
    for (const auto& [executable, browser] : kNames)
        if (EqualsNoCase(name, executable))
            return browser;
    return {};
}

// The result is a view into the caller's path and is valid only as long as that text. A path
// ending in a separator gives an empty name.
std::string_view ExecutableFileName(std::string_view path) {
    const std::size_t separator = path.find_last_of("/\\");
    return separator == std::string_view::npos ? path : path.substr(separator + 1);
}

BrowserKind KindFromExecutable(std::string_view path) {
    // A bare name is refused: "firefox" gives 0, "/usr/bin/firefox" gives 11.
    if (path.find_last_of("/\\") == std::string_view::npos)
        return kUnknown;
    const std::string_view name = ExecutableFileName(path);
    for (const auto& [executable, kind] : kExecutables)
        if (EqualsNoCase(name, executable))
            return kind;
    return kUnknown;
}

} // namespace velkin
