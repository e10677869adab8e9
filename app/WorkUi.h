#pragma once

#include <functional>
#include <optional>
#include <string>

namespace velkin {

// What the password dialog's OK asks of the work window, and what the dialog does then.
enum class PasswordOutcome {
    Accept, // close with OK
    Wrong,  // empty the field and shake
    Stay,   // keep the dialog as it is (a message was shown)
    Cancel, // close with Cancel (the upgrade took over)
};
// `path` is the file the dialog names when OK is pressed: "Change another database" may have
// named another one since it opened.
using PasswordCheck = std::function<PasswordOutcome(const std::string& path, const std::string& password)>;

// The three texts of the comment dialog, as typed.
struct CommentText {
    std::string title, content, nickname;
};

// The windows the work window drives: tray, dialogs, message boxes, file choosers. The work
// window keeps the logic; the desktop program supplies these windows.
class CVkWorkWnd;
class ItemStore;
class OptionsController;
class PanelHost;
class PanelWindow;
class SyncDialogs;

class WorkUi {
public:
    virtual ~WorkUi() = default;

    // The work window that menus and dialogs send their commands to.
    virtual void Attach(CVkWorkWnd* workWindow) = 0;

    // The tray icon; false when the desktop has no tray (the program runs on without it).
    virtual bool CreateTrayIcon(const std::string& tip) = 0;
    virtual void SetTrayImage(int image) = 0;
    virtual void ShowTrayMenu(int form) = 0;
    virtual void ShowBalloon(const std::string& title, const std::string& text) = 0;
    virtual void RemoveTrayIcon() = 0;
    // Shows a picture of the item image list in the tray (and in the float basket when it is
    // visible) for half a second, then the state picture again: the feedback of a grab.
    virtual void FlashGrabPicture(int image) = 0;
    // Starts and stops the sync animation of the tray icon (the caller then sets the state
    // picture).
    virtual void StartTrayAnimation() = 0;
    virtual void StopTrayAnimation() = 0;

    // The main panel, made once when the work window is created and kept for the whole run;
    // null when the desktop has none.
    virtual PanelWindow* CreatePanel(PanelHost& host, ItemStore& store) = 0;
    // The main panel and the float basket, as far as the lock hides and restores them. A
    // window that does not exist reads as hidden.
    virtual bool PanelVisible() const = 0;
    virtual bool BasketVisible() const = 0;
    virtual void ShowPanel(bool show) = 0;
    virtual void ShowBasket(bool show) = 0;
    // Ends what the user is in the middle of before the lock hides the windows: an open menu,
    // the mouse held by a window, the options or filter dialog (cancelled).
    virtual void CancelInteraction() = 0;
    // The notice window of grab results, with a picture of the image list; the work window
    // decides whether one may be shown.
    virtual void ShowNotice(int image, const std::string& caption, const std::string& text) = 0;
    virtual void HideNotice() = 0;

    // The password-create dialog for a new database: its password, nothing when cancelled.
    virtual std::optional<std::string> AskNewDatabasePassword(const std::string& fileName) = 0;
    // The database password dialog (mode 0 open, 1 unlock, 2 import) for the file at `path`;
    // `check` runs on OK with the file the dialog names then. True when the dialog ended with OK.
    virtual bool RunPasswordDialog(int mode, const std::string& path, const PasswordCheck& check) = 0;
    virtual bool PasswordDialogOpen() const = 0;
    virtual void RaisePasswordDialog() = 0;
    virtual void ClosePasswordDialog() = 0;
    // The open dialog names the file in Config\DataBase (another database was chosen).
    virtual void RefreshPasswordDialog() = 0;

    // Message boxes with a language-table MESSAGE text.
    virtual bool AskYesNo(int messageNumber) = 0;
    virtual void ShowMessage(int messageNumber) = 0;
    virtual void ShowText(const std::string& text) = 0;

    // File choosers; empty when cancelled.
    virtual std::string ChooseDatabaseToOpen() = 0;
    virtual std::string ChooseDatabaseToCreate() = 0;
    virtual std::string ChooseCsvToSave(const std::string& suggestedName) = 0;

    virtual void ShowStartupDialog(int mode) = 0;
    // The options dialog, modal, over the controller's values; returns when it is closed.
    virtual void RunOptionsDialog(OptionsController& options) { (void)options; }
    // The program's icon as SVG text, for the desktop's menus and file managers.
    virtual std::string ProgramIconSvg() const = 0;
    virtual void OpenAddress(const std::string& address) = 0;
    // The notice window's announcement with its "See details" link to `address`; kind 2 adds
    // "Update now", which posts WM_VK_UPDATE 1.
    virtual void ShowAnnouncement(const std::string& caption, const std::string& text, int kind,
                                  const std::string& address) {
        (void)caption, (void)text, (void)kind, (void)address;
    }
    // The comment dialog; nothing when cancelled.
    virtual std::optional<CommentText> RunCommentDialog() { return std::nullopt; }
    // How far an update download has come, in percent; -1 when it has ended.
    virtual void ShowUpdateProgress(int percent) { (void)percent; }
    // The sign-in, notebook and sync button windows of a sync; none on a desktop without them.
    virtual SyncDialogs* SyncUi() { return nullptr; }
};

} // namespace velkin
