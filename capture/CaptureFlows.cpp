#include "capture/CaptureFlows.h"

#include "base/Utf8.h"
#include "capture/BrowserAddressBarCopy.h"
#include "capture/BrowserCapture.h"
#include "capture/BrowserKind.h"
#include "capture/BrowserRegistry.h"
#include "capture/PasteTarget.h"
#include "config/LangText.h"
#include "platform/InputBusy.h"
#include "store/ItemStore.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <iterator>
#include <string_view>
#include <system_error>

namespace velkin {
namespace {

// Pictures of the item image list that the grab notices use.
constexpr int kImageLinkExists = 11;
constexpr int kImageFailed = 12;
constexpr int kImageNoteStored = 17;

// PANEL texts of the notices.
constexpr int kTextGrabbed = 60;
constexpr int kTextGrabFailed = 61;
constexpr int kTextLinkExists = 62;
constexpr int kTextUnknownBrowser = 63;
constexpr int kTextGrabError = 64;
constexpr int kTextDataSize = 65;
constexpr int kTextAddressUnreadable = 600;
constexpr int kTextTurnOnAccessibility = 601;
constexpr int kTextNothingPasted = 602;
constexpr int kTextFillAddressUnreadable = 603;
constexpr int kTextNoLoginStored = 604;
constexpr int kTextNoPasswordStored = 605;
constexpr int kTextWindowNotInFront = 606;
constexpr int kTextWindowUncertain = 607;
constexpr int kTextPageChanged = 608;
constexpr int kTextNotLoginField = 609;
constexpr int kTextNotPasswordField = 610;
constexpr int kTextOtherWebsite = 611;
constexpr int kTextClipboardNotSet = 612;
constexpr int kTextGrabbedWithoutTitle = 613;

constexpr std::size_t kMaxNoteTitleChars = 128;

// How long a paste waits for its window to become active, and how often it looks.
constexpr int kActivationWaitMs = 300;
constexpr int kActivationPollMs = 10;

// Windows virtual-key codes, as BrowserDesktop::Key takes them.
constexpr std::uint8_t kVkShift = 0x10;
constexpr std::uint8_t kVkControl = 0x11;
constexpr std::uint8_t kVkV = 0x56;

std::string Panel(int number) {
    return LoadLangText(number, lang::kPanel);
}

bool IsBlank(char c) {
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

bool IsRegularFile(const std::string& path) {
    std::error_code ec;
    return !path.empty() && std::filesystem::is_regular_file(path, ec);
}

// What the notice says for each reason a website login or password was not pasted.
int RefusalText(SecretRefusal refusal, bool password) {
    switch (refusal) {
    case SecretRefusal::WindowUncertain:
        return kTextWindowUncertain;
    case SecretRefusal::PageChanged:
        return kTextPageChanged;
    case SecretRefusal::OtherWebsite:
        return kTextOtherWebsite;
    case SecretRefusal::None:
    case SecretRefusal::NotThatField:
        break;
    }
    return password ? kTextNotPasswordField : kTextNotLoginField;
}

} // namespace

CaptureFlows::CaptureFlows(WindowSystem& windows, Accessibility& accessibility, FillDesktop& desktop, ItemStore& store,
                           BrowserRegistry& registry, CaptureHost& host)
    : windows_(windows), accessibility_(accessibility), desktop_(desktop), store_(store), registry_(registry),
      host_(host) {}

void CaptureFlows::GrabLink(WindowId foreground) {
    GrabResult result;
    BrowserCapture capture(windows_, accessibility_, desktop_);
    if (!capture.CaptureBrowser(foreground, result)) {
        host_.ShowGrabNotice(kImageFailed, Panel(kTextGrabFailed), Panel(kTextUnknownBrowser));
        return;
    }
    // A browser's link without its address opens nothing and, once stored, hides that the grab
    // failed: the user is told why instead, and how to make the browser give its address.
    // Another program's window (an editor, a terminal) has no address to give, and is kept as a
    // link named by its title.
    const bool browser = IsKnownBrowser(result.kind) || FocusesAddressBarOnCtrlL(result.executable);
    if (result.address.empty() && browser) {
        host_.ShowGrabNotice(kImageFailed, Panel(kTextGrabFailed),
                             Panel(kTextAddressUnreadable) + "\n\n" + Panel(kTextTurnOnAccessibility));
        return;
    }
    StoreLink(result.title, result.address, result.executable);
}

void CaptureFlows::StoreLink(const std::string& title, const std::string& address, const std::string& executable) {
    const BrowserKind code =
        executable.empty() ? 0 : registry_.RegisterBrowser(KindFromExecutable(executable), executable);
    const AddLinkResult added = store_.AddLinkItem(title, address, code);
    if (added.result == kAddLinkExists) {
        host_.ShowGrabNotice(kImageLinkExists, Panel(kTextGrabFailed), address + "\n\n" + Panel(kTextLinkExists));
        return;
    }
    if (added.result != kAddLinkAdded) {
        host_.ShowGrabNotice(kImageFailed, Panel(kTextGrabFailed), Panel(kTextGrabError));
        return;
    }
    host_.InsertStoredItem(added.uuid);
    // The notice shows the link as the store keeps it: the store puts the address in for an
    // empty title, cuts long titles and normalises the address.
    std::string shownTitle = title.empty() ? address : title;
    std::string shownAddress = address;
    if (const auto stored = store_.LoadItem(added.uuid, "")) {
        shownTitle = stored->title;
        shownAddress = stored->url;
    }
    // A page whose title could not be read is stored under its address, and the notice says so.
    const int caption = title.empty() ? kTextGrabbedWithoutTitle : kTextGrabbed;
    host_.ShowGrabNotice(registry_.BrowserIcon(code), Panel(caption), shownTitle + "\n\n" + shownAddress);
}

void CaptureFlows::GrabNote(WindowId /*foreground*/) {
    // The text just selected is in the PRIMARY selection on X11, even in programs whose
    // Ctrl+C has not reached the clipboard yet; the clipboard is the fallback.
    std::optional<std::string> text = desktop_.SelectionText();
    if (!text || text->empty())
        text = desktop_.ClipboardText();
    StoreNote(text.value_or(std::string()), std::string());
}

void CaptureFlows::StoreNote(const std::string& text, const std::string& title) {
    if (text.empty()) {
        host_.ShowGrabNotice(kImageFailed, Panel(kTextGrabFailed), Panel(kTextGrabError));
        return;
    }
    const std::string noteTitle = title.empty() ? NoteTitleFromText(text) : title;
    const auto uuid = store_.CreateItem(noteTitle, text);
    if (!uuid) {
        host_.ShowGrabNotice(kImageFailed, Panel(kTextGrabFailed), Panel(kTextGrabError));
        return;
    }
    host_.InsertStoredItem(*uuid);
    host_.ShowGrabNotice(kImageNoteStored, Panel(kTextGrabbed),
                         noteTitle + "\n\n" + Panel(kTextDataSize) + "  " + std::to_string(utf8::CountChars(text)));
}

bool CaptureFlows::PasteWebsiteLogin(WindowId foreground, bool wantPassword) {
    // Every way this ends without a paste says why: a hot key that does nothing is taken for
    // one that was not heard, and pressed again into whatever has the focus by then.
    const auto refuse = [&](const std::string& why) {
        host_.ShowGrabNotice(kImageFailed, Panel(kTextNothingPasted), why);
        return false;
    };
    GrabResult result;
    BrowserCapture capture(windows_, accessibility_, desktop_);
    if (!capture.CaptureBrowser(foreground, result) || result.address.empty())
        return refuse(Panel(kTextFillAddressUnreadable) + "\n\n" + Panel(kTextTurnOnAccessibility));
    const auto login = store_.FindWebsiteLogin(result.address, wantPassword);
    if (!login || login->empty())
        return refuse(Panel(wantPassword ? kTextNoPasswordStored : kTextNoLoginStored));
    // The page may have changed, or the focus moved elsewhere, since the hot key was pressed;
    // and the capture may have guessed the window's frame among look-alikes.
    SecretRefusal refusal = SecretRefusal::None;
    const PasteOutcome outcome = Paste(foreground, *login, true, [&] {
        refusal = WhySecretMayNotGoTo(accessibility_, foreground, result.address, wantPassword);
        return refusal == SecretRefusal::None;
    });
    switch (outcome) {
    case PasteOutcome::Pasted:
        return true;
    case PasteOutcome::NotInFront:
        return refuse(Panel(kTextWindowNotInFront));
    case PasteOutcome::Refused:
        return refuse(Panel(RefusalText(refusal, wantPassword)));
    case PasteOutcome::ClipboardNotSet:
        return refuse(Panel(kTextClipboardNotSet));
    }
    return false;
}

void CaptureFlows::OpenLinkByKey(int key) {
    const auto item = store_.GetShortcutItem(kShortcutOpenLink, key);
    if (!item || item->address.empty())
        return;
    const std::string address = AddressToOpen(item->address);
    const std::string executable = registry_.BrowserExecutable(item->browser);
    // A browser takes an argument that begins with "-" for an option of its own; such an
    // address goes to the desktop, which treats it as an address only.
    if (address.front() != '-' && IsRegularFile(executable) && desktop_.StartProgram(executable, address))
        return;
    desktop_.OpenWithDesktop(address);
}

bool CaptureFlows::PasteNoteByKey(int key, WindowId foreground) {
    const auto item = store_.GetShortcutItem(kShortcutPasteNote, key);
    return item && PasteText(foreground, item->doc, false);
}

bool CaptureFlows::PasteText(WindowId window, const std::string& text, bool secret) {
    return Paste(window, text, secret, nullptr) == PasteOutcome::Pasted;
}

bool CaptureFlows::BecomesActive(WindowId window) {
    WindowId top = window;
    for (WindowId up = windows_.Parent(top); up != 0; up = windows_.Parent(up))
        top = up;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kActivationWaitMs);
    for (int waited = 0;; waited += kActivationPollMs) {
        if (windows_.ActiveWindow() == top)
            return true;
        if (waited >= kActivationWaitMs || std::chrono::steady_clock::now() >= deadline)
            return false;
        desktop_.Pause(kActivationPollMs);
    }
}

CaptureFlows::PasteOutcome CaptureFlows::Paste(WindowId window, const std::string& text, bool secret,
                                               const std::function<bool()>& stillRight) {
    if (text.empty() || !windows_.Exists(window))
        return PasteOutcome::NotInFront;
    windows_.Activate(window);
    // The window manager activates when it gets to it: keys sent before would go to whatever
    // window is still in front.
    if (!BecomesActive(window))
        return PasteOutcome::NotInFront;
    if (stillRight && !stillRight())
        return PasteOutcome::Refused;
    // A clipboard that cannot be set still gets the key stroke for a plain text: it pastes what
    // the clipboard holds, as the user's own Ctrl+V would. A checked paste (a login or a
    // password) stops instead: whatever the clipboard holds was not checked for this field.
    if (!desktop_.OfferPaste(text, secret) && stillRight)
        return PasteOutcome::ClipboardNotSet;
    const bool terminal = IsTerminalClass(windows_.ClassName(window));
    // Our own key strokes must not be taken for the user's hot keys.
    InputBusyScope busy;
    desktop_.Key(kVkControl, true);
    if (terminal)
        desktop_.Key(kVkShift, true);
    desktop_.Key(kVkV, true);
    desktop_.Pause(10);
    desktop_.Key(kVkV, false);
    if (terminal)
        desktop_.Key(kVkShift, false);
    desktop_.Key(kVkControl, false);
    return PasteOutcome::Pasted;
}

std::string NoteTitleFromText(const std::string& text) {
    std::string_view title = text;
    while (!title.empty() && IsBlank(title.front()))
        title.remove_prefix(1);
    title = title.substr(0, title.find('\n'));
    while (!title.empty() && IsBlank(title.back()))
        title.remove_suffix(1);
    return std::string(utf8::FirstChars(title, kMaxNoteTitleChars));
}

std::string AddressToOpen(const std::string& address) {
    const auto dot = address.find('.');
    if (dot != std::string::npos && dot > 0 && address.find(':') == std::string::npos)
        return "http://" + address;
    return address;
}

bool IsTerminalClass(const std::string& className) {
    // Window classes (the class part of WM_CLASS) of the common X11 terminals, which take
    // Ctrl+V as a control character and paste with Ctrl+Shift+V.
    static constexpr std::string_view kTerminals[] = {
        "alacritty",
        "deepin-terminal",
        "foot",
        "footclient",
        "gnome-terminal",
        "gnome-terminal-server",
        "guake",
        "kgx",
        "kitty",
        "konsole",
        "lxterminal",
        "mate-terminal",
        "org.gnome.console",
        "org.gnome.ptyxis",
        "org.wezfurlong.wezterm",
        "ptyxis",
        "qterminal",
        "roxterm",
        "rxvt",
        "sakura",
        "st",
        "st-256color",
        "terminator",
        "terminology",
        "termite",
        "tilda",
        "tilix",
        "urxvt",
        "uxterm",
        "wezterm",
        "x-terminal-emulator",
        "xfce4-terminal",
        "xterm",
    };
    std::string lower = className;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return std::find(std::begin(kTerminals), std::end(kTerminals), lower) != std::end(kTerminals);
}

} // namespace velkin
