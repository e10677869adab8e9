// The main panel with its views, conflicted mode, help view and first start, driven through
// the work window on the offscreen platform over a real store (the tree is a stand-in).

#include "app/CVkWorkWnd.h"
#include "app/PanelController.h"
#include "app/WorkMessages.h"
#include "config/AppSettings.h"
#include "config/LangText.h"
#include "config/Profile.h"
#include "config/SettingsStore.h"
#include "config/XdgPaths.h"
#include "store/ItemStore.h"
#include "tests/support/DesktopFixture.h"
#include "tests/support/ModalDriver.h"
#include "tests/support/TempDir.h"
#include "tests/support/Version5Writer.h"
#include "tests/support/platform/FakeInputPlatform.h"
#include "tests/ui/panel/TreeDouble.h"
#include "ui/DesktopUi.h"
#include "ui/dialogs/CDataPwdModify.h"
#include "ui/dialogs/CLocalPwdInputDlg.h"
#include "ui/editor/CNoteEditCtrl.h"
#include "ui/editor/CNoteEditDlg.h"
#include "ui/panel/CEdgeAutoHide.h"
#include "ui/panel/CVelkinDlg.h"
#include "ui/panel/CVkDataPanel.h"
#include "ui/panel/PanelPlacement.h"
#include "ui/panel/PanelTexts.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QToolButton>
#include <QtTest>

#include <filesystem>
#include <memory>

namespace velkin {

using testing::WaitUntil;
using testing::WhenModal;

// Drives the main panel and checks what it shows, stores and hands back. The first tests call
// plain functions for texts, placement and edge docking. The later ones prepare databases with
// MakeDatabase, which also records the path to open, and then call StartOn, which builds the work
// window, answers a password prompt and waits for the open. From there a test acts through the
// panel's buttons, the tree's Host() or commands and posted messages, and compares the panel, the
// store and the settings. Posted work has to be run with HandlePosted or WaitUntil before its
// effect is checked.
class PanelTest : public QObject, protected testing::DesktopFixture {
    Q_OBJECT

private:
    // Borrowed: the tree factory returns the owning pointer and keeps this one for the tests. It
    // stays null when a test starts with Tree::Real.
    testing::TreeDouble* m_tree = nullptr;
    // Borrowed as well; the work window's constructor receives the owner. StartWorkWindow sets it
    // anew for each window.
    FakeInputPlatform* m_input = nullptr;

    static QString Lang(int n, std::string_view section) { return QString::fromStdString(LoadLangText(n, section)); }

    // A database at `name` with `password` and the items of `titles` at the root (the first
    // one hot), left closed for the work window to open.
    std::vector<std::string> MakeDatabase(const std::string& name, const std::string& password,
                                          const std::vector<std::string>& titles) {
        // Holds the uuids in the order of `titles`, so tests can index them by position. It is
        // returned empty when the database cannot be created. `titles` must have at least one
        // entry, because the first uuid is used below.
        std::vector<std::string> uuids;
        const std::string path = Home(name);
        if (!Store().CreateDatabase(path, password, ""))
            return uuids;
        // A failed CreateItem still adds an entry, an empty string, so the later positions keep
        // matching their titles.
        for (const std::string& title : titles)
            uuids.push_back(Store().CreateItem(title, "").value_or(""));
        ItemChange hot;
        hot.uuid = uuids.front();
        hot.state = 1;
        // QVERIFY cannot return a value: the failure is recorded all the same.
        QTest::qVerify(Store().UpdateItem(hot), "UpdateItem", "", __FILE__, __LINE__);
        Store().Open("", "");
        // The work window opens the database named here, so with several MakeDatabase calls the
        // last one wins, unless the test writes the entry again.
        WriteProfileString(profile::kConfig, profile::kDataBase, path);
        return uuids;
    }

    // StandIn installs a factory that yields a TreeDouble with counters; Real installs no factory,
    // so the UI supplies its own tree, reached through Panel().Tree().
    enum class Tree { StandIn, Real };

    // Wires the work window to the UI before Create() runs. The attachment, the basket and the
    // tree factory have to be in place by then, because creating the window can already bring up
    // the panel: the first-start test finds it visible straight after this call.
    void StartWorkWindow(bool firstRun, Tree kind = Tree::StandIn) {
        auto input = std::make_unique<FakeInputPlatform>();
        // Taken before the std::move below, which leaves `input` null.
        m_input = input.get();
        m_work = std::make_unique<CVkWorkWnd>(*m_ui, Store(), firstRun, std::move(input));
        m_ui->Attach(m_work.get());
        m_ui->SetBasketWindow(m_basket.get());
        if (kind == Tree::StandIn)
            m_ui->SetTreeFactory([this](ItemStore& store, ItemTreeHost& host, QWidget* parent) {
                // The raw pointer is kept before ownership goes back to the caller, so m_tree
                // follows the tree made last.
                auto tree = std::make_unique<testing::TreeDouble>(store, host, parent);
                m_tree = tree.get();
                return tree;
            });
        m_work->Create();
    }

