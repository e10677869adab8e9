#include "capture/BrowserAddressBarCopy.h"

#include "capture/BrowserText.h"
#include "platform/InputBusy.h"

namespace velkin {
namespace {

constexpr std::uint8_t kControl = 0x11;
constexpr std::uint8_t kKeyC = 0x43;
constexpr BrowserDesktop::Point kAddressBar{253, 45};
constexpr std::size_t kMaxCopiedChars = 255;

} // namespace

std::string CopyThroughAddressBar(WindowSystem& windows, BrowserDesktop& desktop, WindowId target) {
    // The program's own clicks and Ctrl+C must not be taken for the user's hot keys.
    const InputBusyScope busy;
    windows.Activate(target);
    const bool wasMaximized = windows.IsMaximized(target);
    if (!wasMaximized) {
        // Maximized, the address bar is where the double click goes.
        windows.Maximize(target);
        desktop.Pause(16);
    }
    const BrowserDesktop::Point pointer = desktop.PointerPosition();
    desktop.MovePointer(kAddressBar);
    for (int click = 0; click < 2; ++click) {
        desktop.LeftButton(true);
        desktop.LeftButton(false);
    }
    desktop.Pause(20);
    desktop.MovePointer(pointer);

    // Text that was on the clipboard before is not the address: when the copy put nothing
    // there, the user's own clipboard text (a password, say) must not become a link.
    const std::optional<std::string> before = desktop.ClipboardText();
    desktop.Key(kControl, true);
    desktop.Key(kKeyC, true);
    desktop.Pause(10);
    desktop.Key(kKeyC, false);
    desktop.Key(kControl, false);
    desktop.Pause(100);

    const std::optional<std::string> copied = desktop.ClipboardText();
    std::string address = copied && copied != before ? CutToChars(*copied, kMaxCopiedChars) : std::string();
    if (!wasMaximized)
        windows.Restore(target);
    return address;
}

} // namespace velkin
