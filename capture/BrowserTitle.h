#pragma once

#include "capture/BrowserKind.h"

#include <string>

namespace velkin {

// Whether a title read for this browser ends in " - <browser name>", which is cut off: kinds
// 11, 13, 14, 18, 19 and 21, and 20 with method 3 or more.
bool TitleNamesBrowser(BrowserKind kind, int method);

// The title without that end: cut before the character that precedes its last "-"; a title
// that begins with its last "-" becomes empty, one without "-" stays as it is.
std::string CutBrowserName(const std::string& title);

} // namespace velkin