    // Starts a normal run and returns once the database is open. An empty password means that no
    // dialog is expected, so no handler is set up for one.
    void StartOn(const std::string& password, Tree kind = Tree::StandIn) {
        // Set up before the window starts: a modal dialog runs its own event loop, and code placed
        // after the start could be held up until somebody closes it.
        if (!password.empty())
            WhenModal([password](QWidget* w) {
                auto* dialog = qobject_cast<CLocalPwdInputDlg*>(w);
                QVERIFY2(dialog, "expected the database password dialog");
                dialog->passwordEdit()->setText(QString::fromStdString(password));
                QTest::keyClick(dialog->passwordEdit(), Qt::Key_Return);
            });
        StartWorkWindow(false, kind);
        // Both conditions matter: the open must have succeeded and the password dialog must be
        // gone, or a test would begin with input still blocked. HandlePosted then runs what the
        // opening left in the queue.
        QVERIFY(WaitUntil([&] { return m_work->DatabaseOpened() && !QApplication::activeModalWidget(); }));
        HandlePosted();
    }

    // The visible controls of the panel that a screen reader would read without a name.
    QStringList ControlsWithoutName() {
        QStringList missing;
        // isVisibleTo asks whether a control would show if the panel did, so the result does not
        // depend on the panel itself being visible. Widgets other than buttons, line edits, labels
        // and item views are passed over.
        for (QWidget* w : Panel().findChildren<QWidget*>()) {
            if (!w->isVisibleTo(&Panel()) || !(qobject_cast<QAbstractButton*>(w) || qobject_cast<QLineEdit*>(w) ||
                                               qobject_cast<QLabel*>(w) || qobject_cast<QAbstractItemView*>(w)))
                continue;
            QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
            // A control with no accessible interface counts as unnamed, and so does a name made of
            // blanks. The entry gives class and object name, so a failure tells which control it
            // was.
            if (!a || a->text(QAccessible::Name).trimmed().isEmpty())
                missing << QString::fromLatin1(w->metaObject()->className()) + " " + w->objectName();
        }
        return missing;
    }

private slots:
    // Qt Test runs all the slots on one object, so members outlive a test. Without the reset
    // m_tree would still point at the tree of the previous one.
    void init() {
        SetUpDesktop();
        m_tree = nullptr;
    }
    void cleanup() { TearDownDesktop(); }

    // ---- Texts and rules without a window ----

    void infoLineTexts_data() {
        // `nodes` is the count the tree reports. View 0 takes one off for the Trash node, so 4
        // gives 3 and 1 gives 0, while views 1, 3, 4 and 5 print the number as it is. View 2
        // ignores it and prints the filter state instead, where the unknown code 9 reads as All.
        QTest::addColumn<int>("view");
        QTest::addColumn<int>("nodes");
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("expected");
        QTest::newRow("tree: the Trash node is not counted") << 0 << 4 << 0 << "Tree view , total 3 ..";
        QTest::newRow("tree: only the Trash node") << 0 << 1 << 0 << "Tree view , total 0 ..";
        QTest::newRow("hot") << 1 << 2 << 0 << "Hot view , total 2 ..";
        QTest::newRow("shortcut key") << 3 << 0 << 0 << "Data shortcut key view , total 0 ..";
        QTest::newRow("conflict") << 4 << 3 << 0 << "Conflict view , Resolving conflict... , total 3 .";
        QTest::newRow("help reads as tree") << 5 << 7 << 0 << "Tree view , total 7 ..";
        QTest::newRow("list, any state") << 2 << 5 << 0 << "Query view , State:All; ";
        QTest::newRow("list, unknown state as any") << 2 << 5 << 9 << "Query view , State:All; ";
        QTest::newRow("list, trash") << 2 << 5 << 2 << "Query view , State:Trash; ";
    }
    void infoLineTexts() {
        QFETCH(int, view);
        QFETCH(int, nodes);
        QFETCH(int, state);
        QFETCH(QString, expected);
        FilterSettings filter;
        filter.state = static_cast<uint8_t>(state);
        QCOMPARE(QString::fromStdString(InfoLineText(view, nodes, filter)), expected);
    }

