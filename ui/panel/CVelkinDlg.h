#pragma once

#include "app/PanelWindow.h"
#include "ui/panel/CEdgeAutoHide.h"
#include "ui/tree/ItemTreeView.h"

#include <QWidget>

#include <functional>
#include <memory>

class QDialog;
class QLabel;
class QMenu;
class QToolBar;
class QTimer;
class QToolButton;

namespace velkin {

class CVkDataPanel;
class ItemStore;

// The main panel: toolbar, the data panel (tree and item pane), the information line and the
// icon buttons. One window for the whole run, always on top and without a task-bar entry
// while restored; closing hides it, minimizing hides it and asks for the float basket. It
// keeps one current view (in the database's view state) and fills the tree whenever the view,
// the database, conflicted mode or the help view changes.
class CVelkinDlg : public QWidget, public PanelWindow, private ItemTreeHost {
    Q_OBJECT
public:
    using TreeFactory = std::function<std::unique_ptr<ItemTreeView>(ItemStore&, ItemTreeHost&, QWidget* parent)>;
    using MenuFactory = std::function<std::unique_ptr<QMenu>()>;
    // Registers the one settings-type dialog that may be open (the lock cancels it); false
    // when another such dialog is open already, which is then raised instead.
    using DialogTracker = std::function<bool(QDialog*)>;

    static constexpr int kToolbarHeight = 60;

    // `tree` makes the item tree (none: the panel shows without one); `applicationMenu` makes
    // the menu of the "More options" button.
    CVelkinDlg(PanelHost& host, ItemStore& store, const TreeFactory& tree, MenuFactory applicationMenu);
    ~CVelkinDlg() override;

    void ShowFromWork() override;
    void HideFromWork() override;
    bool Shown() const override;
    void MakeTopmost() override;
    void Reload() override;
    void RefreshInfoLine() override;
    void ShowStoredItem(const StoredItem& item) override;
    void EnterConflictedMode(const std::string& uuid) override;
    void LeaveConflictedMode() override;
    void ShowHelpView(bool welcome) override;
    bool InHelpView() const override { return m_inHelp; }
    void SavePlacement() override;
    bool SaveEdits(bool lock) override;

    int CurrentView() const;
    // Sets the view (a DataView code), fills the tree and refreshes the view button and the
    // information line.
    void SetView(int view);
    // The view button: tree, hot, list, shortcut key, tree; any other view goes to the tree.
    void CycleView();
    // The view button's drop-down, built for the current view.
    std::unique_ptr<QMenu> ViewMenu();
    void SetDialogTracker(DialogTracker tracker) { m_dialogTracker = std::move(tracker); }
    // The query button: the filter dialog over the open database's filter; on OK the filter
    // is stored and the list view shows what it finds.
    void OpenFilterDialog();
    // Button 1001 (and F3 on the tree).
    void ToggleSimpleView() override;
    bool SimpleView() const;
    // Button 1012: leaves the help view (after the welcome, the database is opened next).
    void LeaveHelpView();
    bool ConflictedMode() const { return m_conflicted; }

    ItemTreeView* Tree() const { return m_tree.get(); }
    CVkDataPanel* DataPanel() const { return m_data; }
    CEdgeAutoHide& EdgeAutoHide() { return m_edge; }
    QLabel* InfoLine() const { return m_info; }
    QToolButton* ViewButton() const { return m_viewButton; }
    QToolButton* QueryButton() const { return m_queryButton; }
    QToolButton* NewItemButton() const { return m_newButton; }
    QToolButton* SyncButton() const { return m_syncButton; }
    QToolButton* MoreButton() const { return m_moreButton; }
    QToolButton* FoldButton() const { return m_foldButton; }
    QToolButton* BackButton() const { return m_backButton; }
    QToolButton* StartButton() const { return m_startButton; }
    QLabel* ConflictHint() const { return m_hint; }
    // The picture of the view button, by its index in the toolbar's image strip.
    int ViewButtonImage() const { return m_viewImage; }
    // While a sync runs the sync button's picture turns (images 8, 9, 10, 3 every 110 ms); it
    // shows image 3 again when the sync ends.
    void SetSyncAnimation(bool running);
    int SyncButtonImage() const { return m_syncImage; }

protected:
    void closeEvent(QCloseEvent* e) override;
    void changeEvent(QEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void moveEvent(QMoveEvent* e) override;
    void enterEvent(QEnterEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    // ItemTreeHost
    void OnItemSelected(const TreeItemInfo* item) override;
    void OnTitleEdited(const std::string& uuid, const std::string& title) override;
    void CreateNewItemRequested() override;
    void ViewConflict(const std::string& uuid) override;
    void SolveConflict(const std::string& uuid) override;
    void RefreshPanel() override;

    void BuildToolbar();
    void BuildButtons();
    void Fill();
    // Empties the tree, remembering its selection for the view it showed.
    void EmptyTree();
    void SetTexts();
    void UpdateViewButton();
    void UpdateFoldButton();
    void RestorePlacement();
    void LayOut();
    void ShowMoreMenu();

    PanelHost& m_host;
    ItemStore& m_store;
    MenuFactory m_applicationMenu;
    DialogTracker m_dialogTracker;
    std::unique_ptr<ItemTreeView> m_tree;
    QToolBar* m_toolbar = nullptr;
    QToolButton* m_newButton = nullptr;
    QToolButton* m_viewButton = nullptr;
    QToolButton* m_queryButton = nullptr;
    QToolButton* m_syncButton = nullptr;
    QToolButton* m_moreButton = nullptr;
    CVkDataPanel* m_data = nullptr;
    QLabel* m_info = nullptr;
    QLabel* m_hint = nullptr;
    QToolButton* m_backButton = nullptr;
    QToolButton* m_foldButton = nullptr;
    QToolButton* m_commentButton = nullptr; // 1002: the comment dialog
    QToolButton* m_startButton = nullptr;
    CEdgeAutoHide m_edge;
    int m_viewImage = 0;
    int m_syncImage = 3;
    QTimer* m_syncTimer = nullptr;
    int m_filledView = -1; // the view the tree shows, -1 while empty
    bool m_conflicted = false;
    bool m_inHelp = false;
    bool m_welcome = false;
    bool m_shownOnce = false;
};

} // namespace velkin
