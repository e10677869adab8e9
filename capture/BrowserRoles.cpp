/*
 * Two pure lookups on browser kind and method: one picks how the address is read, the other which
 * accessible role holds it. The method numbers are those FindBrowserTarget returns, so a changed
 * number there has to change here too. A kind named in neither switch is read by the walk for
 * editable text.
 */
#include "capture/BrowserRoles.h"

#include "platform/AccessibleObject.h"

namespace velkin {

AddressReading AddressReadingFor(BrowserKind kind, int method) {
    using namespace browser_kind;
    switch (kind) {
    case kUnknown:
        return AddressReading::None;
    case kSafari:
        return AddressReading::ClickThenWalk;
    case kOpera:
        return method == 4 ? AddressReading::AccessibilityWalk : AddressReading::CopyThroughAddressBar;
    case k360Safe:
        return AddressReading::WindowText;
    case kMaxthon:
        // Method 3 is a browser view with no Internet Explorer_Server below it, so its own text is
        // tried first.
        return method == 3 ? AddressReading::WindowTextOrWalk : AddressReading::AccessibilityWalk;
    default:
        return AddressReading::AccessibilityWalk;
    }
}

int WantedRole(BrowserKind kind, int method) {
    using namespace browser_kind;
    using namespace accessible_role;
    switch (kind) {
    case kEmbeddedExplorer:
    case kInternetExplorer:
        return kPane;
    case kFirefox:
        return kDocument;
    case kSafari:
    case k360Safe:
        return kTitleBar;
    case kChrome:
        // Method 3 means the target is the Chrome_WidgetWin_0 window itself.
        return method == 3 ? kGrouping : kEditableText;
    case kOpera:
        return method == 4 ? kEditableText : kTitleBar;
    case kQqBrowser:
        return kClient;
    case kLiebao:
    case k360Chrome:
        return method == 1 ? kEditableText : kTitleBar;
    case kTheWorld:
        return method == 1 ? kEditableText : kPane;
    case kSogou:
        return method == 1 ? kClient : kPane;
    case kMaxthon:
        return method == 3 ? kEditableText : kPane;
    default:
        return kEditableText;
    }
}

} // namespace velkin