    void listViewConditionsAndOrder() {
        // Yes/no conditions use 1 for Yes and 2 for No, so folder 1 gives "Folder?:Yes" and
        // isProtected 2 gives "No". The comparison is exact, including separators and label
        // spelling, so a change to the text has to be made here too.
        FilterSettings f;
        f.state = 1;
        f.folder = 1;
        f.isProtected = 2;
        f.conflicted = 3; // not a yes/no code: left out
        std::strcpy(f.tagText, "work");
        std::strcpy(f.searchText, "plan");
        f.orderBy = 3;
        f.direction = 2;
        QCOMPARE(QString::fromStdString(InfoLineText(2, 0, f)),
                 QString("Query view , State:Hot;Folder?:Yes,Encrpyted?:No,Tag:work,Search:plan, "
                         "OrderBy:Title,Descending"));
        // Direction 0 drops the direction part but keeps the order field; compare direction 2
        // above, which adds ",Descending".
        f.direction = 0;
        QCOMPARE(QString::fromStdString(FilterOrderText(f)), QString("OrderBy:Title"));
        // An order code without a field gives an empty text, not a bare "OrderBy:".
        f.orderBy = 5;
        QCOMPARE(QString::fromStdString(FilterOrderText(f)), QString());
    }

    void placementRestoreRules_data() {
        QTest::addColumn<QRect>("stored");
        QTest::addColumn<bool>("simple");
        QTest::addColumn<QRect>("expected");
        QTest::addColumn<bool>("centred");
        // Two screens side by side; the primary one is the left.
        QTest::newRow("on the first screen")
            << QRect(100, 100, 600, 400) << false << QRect(100, 100, 600, 400) << false;
        QTest::newRow("across both screens")
            << QRect(1700, 100, 600, 400) << false << QRect(1700, 100, 600, 400) << false;
        // The rectangle ends at x 99 and y 99, so a 100 by 100 piece still lies on the first
        // screen. That overlap is enough to keep the stored position.
        QTest::newRow("one corner on a screen")
            << QRect(-500, -300, 600, 400) << false << QRect(-500, -300, 600, 400) << false;
        // Off both screens, the size is kept and the panel is centred on the primary one: (1920 -
        // 600) / 2 = 660 and (1080 - 400) / 2 = 340.
        QTest::newRow("off every screen") << QRect(5000, 3000, 600, 400) << false << QRect(660, 340, 600, 400) << true;
        QTest::newRow("below the second screen")
            << QRect(2000, 1200, 600, 400) << false << QRect(660, 340, 600, 400) << true;
        // With no stored size the default of 680 by 420 is used and centred: (1920 - 680) / 2 =
        // 620 and (1080 - 420) / 2 = 330.
        QTest::newRow("nothing stored yet") << QRect(0, 0, 0, 0) << false << QRect(620, 330, 680, 420) << true;
        // Position and height are shared by both views; just the width changes, from 600 to the
        // 250 set in the test body.
        QTest::newRow("simple view has its own width")
            << QRect(100, 100, 600, 400) << true << QRect(100, 100, 250, 400) << false;
    }
    void placementRestoreRules() {
        QFETCH(QRect, stored);
        QFETCH(bool, simple);
        QFETCH(QRect, expected);
        QFETCH(bool, centred);
        AppSettings s{};
        s.nPanelLeft = stored.x();
        s.nPanelTop = stored.y();
        s.nPanelWidthFull = stored.width();
        // Zero when the row stores no width, so that "nothing stored yet" is empty for the simple
        // view too.
        s.nPanelWidthSimple = stored.width() ? 250 : 0;
        s.nPanelHeight = stored.height();
        const QList<QRect> screens = {QRect(0, 0, 1920, 1080), QRect(1920, 0, 1280, 1024)};
        // The last two arguments are the area to centre on and the size to use when none is
        // stored.
        const RestoredPlacement p = RestorePlacement(s, simple, screens, QRect(0, 0, 1920, 1080), QSize(680, 420));
        QCOMPARE(p.rect, expected);
        QCOMPARE(p.centred, centred);
    }

    void maximizedPanelKeepsItsStoredRectangle() {
        AppSettings s{};
        s.nPanelLeft = 10;
        s.nPanelWidthFull = 500;
        // Saving while maximized sets the flag but leaves the width at 500. Were the 1920 of the
        // maximized window stored, there would be no normal size to go back to.
        SavePlacementTo(s, false, QRect(0, 0, 1920, 1080), true);
        QCOMPARE(s.nPanelWidthFull, 500);
        QCOMPARE(s.bPanelMaximized, 1);
        QVERIFY(RestorePlacement(s, false, {QRect(0, 0, 1920, 1080)}, QRect(0, 0, 1920, 1080), QSize()).maximized);
    }

