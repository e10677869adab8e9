#pragma once

#include "capture/BrowserDesktop.h"
#include "platform/Accessibility.h"
#include "platform/WindowSystem.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace velkin {

class BrowserRegistry;
class ItemStore;

// What the fill flows need of the desktop beyond what the capture needs: the selection, the
// clipboard as a way to hand text over, and starting programs.
class FillDesktop : public BrowserDesktop {
public:
    // The text the user has selected (X11: the PRIMARY selection); nothing without text.
    virtual std::optional<std::string> SelectionText() = 0;
    // Offers `text` on the clipboard for the paste that follows. A secret (a login or a
    // password) is marked so that clipboard managers do not keep it. Whatever text the
    // clipboard held before comes back once the paste has been taken. False when the clipboard
    // cannot be set.
    virtual bool OfferPaste(const std::string& text, bool secret) = 0;
    // Starts the program at `executable` with `argument` as its one command-line argument,
    // never through a shell. False when it could not be started.
    virtual bool StartProgram(const std::string& executable, const std::string& argument) = 0;
    // Lets the desktop open the address in the user's default browser.
    virtual bool OpenWithDesktop(const std::string& address) = 0;
};

// What the flows report to the program around them.
class CaptureHost {
public:
    // The feedback of a grab: the picture flashes in the tray (and the basket), the panel
    // refreshes, and the notice window shows when the user wants it and the program is not
    // locked. `image` is an index of the item image list, 0 for none.
    virtual void ShowGrabNotice(int image, const std::string& caption, const std::string& text) = 0;
    // A new item was stored by a grab: the tree shows it.
    virtual void InsertStoredItem(const std::string& uuid) = 0;

protected:
    ~CaptureHost() = default;
};

// The grab and fill flows of the hot keys: grab the page or the selected text as an item,
// paste a website's login or password, open a link or paste a note by shortcut key. They run
// on the user-interface thread inside the handling of the hot key; every failure ends in the
// notice or the silence that the flow promises, never in an exception.
class CaptureFlows {
public:
    // All must outlive this object.
    CaptureFlows(WindowSystem& windows, Accessibility& accessibility, FillDesktop& desktop, ItemStore& store,
                 BrowserRegistry& registry, CaptureHost& host);

    // Action codes 2 and 11: the page of the browser window `foreground` as a link item. A page
    // whose address cannot be read stores nothing; the notice says why and what to do.
    void GrabLink(WindowId foreground);
    // A link from elsewhere (the basket's drop): stores it and gives the notice.
    void StoreLink(const std::string& title, const std::string& address, const std::string& executable);
    // Action code 3: the text just selected and copied, as a note item: the selection (X11
    // PRIMARY) when it holds text, else the clipboard.
    void GrabNote(WindowId foreground);
    // A note from elsewhere: an empty title is made from the text's first line.
    void StoreNote(const std::string& text, const std::string& title);

    // Action codes 4 and 5: the login name (or password) stored for the website shown in the
    // browser window `foreground`, pasted into it, but only where SecretMayGoTo allows it once
    // the window is active again. True when it was pasted; otherwise the notice says why (the
    // address could not be read, nothing is stored for the site, the window did not come to
    // the front, the page or the focus is not the right one, the clipboard could not be set).
    bool PasteWebsiteLogin(WindowId foreground, bool wantPassword);
    // Action code 6: the link of shortcut key 1..10, opened in the browser it was grabbed from.
    void OpenLinkByKey(int key);
    // Action code 7: the note of shortcut key 1..10, pasted into `foreground`. True when it was
    // pasted.
    bool PasteNoteByKey(int key, WindowId foreground);
    // Raises `window`, waits (a few hundred milliseconds at most) until it is the active window,
    // puts the text on the clipboard and sends the paste key stroke. Nothing happens for an
    // empty text, a window that has gone, or one that does not become active. True when the
    // key stroke was sent.
    bool PasteText(WindowId window, const std::string& text, bool secret);

private:
    enum class PasteOutcome { Pasted, NotInFront, Refused, ClipboardNotSet };
    // PasteText, with `stillRight` asked once the window is active: the text is offered and
    // pasted only when it says yes, and then only when the clipboard took it.
    PasteOutcome Paste(WindowId window, const std::string& text, bool secret, const std::function<bool()>& stillRight);
    bool BecomesActive(WindowId window);

    WindowSystem& windows_;
    Accessibility& accessibility_;
    FillDesktop& desktop_;
    ItemStore& store_;
    BrowserRegistry& registry_;
    CaptureHost& host_;
};

// The title of a grabbed note: leading white space removed, cut at the first line feed,
// trailing white space removed, at most 128 characters.
std::string NoteTitleFromText(const std::string& text);
// The address OpenLinkByKey opens: "http://" in front of one with a "." after its first
// character and no ":" anywhere.
std::string AddressToOpen(const std::string& address);
// Whether a window class is that of a terminal, whose paste key is Ctrl+Shift+V.
bool IsTerminalClass(const std::string& className);

} // namespace velkin
