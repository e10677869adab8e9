#pragma once

#include "ui/tree/ItemTreeView.h"

#include <QWidget>

#include <string>

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QToolBar;

namespace velkin {

class CDataPwdInput;
class CNoteEditCtrl;
class ItemStore;

// The note editor, the right pane of the data panel: the selected item's title, note text,
// link, browser, website login and password. Each changed box is written to the store when it
// loses the focus, and every pending change before another item is shown, the editor is
// cleared, hidden or destroyed, and when the program locks. An item in the trash shows only its
// disabled title; a protected item stays behind the password entry until its password is
// given, and once it is locked again or left nothing of its contents stays in a widget.
//
// A change the store does not take (a full disk, a file made read-only) is never thrown away:
// its box stays modified, a notice under the note says that it was not saved and why, and the
// save is tried again at every focus change until it goes through, when the notice goes. Until
// then the editor keeps its item, even a protected one, whatever else is selected, cleared or
// locked; once the changes are written (or discarded from the notice) it shows the selected
// item.
class CNoteEditDlg : public QWidget {
    Q_OBJECT
public:
    enum Mode : int { kEmpty = 0, kTrashed = 1, kLocked = 2, kOpen = 4 };
    static constexpr int kHeaderHeight = 36;

    explicit CNoteEditDlg(ItemStore& store, QWidget* parent = nullptr);
    ~CNoteEditDlg() override;

    // The tree that takes the editor's changes and runs its toolbar's commands (may be none).
    void SetTree(ItemTreeView* tree) { m_tree = tree; }

    // Shows the item of the selected node, or nothing. The item shown already is not read
    // again unless its state or protection changed.
    void ShowItem(const TreeItemInfo* item);
    // Writes every modified box, then forgets the item and its password and empties the boxes;
    // false, with the item kept, when a change could not be written.
    bool Clear();
    // Writes every modified box of the item shown; the boxes the store took are marked
    // unmodified. False when a change could not be written: its box stays modified and the
    // notice says why.
    bool Save();
    // The program locks: pending changes are written and an opened protected item is locked
    // again; false, with the item left open, when a change could not be written.
    bool LockItem();
    // A title the tree's label editing stored.
    void TitleEdited(const std::string& uuid, const std::string& title);
    // The help view shows only the title and the note.
    void SetHelpLayout(bool help);

    Mode DisplayMode() const { return m_mode; }
    const TreeItemInfo& ShownItem() const { return m_item; }
    bool LinkFieldsShown() const { return m_linkFields; }
    void ToggleLinkFields();
    void TogglePasswordMask();

    QLineEdit* TitleBox() const { return m_title; }
    CNoteEditCtrl* NoteBox() const { return m_note; }
    QLineEdit* LinkBox() const { return m_link; }
    QComboBox* BrowserBox() const { return m_browser; }
    QLineEdit* LoginBox() const { return m_login; }
    QLineEdit* PasswordBox() const { return m_password; }
    CDataPwdInput* PasswordEntry() const { return m_entry; }
    QToolBar* ItemToolbar() const { return m_itemBar; }
    QToolBar* TrashToolbar() const { return m_trashBar; }
    QToolBar* PasswordToolbar() const { return m_passwordBar; }
    QAction* MaskAction() const { return m_maskAction; }
    QAction* FoldAction() const { return m_foldAction; }
    QLabel* RestoreHint() const { return m_hint; }
    // The notice of changes the store did not take; shown only while there are some.
    QLabel* SaveNotice() const { return m_notice; }
    bool HasUnsavedChanges() const { return m_unsaved; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    void BuildToolbars();
    void BuildBoxes();
    void SetTexts();
    // The browsers of the registry as it is now, "Default" first.
    void FillBrowserBox();
    void ApplyFonts();
    void LayOut();
    void HideChildren();
    void ShowOpenChildren();
    void SetMode(Mode mode);
    // Reads the item with the password in use (empty for none) and fills the boxes; false when
    // the store gave nothing or the item stayed locked.
    bool LoadAndFill(const std::string& password);
    void EmptyBoxes();
    void ForgetPassword();
    void Unlock(bool removePassword);
    void BrowserChosen(int index);
    // After every save: the notice of changes not written shown with the store's reason, or
    // taken away once they are; then an item kept back for them gives way to the selection.
    void ShowSaveOutcome(bool saved);
    // The notice's link: the changes not written are dropped and the boxes show what is stored.
    void DiscardUnsaved();
    void RunTreeCommand(int command);
    void ShowEditMenu(QWidget* box, const QPoint& globalPos);
    void ChooseFont(QWidget* box);

    ItemStore& m_store;
    ItemTreeView* m_tree = nullptr;
    TreeItemInfo m_item;
    bool m_hasItem = false;
    std::string m_itemPassword; // the password in use for the item shown
    int m_firstVisibleChar = 0;
    Mode m_mode = kEmpty;
    bool m_linkFields = true;
    bool m_help = false;
    bool m_unsaved = false;        // a change the store did not take is pending
    bool m_heldBack = false;       // the item stays for its unsaved changes instead of the selection
    bool m_browserUnsaved = false; // the browser chosen in the box is not stored yet

    QLineEdit* m_title = nullptr;
    CNoteEditCtrl* m_note = nullptr;
    QLineEdit* m_link = nullptr;
    QComboBox* m_browser = nullptr;
    QLineEdit* m_login = nullptr;
    QLineEdit* m_password = nullptr;
    QLabel* m_linkLabel = nullptr;
    QLabel* m_browserLabel = nullptr;
    QLabel* m_loginLabel = nullptr;
    QLabel* m_passwordLabel = nullptr;
    QLabel* m_hint = nullptr;
    QLabel* m_notice = nullptr;
    CDataPwdInput* m_entry = nullptr;
    QToolBar* m_itemBar = nullptr;
    QToolBar* m_trashBar = nullptr;
    QToolBar* m_passwordBar = nullptr;
    QAction* m_foldAction = nullptr;
    QAction* m_maskAction = nullptr;
};

} // namespace velkin