    void edgeDockingDecisions_data() {
        QTest::addColumn<QRect>("panel");
        QTest::addColumn<bool>("maximized");
        QTest::addColumn<int>("edge");
        QTest::addColumn<bool>("centre");
        // A 1000 by 800 screen.
        QTest::newRow("in the middle") << QRect(300, 200, 400, 300) << false << int(kDockNone) << false;
        QTest::newRow("left edge at 1") << QRect(1, 200, 400, 300) << false << int(kDockLeft) << false;
        // The counterpart of the row above: a gap of 1 docks and a gap of 3 does not.
        QTest::newRow("left edge at 3") << QRect(3, 200, 400, 300) << false << int(kDockNone) << false;
        QTest::newRow("past the left") << QRect(-50, 200, 400, 300) << false << int(kDockLeft) << false;
        // 598 + 400 = 998, which leaves a gap of 2 to the right side of the screen and still
        // docks.
        QTest::newRow("right edge at 998") << QRect(598, 200, 400, 300) << false << int(kDockRight) << false;
        QTest::newRow("top") << QRect(300, 2, 400, 300) << false << int(kDockTop) << false;
        // Both the left and the top edge qualify here; left is decided first.
        QTest::newRow("top-left corner goes left") << QRect(0, 0, 400, 300) << false << int(kDockLeft) << false;
        QTest::newRow("bottom on the edge") << QRect(300, 500, 400, 300) << false << int(kDockBottom) << false;
        // The panel ends at 750, 50 short of the screen's bottom, so it is not a touching edge
        // that docks it but its top lying as low as 650.
        QTest::newRow("top low on the screen") << QRect(300, 650, 400, 100) << false << int(kDockBottom) << false;
        QTest::newRow("maximized never docks") << QRect(0, 0, 400, 300) << true << int(kDockNone) << false;
        // It touches the left and top edges, but at 1200 wide it does not fit the 1000 of the
        // screen, and that rules docking out.
        QTest::newRow("larger than the screen") << QRect(0, 0, 1200, 300) << false << int(kDockNone) << false;
        // A panel out of reach is not docked; the decision asks for it to be centred instead.
        QTest::newRow("wholly off the screen") << QRect(2000, 200, 400, 300) << false << int(kDockNone) << true;
    }
    void edgeDockingDecisions() {
        QFETCH(QRect, panel);
        QFETCH(bool, maximized);
        QFETCH(int, edge);
        QFETCH(bool, centre);
        const DockDecision d = DecideDock(panel, QRect(0, 0, 1000, 800), maximized);
        QCOMPARE(int(d.edge), edge);
        QCOMPARE(d.centre, centre);
    }

    void aPanelAtTheLeftEdgeSlidesOutAndBackUnderTheCursor() {
        // Frameless: the offscreen platform shifts framed windows by their frame after a move.
        QWidget panel(nullptr, Qt::Tool | Qt::FramelessWindowHint);
        // One pixel from the left side, which is close enough to dock. The panel covers x 1 to 300
        // and y 200 to 399, and the cursor positions below are chosen against that.
        panel.setGeometry(1, 200, 300, 200);
        panel.show();
        // Kept to show that a slide at the left edge moves the panel sideways and leaves its
        // height on the screen alone.
        const int top = panel.y();
        CEdgeAutoHide edge;
        edge.SetWindow(&panel);
        edge.SetStayHidden(true);
        // Outside the panel, so that nothing holds it open when the check runs.
        QCursor::setPos(600, 400);
        edge.DockCheck();
        QCOMPARE(int(edge.Edge()), int(kDockLeft));
        QVERIFY(WaitUntil([&] { return !edge.Sliding(); }));
        // right() is the last column inside the frame, so right() + 1 is the number of columns
        // still on a screen that starts at 0. After the slide that must be the strip the cursor
        // can reach.
        QCOMPARE(panel.frameGeometry().right() + 1, CEdgeAutoHide::kVisible);
        QCOMPARE(panel.y(), top);

        QCursor::setPos(1, 300); // over the strip
        // The panel comes back flush with the screen edge, at 0 and not at the 1 where it started.
        QVERIFY(WaitUntil([&] { return panel.x() == 0; }));
        QCOMPARE(int(edge.Edge()), int(kDockNone));
        QCursor::setPos(600, 400); // away again: it docks anew
        // DockCheck is not called this time: the object notices by itself that the cursor has
        // left, and hides the panel again.
        QVERIFY(WaitUntil([&] { return panel.frameGeometry().right() + 1 == CEdgeAutoHide::kVisible; }));
    }

    // ---- The panel in the program ----

