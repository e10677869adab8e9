/*
 * Runs the main panel window: a toolbar, the data panel with its tree and editor, and a bottom
 * line of small buttons and text. The current view, its filter and the remembered selections live
 * in the host's DbStateBlock; SetView writes the view there and Fill reads it back to load the
 * tree from the store and show the selected item. Conflict and help are modes laid over this,
 * which keep the view to return to in the same block. EmptyTree has to run before the database
 * changes, so that a selection is kept with the view it belongs to. Work beyond the panel is
 * posted to the host as messages.
 */
#include "ui/panel/CVelkinDlg.h"

#include "app/WorkMessages.h"
#include "config/AppSettings.h"
#include "config/LangText.h"
#include "config/SettingsStore.h"
#include "store/ItemStore.h"
#include "ui/Pictures.h"
#include "ui/dialogs/CFilterDlg.h"
#include "ui/editor/CNoteEditDlg.h"
#include "ui/panel/CVkDataPanel.h"
#include "ui/panel/PanelPlacement.h"
#include "ui/panel/PanelTexts.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QScreen>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QWindowStateChangeEvent>

#include <algorithm>
#include <array>
#include <cstdint>

namespace velkin {
namespace {

QString Text(int number, std::string_view section) {
    return QString::fromStdString(LoadLangText(number, section));
}

// The toolbar's pictures by their place in the image strip.
QIcon ToolbarImage(int index) {
    static const std::array<const char*, 11> kFiles = {
        "toolbar-00-tree-view.svg", "toolbar-01-new-item.svg",  "toolbar-02-query.svg",
        "toolbar-03-sync-0.svg",    "toolbar-04-more.svg",      "toolbar-05-shortcut-view.svg",
        "toolbar-06-hot-view.svg",  "toolbar-07-list-view.svg", "toolbar-08-sync-1.svg",
        "toolbar-09-sync-2.svg",    "toolbar-10-sync-3.svg"};
    // at() throws for an index outside 0 to 10 instead of reading past the array.
    return NamedPicture(QString::fromLatin1(kFiles.at(static_cast<size_t>(index))));
}

// The panel's views in the order of the view button's cycle, and the view menu's entries.
constexpr int kViewCycle[] = {0, 1, 2, 3};
struct ViewMenuEntry {
    int text;
    int view;
};
// View 3 stands before view 2 here, so an entry's place in the menu is not its view number.
constexpr ViewMenuEntry kViewMenu[] = {{150, 0}, {151, 1}, {152, 3}, {153, 2}};

QToolButton* IconButton(QWidget* parent, const QString& picture, const QString& name, int size) {
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setIcon(NamedPicture(picture));
    button->setIconSize(QSize(size, size));
    button->setToolTip(name);
    button->setAccessibleName(name);
    return button;
}

// The remembered selection of a view in the state block; the conflict view has none.
UuidText* RememberedSlot(DbStateBlock& state, int view) {
    // The result points into the host's block, so writing through it stores the selection; views 0
    // and 5 share one slot.
    switch (view) {
    case 0:
    case 5:
        return &state.treeSelected;
    case 1:
        return &state.hotSelected;
    case 2:
        return &state.listSelected;
    case 3:
        return &state.shortcutSelected;
    default:
        return nullptr;
    }
}

} // namespace

CVelkinDlg::CVelkinDlg(PanelHost& host, ItemStore& store, const TreeFactory& tree, MenuFactory applicationMenu)
    : QWidget(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint), m_host(host), m_store(store),
      m_applicationMenu(std::move(applicationMenu)) {
    setObjectName(QStringLiteral("mainPanel"));
    setWindowIcon(ImageListIcon(0));
    // The minimum tracking size is a client area of 158 by 208.
    setMinimumSize(158, 208);
    // LayOut and the Update methods use these children without checks, so all of them must exist
    // before the end of the constructor. The data panel comes before the tree because the factory
    // is handed it.
    BuildToolbar();
    m_data = new CVkDataPanel(m_store, this);
    if (tree) {
        // The factory may be empty or return null; the panel then works without a tree, and the
        // methods that use m_tree test it first.
        m_tree = tree(m_store, *this, m_data);
        if (m_tree)
            m_data->SetTree(m_tree.get());
    }
    BuildButtons();
    SetTexts();
    m_edge.SetWindow(this);
    const AppSettings& settings = Settings();
    m_data->SetSimpleView(settings.bSimpleView != 0,
                          settings.nTreeWidth > 0 ? settings.nTreeWidth : CVkDataPanel::kDefaultTreeWidth);
    UpdateFoldButton();
    UpdateViewButton();
    RestorePlacement();
    LayOut();
}

CVelkinDlg::~CVelkinDlg() {
    m_edge.Stop();
    // The editor outlives the tree (a child widget): its last changes go to the tree now. What
    // the store does not take now the editor tries once more as it goes.
    m_data->SaveEdits(false);
    // Members go before QWidget deletes its children, so the editor must let go of the tree here
    // or it would use a dead pointer in its last save.
    m_data->Editor()->SetTree(nullptr);
}

bool CVelkinDlg::SaveEdits(bool lock) {
    return m_data->SaveEdits(lock);
}

void CVelkinDlg::BuildToolbar() {
    m_toolbar = new QToolBar(this);
    m_toolbar->setObjectName(QStringLiteral("toolbar"));
    m_toolbar->setAccessibleName(QStringLiteral("Toolbar"));
    m_toolbar->setIconSize(QSize(48, 48));
    m_toolbar->setMovable(false);
    auto addButton = [this](int image, int tooltip) {
        auto* button = new QToolButton(m_toolbar);
        button->setIcon(ToolbarImage(image));
        button->setIconSize(QSize(48, 48));
        button->setAutoRaise(true);
        const QString name = Text(tooltip, lang::kTooltip);
        button->setToolTip(name);
        button->setAccessibleName(name);
        m_toolbar->addWidget(button);
        return button;
    };
    m_newButton = addButton(1, 3);
    connect(m_newButton, &QToolButton::clicked, this, [this] { CreateNewItemRequested(); });
    m_viewButton = addButton(0, 4);
    // A click on the button itself goes to the next view, while the arrow beside it opens the
    // menu.
    m_viewButton->setPopupMode(QToolButton::MenuButtonPopup);
    auto* viewMenu = new QMenu(m_viewButton);
    viewMenu->setAccessibleName(Text(4, lang::kTooltip));
    // The menu is rebuilt at each opening, so that its check mark follows a view changed by other
    // means.
    connect(viewMenu, &QMenu::aboutToShow, this, [this, viewMenu] {
        viewMenu->clear();
        std::unique_ptr<QMenu> built = ViewMenu();
        // The actions belong to the temporary menu, which deletes its children when this lambda
        // ends; the new parent keeps them alive, and lets clear() delete them at the next opening.
        for (QAction* action : built->actions())
            action->setParent(viewMenu), viewMenu->addAction(action);
    });
    m_viewButton->setMenu(viewMenu);
    connect(m_viewButton, &QToolButton::clicked, this, [this] { CycleView(); });
    m_queryButton = addButton(2, 5);
    connect(m_queryButton, &QToolButton::clicked, this, [this] { OpenFilterDialog(); });
    m_syncButton = addButton(3, 6);
    connect(m_syncButton, &QToolButton::clicked, this, [this] { m_host.PostToWork(WM_VK_SYNC, 1); });
    m_syncTimer = new QTimer(this);
    m_syncTimer->setInterval(110);
    connect(m_syncTimer, &QTimer::timeout, this, [this] {
        static constexpr int kFrames[] = {8, 9, 10, 3};
        // From the resting image 3, the last frame, the search wraps to 8, and then come 9, 10 and
        // 3 again, a round of 440 ms. An image not in the list also leads to 8.
        const auto at = std::find(std::begin(kFrames), std::end(kFrames), m_syncImage);
        m_syncImage = at == std::end(kFrames) || at + 1 == std::end(kFrames) ? kFrames[0] : *(at + 1);
        m_syncButton->setIcon(ToolbarImage(m_syncImage));
    });
    m_moreButton = addButton(4, 7);
    connect(m_moreButton, &QToolButton::clicked, this, [this] { ShowMoreMenu(); });
}

void CVelkinDlg::BuildButtons() {
    m_info = new QLabel(this);
    m_info->setObjectName(QStringLiteral("infoLine"));
    m_hint = new QLabel(this);
    m_hint->setObjectName(QStringLiteral("conflictHint"));
    m_hint->setWordWrap(true);
    m_hint->hide();
    m_backButton = IconButton(this, QStringLiteral("icon-179-back.svg"), Text(2, lang::kPanel), 16);
    m_backButton->setObjectName(QStringLiteral("backButton"));
    m_backButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_backButton->setText(Text(2, lang::kPanel));
    m_backButton->hide();
    connect(m_backButton, &QToolButton::clicked, this, [this] { LeaveConflictedMode(); });
    m_foldButton = IconButton(this, QStringLiteral("icon-189-panes.svg"), Text(11, lang::kTooltip), 16);
    m_foldButton->setObjectName(QStringLiteral("foldButton"));
    connect(m_foldButton, &QToolButton::clicked, this, [this] { ToggleSimpleView(); });
    m_commentButton = IconButton(this, QStringLiteral("icon-198-comment.svg"), Text(46, lang::kMenu), 16);
    m_commentButton->setObjectName(QStringLiteral("commentButton"));
    connect(m_commentButton, &QToolButton::clicked, this, [this] { m_host.PostToWork(WM_COMMAND, ID_COMMENT); });
    m_startButton = IconButton(this, QStringLiteral("icon-211-return.svg"), QStringLiteral("Start"), 32);
    m_startButton->setObjectName(QStringLiteral("startButton"));
    m_startButton->hide();
    connect(m_startButton, &QToolButton::clicked, this, [this] { LeaveHelpView(); });
}

void CVelkinDlg::SetTexts() {
    m_hint->setText(Text(3, lang::kPanel));
    m_hint->setAccessibleName(m_hint->text());
    std::string title;
    // Welcome is tested before help because it is a form of it with both flags set. The title
    // depends on the mode flags, so callers change those first.
    if (m_welcome)
        title = LoadLangText(4, lang::kPanel);
    else if (m_inHelp)
        title = std::string(kProductTitle) + " - " + LoadLangText(39, lang::kMenu);
    else
        title = PanelTitleText(m_store.Path(), m_conflicted);
    setWindowTitle(QString::fromStdString(title));
}

int CVelkinDlg::CurrentView() const {
    return m_host.ViewState().currentView;
}

void CVelkinDlg::EmptyTree() {
    // A value of -1 means that nothing is filled, so a second call does not overwrite the
    // remembered selection with an empty one.
    if (!m_tree || m_filledView < 0)
        return;
    const std::string selected = m_tree->Empty();
    // The slot is that of the view in the tree, not of the current one: when SetView goes from 0
    // to 2, the block already says 2 while the selection still belongs to view 0.
    if (UuidText* slot = RememberedSlot(m_host.ViewState(), m_filledView))
        *slot = selected;
    m_filledView = -1;
}

void CVelkinDlg::Fill() {
    if (!m_tree)
        return;
    // Emptying comes before the remembered selection is read below, so filling the same view again
    // selects the same item.
    EmptyTree();
    m_data->ClearItem();
    DbStateBlock& state = m_host.ViewState();
    // A stored number beyond the help view falls back to the tree view.
    const int view = state.currentView <= static_cast<int>(DataView::Help) ? state.currentView : 0;
    const UuidText* remembered = RememberedSlot(state, view);
    // This is a copy, since the page reader below keeps it and runs after this method has
    // returned.
    const FilterSettings filter = state.filter;
    // A record asking for rows from a first row on without a count gets none; that needs no pages.
    if (view == static_cast<int>(DataView::List) && (filter.firstRow <= 0 || filter.rowCount > 0)) {
        m_tree->FillPaged(
            [&store = m_store, filter](int first, int count) -> std::optional<std::string> {
                // Pages of the record's own rows. The rest is read on another thread: the
                // store opens a connection of its own for every read.
                const int64_t start = std::max<int64_t>(filter.firstRow, 0);
                // Without a row count the size runs up to INT32_MAX less the start, so the first
                // row and count of a page still fit in 32 bits; the sums are done in 64 bits for
                // the same reason.
                const int64_t size = filter.rowCount > 0 ? filter.rowCount : INT32_MAX - start;
                const int64_t left = size - first;
                FilterSettings page = filter;
                page.firstRow = static_cast<int32_t>(start + first);
                // With firstRow 100 and rowCount 50, a call for 20 rows from 40 has 10 left and
                // reads 10 rows from row 140. A call from 50 has none left and ends the paging. A
                // count of 0 asks for all that is left.
                page.rowCount = static_cast<int32_t>(count > 0 ? std::min<int64_t>(count, left) : left);
                if (page.rowCount <= 0)
                    return std::nullopt;
                return store.FillView(kViewItems, DataView::List, &page);
            },
            remembered ? remembered->view() : std::string_view());
        m_filledView = view;
        m_data->ShowItem(m_tree->SelectedItem());
        return;
    }
    // Only the list view is filtered, and only the conflict view is given an item's uuid. A read
    // that returns nothing fills the tree with no rows instead of keeping old ones.
    const auto block = m_store.FillView(kViewItems, static_cast<DataView>(view), view == 2 ? &state.filter : nullptr,
                                        view == 4 ? state.conflictUuid.view() : std::string_view());
    m_tree->Fill(block ? std::string_view(*block) : std::string_view(),
                 remembered ? remembered->view() : std::string_view(), state.foldAll != 0);
    m_filledView = view;
    m_data->ShowItem(m_tree->SelectedItem());
}

void CVelkinDlg::SetView(int view) {
    // The block must be changed first, because Fill, the button and the info line all take the
    // view from it; the info line comes last as it counts the filled nodes.
    m_host.ViewState().currentView = static_cast<uint8_t>(view);
    Fill();
    UpdateViewButton();
    RefreshInfoLine();
}

void CVelkinDlg::CycleView() {
    const int current = CurrentView();
    // View 3, and the conflict and help views, which are not in the cycle, find no successor in
    // the loop and go to view 0.
    int next = 0;
    for (size_t i = 0; i + 1 < std::size(kViewCycle); ++i)
        if (kViewCycle[i] == current)
            next = kViewCycle[i + 1];
    SetView(next);
}

std::unique_ptr<QMenu> CVelkinDlg::ViewMenu() {
    auto menu = std::make_unique<QMenu>();
    // The conflict and help views have no entry of their own, so the tree view's entry is checked
    // for them.
    const int current = CurrentView() > 3 ? 0 : CurrentView();
    for (const ViewMenuEntry& entry : kViewMenu) {
        QAction* action = menu->addAction(Text(entry.text, lang::kMenu));
        action->setCheckable(true);
        action->setChecked(entry.view == current);
        const int view = entry.view;
        connect(action, &QAction::triggered, this, [this, view] { SetView(view); });
    }
    return menu;
}

void CVelkinDlg::OpenFilterDialog() {
    if (m_inHelp)
        return;
    CFilterDlg dialog(m_host.ViewState().filter, ReadTagTitles(m_store), this);
    // The tracker gets the dialog before it opens and can stop it by returning false.
    if (m_dialogTracker && !m_dialogTracker(&dialog))
        return;
    if (dialog.exec() != QDialog::Accepted)
        return;
    // Leaving the conflict mode sets the view to return to, so it has to happen before the list
    // view is chosen, or it would replace the filtered list.
    if (m_conflicted)
        LeaveConflictedMode();
    m_host.ViewState().filter = dialog.Result();
    SetView(static_cast<int>(DataView::List));
}

void CVelkinDlg::UpdateViewButton() {
    const int view = CurrentView();
    m_viewImage = view == 0 ? 0 : view == 1 ? 6 : 7;
    m_viewButton->setIcon(ToolbarImage(m_viewImage));
}

void CVelkinDlg::UpdateFoldButton() {
    const bool simple = SimpleView();
    // The picture and text tell what a click will do, not the state the panel is in.
    m_foldButton->setIcon(
        NamedPicture(simple ? QStringLiteral("icon-217-expand.svg") : QStringLiteral("icon-216-fold.svg")));
    const QString tip = Text(simple ? 10 : 11, lang::kTooltip);
    m_foldButton->setToolTip(tip);
    m_foldButton->setAccessibleName(tip);
}

bool CVelkinDlg::SimpleView() const {
    return m_data->SimpleView();
}

void CVelkinDlg::ToggleSimpleView() {
    // Taking the focus makes an edit box lose it, which is when the editor writes a changed box.
    setFocus();
    // Simple view hides the editor, and with it the notice of changes the store did not take.
    if (!SimpleView() && !m_data->Editor()->Save())
        return;
    // Each view mode has its own stored panel width, so the placement is saved while SimpleView()
    // still gives the old mode and restored after SetSimpleView has changed it.
    SavePlacement();
    AppSettings& settings = Settings();
    const bool simple = !SimpleView();
    settings.bSimpleView = simple ? 1 : 0;
    // Going to simple view with a pane width of 0 keeps the stored width. Otherwise a positive
    // width is stored as it is, and 0 or less becomes 180.
    if (const int width = m_data->TreePaneWidth(); !simple || width != 0)
        settings.nTreeWidth = width > 0 ? width : 180;
    m_data->SetSimpleView(simple, settings.nTreeWidth);
    UpdateFoldButton();
    UpdateViewButton();
    RestorePlacement();
}

void CVelkinDlg::RefreshInfoLine() {
    const int count = m_tree ? m_tree->NodeCount() : 0;
    const QString line = QString::fromStdString(InfoLineText(CurrentView(), count, m_host.ViewState().filter));
    m_info->setText(line);
    m_info->setAccessibleName(line);
}

void CVelkinDlg::Reload() {
    if (m_inHelp) {
        if (m_store.InHelpDatabase())
            return; // the help view keeps its own database until it is left
        // Another database was opened meanwhile: the help view has ended with it.
        m_inHelp = false;
        m_welcome = false;
        // This undoes the help layout as LeaveHelpView does, but without telling the host to leave
        // the help database, which has been replaced already.
        m_data->Editor()->SetHelpLayout(false);
        m_info->show();
        m_startButton->hide();
        LayOut();
    }
    Fill();
    SetTexts();
    UpdateFoldButton();
    UpdateViewButton();
    RefreshInfoLine();
}

void CVelkinDlg::ShowStoredItem(const StoredItem& item) {
    // In the help view the tree holds the rows of another database, so the new item is not added
    // there.
    if (m_tree && !m_inHelp) {
        TreeItemInfo info;
        info.uuid = item.uuid;
        info.title = item.title;
        info.url = item.url;
        info.browser = item.browser;
        m_tree->ShowNewItem(info);
    }
    RefreshInfoLine();
}

void CVelkinDlg::EnterConflictedMode(const std::string& uuid) {
    DbStateBlock& state = m_host.ViewState();
    // The view to return to is taken only on the first entry. From view 1, opening a second
    // conflict while the first is shown still leads back to view 1.
    if (!m_conflicted && state.currentView < 4)
        state.returnView = state.currentView;
    m_conflicted = true;
    m_info->hide();
    m_hint->show();
    m_backButton->show();
    // Fill passes this uuid to the store, so it must be set before SetView.
    state.conflictUuid = uuid;
    SetView(static_cast<int>(DataView::Conflict));
    SetTexts();
    LayOut();
}

void CVelkinDlg::LeaveConflictedMode() {
    if (!m_conflicted)
        return;
    m_conflicted = false;
    m_info->show();
    m_hint->hide();
    m_backButton->hide();
    m_host.ClearConflictItem();
    DbStateBlock& state = m_host.ViewState();
    state.conflictUuid = "";
    // A stored view above 3 is a mode and not a place to return to, so view 0 takes its place.
    SetView(state.returnView <= 3 ? state.returnView : 0);
    SetTexts();
    LayOut();
}

void CVelkinDlg::ShowHelpView(bool welcome) {
    // A second call while help is open skips the switch, and only updates the start button and
    // title and shows the panel again.
    if (!m_inHelp) {
        if (m_conflicted)
            LeaveConflictedMode();
        // The selection must be stored and the view to return to noted while the host still has
        // the user's own database.
        EmptyTree();
        DbStateBlock& state = m_host.ViewState();
        state.returnView = state.currentView <= 3 ? state.currentView : 0;
        m_inHelp = true;
        m_data->Editor()->SetHelpLayout(true);
        m_host.EnterHelpDatabase();
        // The block is asked for again after the switch, not reached through the reference taken
        // before it.
        m_host.ViewState().currentView = static_cast<uint8_t>(DataView::Help);
        Fill();
        UpdateViewButton();
    }
    // Once set, the welcome state stays until help is left, even if help is then asked for without
    // it.
    m_welcome = welcome || m_welcome;
    m_info->hide();
    m_startButton->setIcon(
        NamedPicture(m_welcome ? QStringLiteral("icon-212-start.svg") : QStringLiteral("icon-211-return.svg")));
    SetTexts();
    LayOut();
    if (m_welcome) {
        QRect r = frameGeometry();
        if (QScreen* screen = QGuiApplication::primaryScreen())
            r.moveCenter(screen->availableGeometry().center());
        move(r.topLeft());
    }
    m_startButton->show();
    ShowFromWork();
}

void CVelkinDlg::LeaveHelpView() {
    if (!m_inHelp)
        return;
    // This stores the help view's selection before the host goes back to the user's database; the
    // view to return to is read from the block only after that.
    EmptyTree();
    m_host.LeaveHelpDatabase();
    m_inHelp = false;
    m_data->Editor()->SetHelpLayout(false);
    m_info->show();
    m_startButton->hide();
    // Leaving the welcome hides the panel and tells the host that the first run is over. No view
    // is filled here.
    if (m_welcome) {
        m_welcome = false;
        m_startButton->setIcon(NamedPicture(QStringLiteral("icon-211-return.svg")));
        hide();
        m_host.FirstRunDone();
        SetTexts();
        return;
    }
    DbStateBlock& state = m_host.ViewState();
    SetView(state.returnView <= 3 ? state.returnView : 0);
    SetTexts();
    LayOut();
}

void CVelkinDlg::ShowFromWork() {
    // A panel left where no screen is any more is brought back to the middle of the primary one.
    bool onScreen = false;
    for (QScreen* screen : QGuiApplication::screens())
        onScreen = onScreen || screen->geometry().intersects(frameGeometry());
    if (!onScreen) {
        hide();
        QRect r(0, 0, 680, 420);
        if (QScreen* screen = QGuiApplication::primaryScreen())
            r.moveCenter(screen->availableGeometry().center());
        setGeometry(r);
    }
    // Until this is set moveEvent ignores moves, so placing the window before its first show does
    // not start the docking watch.
    m_shownOnce = true;
    show();
    raise();
    activateWindow();
    // A docked panel may be only a strip at the edge, so showing it also slides it in.
    if (m_edge.Edge() != kDockNone)
        m_edge.SlideIn();
}

void CVelkinDlg::HideFromWork() {
    hide();
}

bool CVelkinDlg::Shown() const {
    return isVisible();
}

void CVelkinDlg::MakeTopmost() {
    if (!(windowFlags() & Qt::WindowStaysOnTopHint)) {
        // Qt hides a window whose flags are changed, hence the show() after it. The flag is
        // missing after the panel has been maximized as an ordinary window.
        setWindowFlags(Qt::Tool | Qt::WindowStaysOnTopHint);
        show();
    }
    raise();
}

void CVelkinDlg::RestorePlacement() {
    QList<QRect> screens;
    for (QScreen* screen : QGuiApplication::screens())
        screens << screen->geometry();
    QScreen* primary = QGuiApplication::primaryScreen();
    const QRect primaryRect = primary ? primary->availableGeometry() : QRect(0, 0, 1024, 768);
    AppSettings& settings = Settings();
    // The namespace is needed to reach the free function, as the method's own name hides it.
    const RestoredPlacement placement =
        velkin::RestorePlacement(settings, SimpleView(), screens, primaryRect, QSize(680, 420));
    if (placement.maximized) {
        setWindowState(windowState() | Qt::WindowMaximized);
        return;
    }
    resize(placement.rect.size());
    move(placement.rect.topLeft());
    // A centred position replaces the stored one, but the size is replaced only if the width for
    // this view mode or the height is not positive. A stored 700 by 500 is kept; 700 by 0 is
    // replaced in both numbers.
    if (placement.centred) {
        settings.nPanelLeft = placement.rect.x();
        settings.nPanelTop = placement.rect.y();
        if ((SimpleView() ? settings.nPanelWidthSimple : settings.nPanelWidthFull) <= 0 || settings.nPanelHeight <= 0) {
            (SimpleView() ? settings.nPanelWidthSimple : settings.nPanelWidthFull) = placement.rect.width();
            settings.nPanelHeight = placement.rect.height();
        }
    }
}

void CVelkinDlg::SavePlacement() {
    // The size is that of the client area and the position that of the frame, just what resize()
    // and move() take in RestorePlacement. Mixing them otherwise would shift the panel by its
    // frame at every restart.
    QRect frame = geometry();
    frame.moveTopLeft(pos());
    SavePlacementTo(Settings(), SimpleView(), frame, isMaximized());
}

void CVelkinDlg::LayOut() {
    const int cx = width();
    const int cy = height();
    m_toolbar->setGeometry(2, 2, cx - 4, kToolbarHeight - 4);
    // At the minimum height of 208 the data panel gets 128; max() keeps the height from going
    // negative.
    m_data->setGeometry(0, kToolbarHeight, cx, std::max(0, cy - 80));
    m_foldButton->setGeometry(3, cy - 18, 16, 16);
    // At width 680 the line runs from 24 to 657, just short of the comment button at 660. The back
    // button and the hint use the same strip, so the conflict mode hides this line while they are
    // shown.
    m_info->setGeometry(24, cy - 17, std::max(0, cx - 47), 15);
    m_commentButton->setGeometry(cx - 20, cy - 18, 16, 16);
    const QSize back = m_backButton->sizeHint();
    m_backButton->setGeometry(3 + 16 + 4, cy - back.height() - 1, back.width(), back.height());
    const int hintLeft = m_backButton->x() + back.width() + 6;
    m_hint->setGeometry(hintLeft, cy - 19, std::max(0, cx - hintLeft - 15), 18);
    const QSize start(40, 40);
    m_startButton->setGeometry((cx - start.width()) / 2, 5, start.width(), start.height());
    // The start button lies over the toolbar and would be covered by it without this.
    m_startButton->raise();
}

void CVelkinDlg::ShowMoreMenu() {
    if (!m_applicationMenu)
        return;
    std::unique_ptr<QMenu> menu = m_applicationMenu();
    if (menu)
        menu->exec(m_moreButton->mapToGlobal(QPoint(0, m_moreButton->height())));
}

void CVelkinDlg::closeEvent(QCloseEvent* e) {
    // Ignoring the event keeps the window alive, so closing only hides it and the host is told.
    e->ignore();
    hide();
    m_host.PostToWork(WM_VK_PANEL, kPanelHide);
}

void CVelkinDlg::changeEvent(QEvent* e) {
    QWidget::changeEvent(e);
    if (e->type() != QEvent::WindowStateChange)
        return;
    // The old state limits the last two branches to a change into or out of maximized. The
    // branches put their work off with a zero timer, so flags and state change only after this
    // event has been handled; the timer's context object drops the call if the panel is gone by
    // then.
    const auto* change = static_cast<QWindowStateChangeEvent*>(e);
    if (windowState() & Qt::WindowMinimized) {
        // Minimize never minimizes: the panel hides and the float basket is shown.
        QTimer::singleShot(0, this, [this] {
            setWindowState(windowState() & ~Qt::WindowMinimized);
            hide();
            m_host.PostToWork(WM_VK_PANEL, kPanelHideShowBasket);
        });
    } else if ((windowState() & Qt::WindowMaximized) && !(change->oldState() & Qt::WindowMaximized)) {
        // Maximized, the panel is an ordinary window with a task-bar entry and not on top.
        QTimer::singleShot(0, this, [this] {
            setWindowFlags(Qt::Window);
            showMaximized();
        });
    } else if (!(windowState() & Qt::WindowMaximized) && (change->oldState() & Qt::WindowMaximized)) {
        QTimer::singleShot(0, this, [this] {
            hide();
            setWindowFlags(Qt::Tool | Qt::WindowStaysOnTopHint);
            m_host.PostToWork(WM_VK_PANEL, kPanelTopmost);
            showNormal();
        });
    }
}

void CVelkinDlg::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    LayOut();
}

