#include "capture/BrowserTitle.h"

#include "base/Utf8.h"

namespace velkin {

bool TitleNamesBrowser(BrowserKind kind, int method) {
    using namespace browser_kind;
    switch (kind) {
    case kFirefox:
    case kChrome:
    case kOpera:
    case k360Safe:
    case kSogou:
    case k360Chrome:
        return true;
    case kMaxthon:
        return method >= 3;
    default:
        return false;
    }
}

std::string CutBrowserName(const std::string& title) {
    const std::size_t hyphen = title.rfind('-');
    if (hyphen == std::string::npos)
        return title;
    if (hyphen == 0)
        return {};
    // The character before the hyphen is the blank of " - ", a single byte; should it be part
    // of a longer UTF-8 character, the whole character goes.
    return std::string(utf8::CutAtCharBoundary(title, hyphen - 1));
}

} // namespace velkin