    void viewsCycleAndEachRemembersItsSelection() {
        const auto uuids = MakeDatabase("views.velkin", "", {"alpha", "beta", "gamma"});
        StartOn("");
        QVERIFY(Panel().isVisible()); // shown as remembered when the database opened
        QCOMPARE(Panel().InfoLine()->text(), QString("Tree view , total 3 .."));
        QVERIFY(Panel().windowTitle().startsWith("Velkin - views.velkin"));

        // beta is not the hot item, so finding it selected after the round through the other views
        // shows that the tree view's selection was remembered.
        m_tree->Select(uuids[1]);
        QCOMPARE(Panel().DataPanel()->Editor()->TitleBox()->text(), QString("beta"));
        // One click per row. The hot view has alpha alone, the list has the three items without
        // Trash, no item has a shortcut key, and the tree has three items plus Trash. The round
        // goes 1, 2, 3, 0 and leaves out the conflict view 4 and the help view 5.
        const struct {
            int view;
            int image;
            int nodes;
        } cycle[] = {{1, 6, 1}, {2, 7, 3}, {3, 7, 0}, {0, 0, 4}};
        for (const auto& step : cycle) {
            Panel().ViewButton()->click();
            QCOMPARE(Panel().CurrentView(), step.view);
            QCOMPARE(Panel().ViewButtonImage(), step.image);
            QCOMPARE(m_tree->NodeCount(), step.nodes);
        }
        QVERIFY2(m_tree->SelectedItem() && m_tree->SelectedItem()->uuid == uuids[1],
                 "the tree view selects again what it had selected");
        QCOMPARE(m_work->ViewState().treeSelected.view(), std::string_view(uuids[1]));
        Panel().SetView(1);

        // The view menu checks the current view; the conflict and help views check the tree.
        const auto checked = [&] {
            // Built anew for each call, so it reflects the state at that moment, including a view
            // number written straight into ViewState.
            const std::unique_ptr<QMenu> menu = Panel().ViewMenu();
            for (QAction* a : menu->actions())
                if (a->isChecked())
                    return a->text();
            return QString();
        };
        QCOMPARE(checked(), Lang(151, lang::kMenu));
        // Written directly, without entering conflicted mode, because the menu's check mark is all
        // that is tested. Cycling on from this number leads to the tree view, 0.
        m_work->ViewState().currentView = 4;
        QCOMPARE(checked(), Lang(150, lang::kMenu));
        Panel().CycleView();
        QCOMPARE(Panel().CurrentView(), 0);

        // The view and the selections are the database's: they come back in the next run.
        Panel().SetView(3);
        // Leaving the program writes the state block, so this has to come before the block is read
        // from the store.
        m_work->OnCommand(ID_EXIT);
        DbStateBlock stored;
        QVERIFY(Store().LoadStateBlock(stored));
        QCOMPARE(int(stored.currentView), 3);
        QCOMPARE(stored.treeSelected.view(), std::string_view(uuids[1]));
    }

    void conflictedModeInAndOut() {
        const auto uuids = MakeDatabase("conflict.velkin", "", {"alpha", "beta"});
        StartOn("");
        // Start from a view other than the tree, so that the return to 1 below cannot be mistaken
        // for a reset to 0.
        Panel().SetView(1);
        m_tree->Host().ViewConflict(uuids[1]);
        HandlePosted();
        QVERIFY(Panel().ConflictedMode());
        QCOMPARE(Panel().CurrentView(), 4);
        QVERIFY(Panel().BackButton()->isVisibleTo(&Panel()));
        QVERIFY(Panel().ConflictHint()->isVisibleTo(&Panel()));
        QVERIFY(!Panel().InfoLine()->isVisibleTo(&Panel()));
        QVERIFY(Panel().windowTitle().endsWith(Lang(1, lang::kPanel)));
        QCOMPARE(m_tree->NodeCount(), 1); // no copies: the item itself

        Panel().BackButton()->click();
        QVERIFY(!Panel().ConflictedMode());
        QCOMPARE(Panel().CurrentView(), 1); // back where it was
        QVERIFY(!Panel().BackButton()->isVisibleTo(&Panel()));
        QVERIFY(Panel().InfoLine()->isVisibleTo(&Panel()));
        // The way back also clears the item held by the panel and the uuid in the stored state;
        // otherwise the old conflict would still be on record.
        QCOMPARE(m_work->Panel().ConflictItem(), std::string());
        QCOMPARE(m_work->ViewState().conflictUuid.view(), std::string_view());

        // "Use this to solve conflict" resolves and leaves conflicted mode with MESSAGE 13.
        m_tree->Host().ViewConflict(uuids[0]);
        HandlePosted();
        QVERIFY(Panel().ConflictedMode());
        QString shown;
        // Set up before SolveConflict, which leads to the message box. `shown` stays empty until
        // the box has been read, and the wait below relies on that.
        WhenModal([&](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            QVERIFY(box);
            shown = box->text();
            box->accept();
        });
        m_tree->Host().SolveConflict(uuids[0]);
        QVERIFY(WaitUntil([&] { return !shown.isEmpty(); }));
        QCOMPARE(shown, QString::fromStdString(LoadLangText(13, lang::kMessage)));
        QVERIFY(!Panel().ConflictedMode());
    }