void CVelkinDlg::moveEvent(QMoveEvent* e) {
    // Sliding() is false on the way in, but the edge stays set until the last step, so the test
    // for kDockNone keeps those moves from counting as the user's.
    QWidget::moveEvent(e);
    // A move the user made (not a slide) ends any docking; the cursor leaving decides anew.
    if (isVisible() && !m_edge.Sliding() && m_edge.Edge() == kDockNone && m_shownOnce)
        m_edge.MoveEnded();
}

void CVelkinDlg::enterEvent(QEnterEvent* e) {
    QWidget::enterEvent(e);
    // This matters only for a docked panel that is not sliding out; otherwise MouseOver returns at
    // once.
    m_edge.MouseOver();
}

void CVelkinDlg::keyPressEvent(QKeyEvent* e) {
    // Enter and Escape never close the panel; a label being edited has them already.
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Escape) {
        e->accept();
        return;
    }
    if (e->key() == Qt::Key_F3) {
        ToggleSimpleView();
        return;
    }
    QWidget::keyPressEvent(e);
}

void CVelkinDlg::OnItemSelected(const TreeItemInfo* item) {
    m_data->ShowItem(item);
}

void CVelkinDlg::OnTitleEdited(const std::string& uuid, const std::string& title) {
    m_data->TitleEdited(uuid, title);
}

void CVelkinDlg::CreateNewItemRequested() {
    if (!m_tree || m_inHelp)
        return;
    m_tree->CreateNewItem();
    RefreshInfoLine();
}

void CVelkinDlg::ViewConflict(const std::string& uuid) {
    // The message carries only a number, 1 to view and 2 to solve, so the uuid must be with the
    // host before it is posted.
    m_host.SetConflictItem(uuid);
    m_host.PostToWork(WM_VK_CONFLICT, 1);
}

void CVelkinDlg::SolveConflict(const std::string& uuid) {
    m_host.SetConflictItem(uuid);
    m_host.PostToWork(WM_VK_CONFLICT, 2);
}

void CVelkinDlg::RefreshPanel() {
    m_host.PostToWork(WM_VK_REFRESH, 0);
}

void CVelkinDlg::SetSyncAnimation(bool running) {
    if (!m_syncTimer)
        return;
    if (running) {
        m_syncTimer->start();
        return;
    }
    m_syncTimer->stop();
    // Stopping can fall on any frame, so the resting image is put back; the next run then starts
    // with image 8.
    m_syncImage = 3;
    m_syncButton->setIcon(ToolbarImage(m_syncImage));
}

} // namespace velkin
