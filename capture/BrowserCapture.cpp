#include "capture/BrowserCapture.h"

#include "capture/BrowserAddressBarCopy.h"
#include "capture/BrowserDocument.h"
#include "capture/BrowserRoles.h"
#include "capture/BrowserTargets.h"
#include "capture/BrowserText.h"
#include "capture/BrowserTitle.h"
#include "capture/BrowserWalk.h"

namespace velkin {
namespace {

// An edit control's or window's text read as an address: at most 510 characters.
constexpr std::size_t kMaxWindowTextAddressChars = 510;

} // namespace

BrowserCapture::BrowserCapture(WindowSystem& windows, Accessibility& accessibility, BrowserDesktop& desktop)
    : windows_(windows), accessibility_(accessibility), desktop_(desktop) {}

bool BrowserCapture::CaptureBrowser(WindowId foreground, GrabResult& result) {
    result = GrabResult{};
    if (foreground == 0)
        return false;
    const ProcessImage image = windows_.ProcessExecutable(foreground);
    result.executable = CutToChars(image.path, GrabResult::kMaxExecutableChars);

    bool titleOfPage = false;
    if (image.usable && !image.path.empty()) {
        result.kind = KindFromExecutable(image.path);
        if (accessibility_.ExposesWebDocuments()) {
            // Kept for the walk when the window is its own target: one look-up and one time
            // limit for the whole capture.
            foregroundObject_ = accessibility_.FromWindow(foreground);
            foregroundLookedUp_ = true;
            if (foregroundObject_)
                if (const auto page = FindShownPage(*foregroundObject_)) {
                    result.address = page->address;
                    result.title = page->title;
                    titleOfPage = !result.title.empty();
                }
        }
        if (result.address.empty()) {
            const BrowserTarget target = FindBrowserTarget(windows_, desktop_, foreground, result.kind);
            result.kind = target.kind;
            result.method = target.method;
            if (target.window != 0)
                ReadAddress(target.window == foreground, target.window, result);
        }
        foregroundObject_.reset();
        foregroundLookedUp_ = false;
        // Chromium and the browsers built on it expose their pages only to an assistive
        // technology they have recognised (a screen reader, or the browser started with
        // --force-renderer-accessibility); for the others their address bar still has it.
        if (result.address.empty() && FocusesAddressBarOnCtrlL(image.path))
            result.address = CopyAddressWithKeys(windows_, desktop_, foreground);
    }

    if (result.title.empty())
        result.title = CutToChars(windows_.Text(foreground), GrabResult::kMaxTitleChars);
    // A document's name is the page title alone; window texts end in the browser's name.
    if (!titleOfPage && TitleNamesBrowser(result.kind, result.method))
        result.title = CutBrowserName(result.title);
    return !result.title.empty() || !result.address.empty();
}

void BrowserCapture::ReadAddress(bool isForeground, WindowId target, GrabResult& result) {
    switch (AddressReadingFor(result.kind, result.method)) {
    case AddressReading::None:
        return;
    case AddressReading::ClickThenWalk:
        windows_.PostLeftButton(target, 6, 6, true);
        Walk(isForeground, target, result);
        return;
    case AddressReading::AccessibilityWalk:
        Walk(isForeground, target, result);
        return;
    case AddressReading::CopyThroughAddressBar:
        result.address = CopyThroughAddressBar(windows_, desktop_, target);
        return;
    case AddressReading::WindowText:
        result.address = CutToChars(windows_.Text(target), kMaxWindowTextAddressChars);
        return;
    case AddressReading::WindowTextOrWalk: {
        std::string text = CutToChars(windows_.Text(target), kMaxWindowTextAddressChars);
        if (text.find('.') != std::string::npos)
            result.address = std::move(text);
        else
            Walk(isForeground, target, result);
        return;
    }
    }
}

void BrowserCapture::Walk(bool isForeground, WindowId target, GrabResult& result) {
    // A window found without accessibility (or not answering) is not asked again.
    std::unique_ptr<AccessibleObject> own;
    AccessibleObject* root = foregroundObject_.get();
    if (!isForeground || !foregroundLookedUp_) {
        own = accessibility_.FromWindow(target);
        root = own.get();
    }
    if (!root)
        return;
    const WalkFinding finding = AccessibilityWalk(*root, WantedRole(result.kind, result.method));
    if (!finding.found)
        return;
    result.address = finding.address;
    if (!finding.title.empty())
        result.title = finding.title;
}

} // namespace velkin