    void simpleAndFullViewKeepTheirWidths() {
        MakeDatabase("widths.velkin", "", {"alpha"});
        StartOn("");
        // Each click on the fold button stores the width of the view being left and applies that
        // of the view being entered. Here 700 is stored by the first click and 300 by the second,
        // so the third click brings 300 back.
        Panel().resize(700, 400);
        QVERIFY(!Panel().SimpleView());
        Panel().FoldButton()->click();
        QVERIFY(Panel().SimpleView());
        // isHidden looks at the widget's own state, so it does not pass merely because a parent is
        // hidden.
        QVERIFY(Panel().DataPanel()->widget(1)->isHidden());
        QCOMPARE(Panel().FoldButton()->toolTip(), Lang(10, lang::kTooltip));
        Panel().resize(300, 400);
        Panel().FoldButton()->click();
        QVERIFY(!Panel().SimpleView());
        QCOMPARE(Panel().width(), 700);
        QCOMPARE(Panel().FoldButton()->toolTip(), Lang(11, lang::kTooltip));
        Panel().FoldButton()->click();
        QCOMPARE(Panel().width(), 300);
        QCOMPARE(Settings().nPanelWidthFull, 700);
        QCOMPARE(Settings().nPanelWidthSimple, 300);
    }

    void closeHidesAndMinimizeShowsTheBasket() {
        MakeDatabase("close.velkin", "", {"alpha"});
        StartOn("");
        QVERIFY(Panel().isVisible());
        // Hidden first, so that its later appearance can come from the minimize alone; closing the
        // panel must leave it hidden.
        m_basket->hide(); // shown at the open, as remembered
        Panel().close();
        HandlePosted();
        QVERIFY(!Panel().isVisible());
        QVERIFY(!m_basket->isVisible());
        m_work->OnCommand(ID_MAIN_WINDOW);
        QVERIFY(Panel().isVisible());
        Panel().setWindowState(Qt::WindowMinimized);
        QVERIFY(WaitUntil([&] { return !Panel().isVisible() && m_basket->isVisible(); }));
        // The panel is hidden rather than left minimized, so the next show brings up a normal
        // window.
        QVERIFY(!Panel().isMinimized());
        // The tray's left click (also how a second start arrives) shows it again.
        m_work->Post(WM_VK_TRAY, kTrayIconId, kTrayLeftUp);
        HandlePosted();
        QVERIFY(Panel().isVisible());
    }

    void aGrabShowsOneNodeWithoutRefilling() {
        MakeDatabase("grab.velkin", "", {"alpha"});
        StartOn("");
        // The baseline: the tree has been filled during the start already, so the test compares
        // against this number and not against zero.
        const int fills = m_tree->fills;
        const auto uuid = Store().AddLinkItem("Example page", "https://example.org/page", 13);
        QCOMPARE(uuid.result, int(kAddLinkAdded));
        // Tells the panel about an item the store already holds. It adds and selects that single
        // node, and the count becomes alpha plus the page, 2, with Trash left out.
        m_work->Panel().OnItemStored(uuid.uuid);
        QCOMPARE(m_tree->fills, fills);
        QCOMPARE(m_tree->newItems, 1);
        QCOMPARE(m_tree->SelectedItem()->title, std::string("Example page"));
        QCOMPARE(m_tree->SelectedItem()->url, std::string("https://example.org/page"));
        QCOMPARE(Panel().InfoLine()->text(), QString("Tree view , total 2 .."));
        // A refresh of the work window fills the tree anew.
        m_work->Post(WM_VK_REFRESH);
        HandlePosted();
        QCOMPARE(m_tree->fills, fills + 1);
    }

    void helpViewOpensTheHelpDatabaseAndReturnsToTheUsersOne() {
        const auto uuids = MakeDatabase("mine.velkin", "secret", {"alpha", "beta"});
        // The password is asked for once, here. No handler is set up for the way back from help,
        // so the return has to reopen the database without a dialog.
        StartOn("secret");
        Panel().SetView(1);
        m_work->OnCommand(ID_HELP);
        // The help database is a real file in the private temporary folder. It exists while the
        // help view is open and has to be gone after leaving it, however the view ends.
        const auto helpFile = PrivateTempFolder() / "_6158-$";
        QVERIFY(Panel().InHelpView());
        QCOMPARE(Store().Path(), helpFile.string());
        QVERIFY(std::filesystem::exists(helpFile));
        QCOMPARE(Panel().CurrentView(), 5);
        QVERIFY(m_tree->NodeCount() > 1);
        QVERIFY(Panel().StartButton()->isVisibleTo(&Panel()));
        QVERIFY(!Panel().InfoLine()->isVisibleTo(&Panel()));
        QCOMPARE(Panel().windowTitle(), QString("Velkin - ") + Lang(39, lang::kMenu));

        Panel().StartButton()->click();
        QVERIFY(!Panel().InHelpView());
        QCOMPARE(Store().Path(), Home("mine.velkin"));
        QVERIFY(Store().IsOpen());
        QVERIFY2(!std::filesystem::exists(helpFile), "the help database's file is removed");
        QCOMPARE(Panel().CurrentView(), 1); // the view it left
        // The hot view holds only the first item, which is why one node is expected and uuids[0]
        // is the selected one.
        QCOMPARE(m_tree->NodeCount(), 1);
        QCOMPARE(m_tree->SelectedItem()->uuid, uuids[0]);
        QVERIFY(Panel().InfoLine()->isVisibleTo(&Panel()));
        // The store must take changes again after the return; an item can be created in the user's
        // database.
        QVERIFY(Store().CreateItem("written after help", ""));
    }

