#pragma once

#include <string_view>

namespace velkin {

// Which browser a link came from, stored with each link as n8Browser: 0 unknown, 1 a program
// that embeds an Internet Explorer view (during a capture only), 10 to 22 the known browsers,
// 100 + n custom browser n of the registry.
using BrowserKind = int;

namespace browser_kind {
inline constexpr BrowserKind kUnknown = 0;
inline constexpr BrowserKind kEmbeddedExplorer = 1;
inline constexpr BrowserKind kInternetExplorer = 10;
inline constexpr BrowserKind kFirefox = 11;
inline constexpr BrowserKind kSafari = 12;
inline constexpr BrowserKind kChrome = 13;
inline constexpr BrowserKind kOpera = 14;
inline constexpr BrowserKind kQqBrowser = 15;
inline constexpr BrowserKind kLiebao = 16;
inline constexpr BrowserKind kTheWorld = 17;
inline constexpr BrowserKind k360Safe = 18;
inline constexpr BrowserKind kSogou = 19;
inline constexpr BrowserKind kMaxthon = 20;
inline constexpr BrowserKind k360Chrome = 21;
inline constexpr BrowserKind kUcBrowser = 22;
inline constexpr BrowserKind kFirstKnown = kInternetExplorer;
inline constexpr BrowserKind kLastKnown = kUcBrowser;
inline constexpr BrowserKind kFirstCustom = 100;
} // namespace browser_kind

inline constexpr bool IsKnownBrowser(BrowserKind kind) {
    return kind >= browser_kind::kFirstKnown && kind <= browser_kind::kLastKnown;
}

// The kind of browser an executable is, by its file name (after the last "/" or "\"), compared
// without regard to case: the Windows names of the known browsers, and the names the Linux
// builds of Firefox, Chrome, Chromium and Opera run under. 0 for a path without a separator
// and for every other program.
BrowserKind KindFromExecutable(std::string_view path);

// The name a browser goes by, from its executable's file name (compared without regard to case)
// where that name tells the browser apart from the kind it shares: Chromium runs as kind 13
// with Chrome but is not Chrome, and Brave, Edge and Vivaldi are custom browsers whose file
// names ("brave", "msedge", "vivaldi-bin") are not their names. Empty for every other program.
std::string_view BrowserNameFromExecutable(std::string_view path);

// The file name of a path: what follows its last "/" or "\".
std::string_view ExecutableFileName(std::string_view path);

} // namespace velkin
