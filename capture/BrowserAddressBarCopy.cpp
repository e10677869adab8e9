#include "capture/BrowserAddressBarCopy.h"

#include "capture/BrowserGrabResult.h"
#include "capture/BrowserText.h"
#include "platform/InputBusy.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace velkin {
namespace {

constexpr std::uint8_t kControl = 0x11;
constexpr std::uint8_t kKeyC = 0x43;
constexpr std::uint8_t kKeyL = 0x4C;
constexpr std::uint8_t kEscape = 0x1B;
constexpr int kClipboardPollMs = 20;
constexpr int kCopyAgainMs = 200;
constexpr int kActivationWaitMs = 1000;
constexpr BrowserDesktop::Point kAddressBar{253, 45};
constexpr std::size_t kMaxCopiedChars = 255;

void Stroke(BrowserDesktop& desktop, std::uint8_t key) {
    desktop.Key(kControl, true);
    desktop.Key(key, true);
    desktop.Key(key, false);
    desktop.Key(kControl, false);
}

std::string FileNameLower(std::string_view path) {
    const auto slash = path.find_last_of("/\\");
    std::string name(slash == std::string_view::npos ? path : path.substr(slash + 1));
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return name;
}

// What the address bar copies is the full address with its scheme; a search text typed there
// and not yet sent, or a page's selected text, has none.
bool LooksLikeAddress(const std::string& text) {
    if (text.empty() || text.find_first_of(" \t\r\n") != std::string::npos)
        return false;
    for (const char* scheme : {"about:", "data:", "file:"})
        if (text.rfind(scheme, 0) == 0)
            return true;
    const auto colon = text.find("://");
    return colon != std::string::npos && colon > 0;
}

} // namespace

bool FocusesAddressBarOnCtrlL(std::string_view executable) {
    static constexpr std::array<std::string_view, 12> kNames{
        "chromium",       "chromium-browser",      "chrome",  "google-chrome", "brave", "brave-browser", "msedge",
        "microsoft-edge", "microsoft-edge-stable", "vivaldi", "vivaldi-bin",   "opera"};
    const std::string name = FileNameLower(executable);
    return std::find(kNames.begin(), kNames.end(), name) != kNames.end();
}

std::string CopyAddressWithKeys(WindowSystem& windows, BrowserDesktop& desktop, WindowId target, int waitMs) {
    // The program's own Ctrl+C must not be taken for the user's hot keys.
    const InputBusyScope busy;
    // Keys typed before the window is in front would go to another program: they wait until
    // the window manager has made it the active window, and are not sent at all if it never does.
    windows.Activate(target);
    for (int waited = 0; windows.ActiveWindow() != target; waited += kClipboardPollMs) {
        if (waited >= kActivationWaitMs)
            return {};
        desktop.Pause(kClipboardPollMs);
    }
    const std::optional<std::string> before = desktop.ClipboardText();
    Stroke(desktop, kKeyL);
    std::optional<std::string> copied;
    for (int waited = 0;; waited += kClipboardPollMs) {
        // The browser takes Ctrl+L in its own time: a Ctrl+C that came before the address bar
        // had the focus copied nothing, so it is sent again until the clipboard changes.
        if (waited % kCopyAgainMs == 0)
            Stroke(desktop, kKeyC);
        copied = desktop.ClipboardText();
        if ((copied && copied != before) || waited >= waitMs)
            break;
        desktop.Pause(kClipboardPollMs);
    }
    desktop.Key(kEscape, true);
    desktop.Key(kEscape, false);
    if (!copied || copied == before || !LooksLikeAddress(*copied))
        return {};
    return CutToChars(*copied, GrabResult::kMaxAddressChars);
}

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