    void anotherDatabaseOpenedFromTheHelpViewEndsIt() {
        MakeDatabase("first.velkin", "", {"alpha"});
        MakeDatabase("second.velkin", "", {"beta", "gamma"});
        // The second MakeDatabase call left its own path in the profile, so the first database is
        // put back before the start.
        WriteProfileString(profile::kConfig, profile::kDataBase, Home("first.velkin"));
        StartOn("");
        m_work->OnCommand(ID_HELP);
        QVERIFY(Panel().InHelpView());
        WriteProfileString(profile::kConfig, profile::kDataBase, Home("second.velkin"));
        // Opens whatever the profile names at that time, so the entry has to be written before
        // this message is handled.
        m_work->Post(WM_VK_DBSTART);
        QVERIFY(WaitUntil([&] { return Store().Path() == Home("second.velkin"); }));
        HandlePosted();
        QVERIFY(!Panel().InHelpView());
        QVERIFY(!std::filesystem::exists(PrivateTempFolder() / "_6158-$"));
        // beta, gamma and the Trash node: the tree now shows the new database and no longer the
        // help.
        QCOMPARE(m_tree->NodeCount(), 3);
        QVERIFY(!Panel().StartButton()->isVisibleTo(&Panel()));
        QVERIFY(Panel().windowTitle().startsWith("Velkin - second.velkin"));
    }

    // Text typed into the editor, the focus still in the box, belongs to the database it was
    // typed in, whatever the work window opens next.
    void typedTextStaysWithItsDatabase_data() {
        QTest::addColumn<QString>("next");
        QTest::newRow("another database") << "database";
        QTest::newRow("the help view") << "help";
    }
    void typedTextStaysWithItsDatabase() {
        QFETCH(QString, next);
        // Made first on purpose: the later call for first.velkin leaves that path in the profile,
        // so the start opens it.
        MakeDatabase("second.velkin", "", {"beta"});
        const auto uuids = MakeDatabase("first.velkin", "", {"alpha"});
        StartOn("");
        m_work->OnCommand(ID_MAIN_WINDOW);
        // The window has to be on screen before the note box can take the focus and the typed
        // keys.
        QVERIFY(QTest::qWaitForWindowExposed(&Panel()));
        CNoteEditDlg& editor = *Panel().DataPanel()->Editor();
        QCOMPARE(editor.ShownItem().uuid, uuids[0]);
        editor.NoteBox()->setFocus();
        // Nothing after this moves the focus or saves by hand, so the text reaches the store only
        // if the switch itself saves it before the database changes.
        QTest::keyClicks(editor.NoteBox(), "typed before leaving");
        if (next == "database") {
            WriteProfileString(profile::kConfig, profile::kDataBase, Home("second.velkin"));
            m_work->Post(WM_VK_DBSTART);
            QVERIFY(WaitUntil([&] { return Store().Path() == Home("second.velkin"); }));
            HandlePosted();
            // Goes back to the first database, because the item is read from the store below and
            // the store has one database open at a time.
            WriteProfileString(profile::kConfig, profile::kDataBase, Home("first.velkin"));
            m_work->Post(WM_VK_DBSTART);
            QVERIFY(WaitUntil([&] { return Store().Path() == Home("first.velkin"); }));
        } else {
            m_work->OnCommand(ID_HELP);
            QVERIFY(Panel().InHelpView());
            Panel().StartButton()->click();
            QCOMPARE(Store().Path(), Home("first.velkin"));
        }
        HandlePosted();
        const auto item = Store().LoadItem(uuids[0], "");
        QVERIFY(item);
        QCOMPARE(QString::fromStdString(item->doc), QString("typed before leaving"));
    }

