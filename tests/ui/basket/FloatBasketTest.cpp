// The float basket and the drops onto it and onto the main panel, through the work window
// over a real store (Qt Test, offscreen).

#include "app/CVkWorkWnd.h"
#include "app/DropController.h"
#include "app/WorkMessages.h"
#include "config/AppSettings.h"
#include "config/LangText.h"
#include "config/Profile.h"
#include "config/SettingsStore.h"
#include "store/ItemStore.h"
#include "store/records/ItemListBuffer.h"
#include "tests/support/ModalDriver.h"
#include "tests/support/TempDir.h"
#include "tests/support/Version5Writer.h"
#include "tests/support/platform/FakeAccessibility.h"
#include "tests/support/platform/FakeInputPlatform.h"
#include "tests/support/platform/FakeWindows.h"
#include "ui/CVkTrayWnd.h"
#include "ui/DesktopUi.h"
#include "ui/Pictures.h"
#include "ui/basket/CFloatDlg.h"
#include "ui/panel/CVelkinDlg.h"

#include <QMimeData>
#include <QtTest>

#include <fstream>

using namespace velkin;
using namespace velkin::testing;

// Sends real mouse, key and drag events to the small floating window and the main panel and checks
// what reaches the settings and the store. StartOpen() opens a database without password through a
// work window with fake input, window and accessibility backends, so settings a test depends on
// are changed before that call. Drop() delivers the data, the work window handles it later in the
// event loop, and Items() and FirstNoteText() read the result back from the store. The texts
// compared are English, so init() fixes the language.
class FloatBasketTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<TempDir> m_home;
    std::unique_ptr<DesktopUi> m_ui;
    std::unique_ptr<CVkWorkWnd> m_work;
    // Points into the work window's backends without owning them; it is valid only as long as that
    // work window.
    FakeWindows* m_windows = nullptr;

    ItemStore& Store() { return ItemStore::Instance(); }
    // Asks the user interface anew at each call, because a test that simulates a restart replaces
    // the interface and its basket with it.
    CFloatDlg& Basket() { return *m_ui->floatBasket(); }

    void StartOpen() {
        const std::string path = m_home->File("basket.velkin");
        QVERIFY(Store().CreateDatabase(path, "", ""));
        Store().Open("", "");
        WriteProfileString(profile::kConfig, profile::kDataBase, path);
        auto windows = std::make_unique<FakeWindows>();
        // The plain pointer is taken before ownership moves into the work window; afterwards the
        // local pointer is null.
        m_windows = windows.get();
        m_work =
            std::make_unique<CVkWorkWnd>(*m_ui, Store(), false, std::make_unique<FakeInputPlatform>(),
                                         WindowBackends{std::move(windows), std::make_unique<FakeAccessibility>()});
        m_ui->Attach(m_work.get());
        m_work->Create();
        QVERIFY(WaitUntil([&] { return m_work->DatabaseOpened() && !QApplication::activeModalWidget(); }));
    }

    // A drop as the desktop delivers it: enter, move, drop, each a real Qt drag event.
    static bool Drop(QWidget* target, QMimeData& data) {
        const QPointF at(target->width() / 2.0, target->height() / 2.0);
        // A target that does not accept the enter event gets no drop, as in Qt's own drag
        // handling, and the result is false.
        QDragEnterEvent enter(at.toPoint(), Qt::CopyAction | Qt::LinkAction, &data, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &enter);
        if (!enter.isAccepted())
            return false;
        // The drop carries the action the target settled on while handling the enter event, not
        // the full set that was offered.
        QDropEvent drop(at, enter.dropAction(), &data, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &drop);
        return drop.isAccepted();
    }

    // Titles and addresses of the items in the store, "title|address".
    QStringList Items() {
        // A view that cannot be filled or parsed gives an empty list, the same as an empty store.
        // A note has no address, so its entry ends in the bar, as in "Shopping list|".
        QStringList out;
        const auto block = Store().FillView(kViewItems, DataView::Tree);
        const auto list = block ? ItemListBuffer::Parse(*block) : std::nullopt;
        if (list)
            for (const ItemListEntry& entry : list->items)
                out << QString::fromStdString(entry.title + "|" + entry.url);
        return out;
    }

    // The note text of the first item.
    std::string FirstNoteText() {
        const auto block = Store().FillView(kViewItems, DataView::Tree);
        const auto list = block ? ItemListBuffer::Parse(*block) : std::nullopt;
        if (!list || list->items.empty())
            return {};
        // The list gives the identifier, and the item is then loaded by it for its text. The empty
        // password suits the unprotected items made here.
        const auto item = Store().LoadItem(list->items.front().row.uuid.view(), "");
        return item ? item->doc : std::string();
    }

