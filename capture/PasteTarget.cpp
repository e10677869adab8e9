#include "capture/PasteTarget.h"

#include "capture/BrowserDocument.h"
#include "store/fields/NormaliseUrl.h"

namespace velkin {
namespace {

// Deeper than any page's nesting of frames and controls; an object beyond it is refused.
constexpr int kMaxDepth = 256;

// Whether the focused object sits in documents of the page's website only, and in one at least.
// An entry outside every document (the address bar) is no field of the page.
SecretRefusal InsideTheWebsite(AccessibleObject& focused, const std::string& address) {
    int documents = 0;
    auto up = focused.Parent();
    for (int depth = 0; up; ++depth) {
        if (depth == kMaxDepth)
            return SecretRefusal::NotThatField;
        if (up->Role() == accessible_role::kDocument) {
            if (!SameWebsite(up->Value(), address))
                return SecretRefusal::OtherWebsite;
            ++documents;
        }
        up = up->Parent();
    }
    return documents > 0 ? SecretRefusal::None : SecretRefusal::NotThatField;
}

} // namespace

bool SecretMayGoTo(Accessibility& accessibility, WindowId window, const std::string& address, bool password) {
    return WhySecretMayNotGoTo(accessibility, window, address, password) == SecretRefusal::None;
}

SecretRefusal WhySecretMayNotGoTo(Accessibility& accessibility, WindowId window, const std::string& address,
                                  bool password) {
    WindowFrame frame = accessibility.FrameOfWindow(window);
    if (!frame.object || !frame.certain)
        return SecretRefusal::WindowUncertain;
    const auto page = FindShownPage(*frame.object);
    if (!page || page->address != address)
        return SecretRefusal::PageChanged;
    const auto focused = frame.object->FocusedDescendant();
    if (!focused || focused->Role() != accessible_role::kEditableText)
        return SecretRefusal::NotThatField;
    using namespace accessible_state;
    const std::uint32_t state = focused->State();
    if (state & (kInvisible | kUnavailable | kReadOnly))
        return SecretRefusal::NotThatField;
    if (password && !(state & kProtected))
        return SecretRefusal::NotThatField;
    return InsideTheWebsite(*focused, address);
}

bool SameWebsite(std::string_view first, std::string_view second) {
    const NormalisedUrl one = NormaliseUrl(first);
    // An empty address, or a scheme without a host, names no website.
    const auto host = one.normalised.find("://");
    if (one.websiteMd5.empty() || host == std::string::npos || host + 3 >= one.normalised.size() ||
        one.normalised[host + 3] == '/')
        return false;
    return one.websiteMd5 == NormaliseUrl(second).websiteMd5;
}

} // namespace velkin