    void firstStartLeadsThroughTheWelcomeToAWorkingDatabase() {
        StartWorkWindow(/*firstRun=*/true);
        QVERIFY(Panel().isVisible());
        QVERIFY(Panel().InHelpView());
        QCOMPARE(Panel().windowTitle(), Lang(4, lang::kPanel));
        // While the welcome is shown there is neither a database nor a started input platform;
        // both come with the click on the start button.
        QVERIFY(!m_work->DatabaseOpened());
        QVERIFY(!m_input->Started());
        QVERIFY(ControlsWithoutName().isEmpty());

        // Accepts the dialog without typing, so the new database is made with the fields as the
        // dialog offers them.
        WhenModal([](QWidget* w) {
            auto* dialog = qobject_cast<CDataPwdModify*>(w);
            QVERIFY2(dialog, "expected the new database's password dialog");
            dialog->accept();
        });
        Panel().StartButton()->click();
        QVERIFY(WaitUntil([&] { return m_work->DatabaseOpened() && !QApplication::activeModalWidget(); }));
        HandlePosted();
        QVERIFY(!m_work->FirstRun());
        QVERIFY2(m_input->Started(), "hot keys work without a restart");
        QVERIFY(!Panel().InHelpView());
        QVERIFY(std::filesystem::exists(DataFolder() / "db.velkin"));
        QVERIFY(!std::filesystem::exists(PrivateTempFolder() / "_6158-$"));
        QVERIFY(Panel().windowTitle().startsWith("Velkin - db.velkin"));
        QCOMPARE(m_tree->NodeCount(), 1); // the Trash node of an empty database
    }

    void everyControlHasAnAccessibleName() {
        MakeDatabase("names.velkin", "", {"alpha"});
        StartOn("");
        QCOMPARE(ControlsWithoutName(), QStringList());
        // Conflicted mode shows the back button and the hint in place of the information line, so
        // the check is repeated for that set of controls.
        m_tree->Host().ViewConflict(m_tree->SelectedItem()->uuid);
        HandlePosted();
        QCOMPARE(ControlsWithoutName(), QStringList());
    }

    // New with the real tree: the item is in the store, first at the root, selected and shown
    // in the editor without a label edit, and the information line counts it.
    void newItemButtonAddsAnItemAtTheTop() {
        const auto uuids = MakeDatabase("new.velkin", "", {"alpha"});
        StartOn("", Tree::Real);
        // Taken from the panel, since m_tree is null with the real tree.
        ItemTreeView* tree = Panel().Tree();
        QVERIFY(tree);
        QCOMPARE(tree->NodeCount(), 2);
        Panel().NewItemButton()->click();
        QCOMPARE(tree->NodeCount(), 3);
        const TreeItemInfo* made = tree->SelectedItem();
        QVERIFY(made);
        QVERIFY(made->uuid != uuids[0]);
        QVERIFY(!tree->EditingLabel());
        QCOMPARE(Panel().DataPanel()->Editor()->ShownItem().uuid, made->uuid);
        QCOMPARE(Panel().InfoLine()->text(), QString("Tree view , total 2 .."));
        // Copied now, because the refresh below refills the tree and `made` points to data that
        // belongs to it.
        const std::string uuid = made->uuid, title = made->title;
        const auto stored = Store().LoadItem(uuid, "");
        QVERIFY(stored);
        // Filled anew from the store, the tree shows it first.
        m_work->Post(WM_VK_REFRESH);
        HandlePosted();
        // The double's counters are not available here, so the order is read from the view's
        // model: row 0 at the root must be the new item.
        auto* view = qobject_cast<QAbstractItemView*>(tree->Widget());
        QVERIFY(view);
        QCOMPARE(view->model()->index(0, 0).data(Qt::DisplayRole).toString(), QString::fromStdString(title));
        QCOMPARE(tree->NodeCount(), 3);
    }

    // New (the button, or Insert on the tree) goes to the tree, but not in the help view.
    void newGoesToTheTreeOutsideTheHelpView() {
        MakeDatabase("new.velkin", "", {"alpha"});
        StartOn("");
        Panel().NewItemButton()->click();
        QCOMPARE(m_tree->newItemRequests, 1);
        // The second way in, through the tree's host, has to end in the same request as the
        // button.
        m_tree->Host().CreateNewItemRequested();
        QCOMPARE(m_tree->newItemRequests, 2);
        m_work->OnCommand(ID_HELP);
        QVERIFY(Panel().InHelpView());
        Panel().NewItemButton()->click();
        m_tree->Host().CreateNewItemRequested();
        // Still 2: in the help view both ways are ignored, so nothing is added to the help
        // database.
        QCOMPARE(m_tree->newItemRequests, 2);
        QCOMPARE(m_tree->newItems, 0);
    }
};

} // namespace velkin

// Supplies main() with the application object the widgets need. The moc output is included after
// it because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(velkin::PanelTest)
#include "PanelTest.moc"