private slots:
    void init() {
        m_home = std::make_unique<TempDir>();
        for (const char* v : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
            qputenv(v, QByteArray::fromStdString(m_home->File(v)));
        ResetSettings();
        // Has to stand between the two calls around it: ResetSettings() would be too late after
        // it, and InitLanguage() reads the choice. The macro is a string literal joined to the
        // file name at compile time.
        WriteProfileString(profile::kConfig, profile::kUiText, VELKIN_LANG_DIR "/english.ini");
        InitLanguage();
        Store().SetKeyMaterial(TestKeyMaterial());
        Store().Open("", "");
        m_ui = std::make_unique<DesktopUi>();
    }

    void cleanup() {
        // An answer no dialog has used must not be left to act on a dialog of the next test.
        CancelPendingAnswers();
        m_work.reset();
        m_ui.reset();
        // The store outlives each test, so it lets go of its file before the folder is deleted.
        Store().Open("", "");
        m_home.reset();
    }

    void basketIsAShapedToolWindowOnTop() {
        StartOpen();
        CFloatDlg& basket = Basket();
        QVERIFY2(basket.isVisible(), "shown as remembered (visible by default)");
        QCOMPARE(basket.size(), QSize(40, 40));
        QVERIFY(basket.windowFlags() & Qt::WindowStaysOnTopHint);
        // Qt's window types share bits: Tool is 0x0b and an ordinary Window 0x01, so a plain bit
        // test would match both. Masking and comparing the whole type tells them apart.
        QCOMPARE(basket.windowFlags() & Qt::WindowType_Mask, Qt::Tool); // no task-bar entry
        QVERIFY(!basket.testAttribute(Qt::WA_TranslucentBackground));   // black without a compositor
        // In the 40 by 40 window, the middle and a point one pixel below the top edge belong to
        // the shape, while the corner is cut off.
        QVERIFY2(basket.mask().contains(QPoint(20, 20)), "the body is part of the window");
        QVERIFY2(basket.mask().contains(QPoint(20, 1)), "and its edges");
        QVERIFY2(!basket.mask().contains(QPoint(0, 0)), "the corners are not");
        QCOMPARE(basket.pos(), QPoint(200, 200));
        QVERIFY(basket.toolTip().contains(QStringLiteral("Double Click   : Open Velkin panelVelkin")));
    }

    void commandTogglesAndIsRememberedAcrossStarts() {
        StartOpen();
        QVERIFY(Basket().isVisible());
        m_work->OnCommand(ID_FLOAT_WINDOW);
        QVERIFY(!Basket().isVisible());
        m_work->OnCommand(ID_EXIT);
        m_work.reset();
        m_ui = std::make_unique<DesktopUi>();
        // Resetting before loading makes sure that the hidden state comes from what the exit
        // command saved, not from values still in memory.
        ResetSettings();
        LoadSettings();
        QCOMPARE(int(Settings().bBasketVisible), 0);
        StartOpen();
        QVERIFY2(!Basket().isVisible(), "hidden at the next start");
        m_work->OnCommand(ID_FLOAT_WINDOW);
        QVERIFY(Basket().isVisible());
    }

    void movedPlaceIsKeptAndAPlaceOffScreenIsCentred() {
        // Set before the start, since the basket takes its place when it is created. Both
        // coordinates are far off any usual screen.
        Settings().nBasketLeft = -5000;
        Settings().nBasketTop = 90000;
        StartOpen();
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        // Half of the 40 pixel size is taken off the centre in both directions to get the top left
        // corner.
        QCOMPARE(Basket().pos(), screen.center() - QPoint(20, 20));
        // Dragged by hand where no window manager moves it.
        const QPoint start = Basket().mapToGlobal(QPoint(5, 5));
        QTest::mousePress(&Basket(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
        // The event is built by hand to carry the held left button and a global position. The
        // pointer goes from (5, 5) to (25, 35) in the window, so the basket must move by (20, 30).
        // The start was mapped to the screen beforehand, as mapping changes once the window moves.
        QMouseEvent move(QEvent::MouseMove, QPointF(25, 35), QPointF(start + QPoint(20, 30)), Qt::LeftButton,
                         Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&Basket(), &move);
        QTest::mouseRelease(&Basket(), Qt::LeftButton, Qt::NoModifier, QPoint(25, 35));
        const QPoint moved = Basket().pos();
        QCOMPARE(moved, screen.center() - QPoint(20, 20) + QPoint(20, 30));
        m_work->OnCommand(ID_EXIT);
        ResetSettings();
        LoadSettings();
        QCOMPARE(QPoint(Settings().nBasketLeft, Settings().nBasketTop), moved);
    }

    void doubleClickOpensThePanelAndRightClickTheMenu() {
        Settings().bPanelVisible = 0;
        StartOpen();
        QVERIFY(!m_ui->mainPanel()->isVisible());
        QTest::mouseDClick(&Basket(), Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
        QVERIFY(WaitUntil([&] { return m_ui->mainPanel()->isVisible(); }));

        // Registered before the click, because an open menu would keep the click from returning.
        WhenPopup([](QMenu* menu) { menu->close(); });
        QTest::mouseClick(&Basket(), Qt::RightButton, Qt::NoModifier, QPoint(20, 20));
        const QStringList entries = m_ui->tray()->LastMenuEntries();
        // Guards the access by index below.
        QVERIFY(entries.size() > 4);
        QCOMPARE(entries.at(0), QStringLiteral("Open Velkin=32771"));
        QCOMPARE(entries.at(1), QStringLiteral("Float Basket=32772"));
        QVERIFY(entries.contains(QStringLiteral("Options/Setting=32773")));
        QTest::keyClick(&Basket(), Qt::Key_Escape);
        QVERIFY2(Basket().isVisible(), "Esc does not close it");
    }

    void grabFlashesTheBasket() {
        StartOpen();
        m_work->ShowGrabNotice(11, "caption", "text");
        QVERIFY(Basket().Flashing());
        QVERIFY(WaitUntil([&] { return !Basket().Flashing(); }, 2000));
    }

    void linkDroppedOnTheBasketIsStoredWithItsTitle() {
        StartOpen();
        QMimeData data;
        // This format is UTF-16 with the low byte first: address, line feed, title. For ASCII text
        // a zero byte after each character is enough, so "h" becomes 68 00.
        QByteArray moz;
        for (const char c : QByteArray("https://example.com/dropped\nDropped page")) {
            moz.append(c);
            moz.append('\0');
        }
        data.setData(QStringLiteral("text/x-moz-url"), moz);
        // The address list has no title, so the stored title shows that the other format was read.
        data.setData(QStringLiteral("text/uri-list"), "https://example.com/dropped\r\n");
        QVERIFY(Drop(&Basket(), data));
        QVERIFY(WaitUntil([&] { return Items().size() == 1; }));
        QCOMPARE(Items().first(), QStringLiteral("Dropped page|https://example.com/dropped"));
    }

    void textFileDroppedOnThePanelBecomesANote() {
        Settings().bPanelVisible = 1;
        StartOpen();
        const std::string path = m_home->File("Shopping list.txt");
        // The temporary stream is closed at the end of the statement, so the file is complete
        // before the drop. The three leading bytes are a UTF-8 byte order mark, which must not end
        // up in the note; "M" is no hex digit and so ends the last escape.
        std::ofstream(path, std::ios::binary) << "\xEF\xBB\xBFMilk\nBread\n";
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(QString::fromStdString(path))});
        QVERIFY(Drop(m_ui->mainPanel(), data));
        QVERIFY(WaitUntil([&] { return Items().size() == 1; }));
        QCOMPARE(Items().first(), QStringLiteral("Shopping list|"));
        QCOMPARE(QString::fromStdString(FirstNoteText()), QStringLiteral("Milk\nBread\n"));
    }

    void hugeDropIsRefusedAndNothingStored() {
        StartOpen();
        QMimeData data;
        // One byte over the limit. The drop event itself is still accepted; the refusal shows only
        // in the store.
        data.setData(QStringLiteral("text/plain"), QByteArray(int(kMaxDropBytes) + 1, 'x'));
        QVERIFY(Drop(&Basket(), data));
        HandlePostedTwice();
        QVERIFY(Items().isEmpty());
    }

    void dropsWhileLockedAreIgnored() {
        StartOpen();
        // The lock is posted ahead of the drop, so it is handled first. PostDrop() skips the
        // widgets and tests the work window's own check.
        m_work->Post(WM_VK_PANEL, kPanelLock);
        DropRecord record;
        record.text = "a note";
        m_work->PostDrop(record);
        HandlePostedTwice();
        QVERIFY(Items().isEmpty());
    }

private:
    // Runs four rounds, since handling one posted message may post another. It serves the tests
    // that expect nothing to happen, where there is no condition to wait for.
    static void HandlePostedTwice() {
        for (int round = 0; round < 4; ++round) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
    }
};

QTEST_MAIN(FloatBasketTest)
#include "FloatBasketTest.moc"
