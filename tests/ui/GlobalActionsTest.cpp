// Hot key actions that come by name from a second start (`velkin --action NAME`), handed over
// through the single-instance socket to a work window over a real store, on the offscreen
// platform.

#include "app/CInstanceChecker.h"
#include "app/CVelkinApp.h"
#include "app/CVkWorkWnd.h"
#include "app/WorkMessages.h"
#include "config/LangMessage.h"
#include "config/LangText.h"
#include "config/Profile.h"
#include "config/SettingsStore.h"
#include "platform/fake/FakeAccessibility.h"
#include "platform/fake/FakeInputPlatform.h"
#include "platform/fake/FakeWindows.h"
#include "store/ItemStore.h"
#include "tests/store/TempDir.h"
#include "tests/store/Version5Writer.h"
#include "tests/ui/ModalDriver.h"
#include "ui/CLocalPwdInputDlg.h"
#include "ui/CVkTrayWnd.h"
#include "ui/DesktopUi.h"

#include <QApplication>
#include <QLineEdit>
#include <QtTest>

#include <filesystem>
#include <memory>

namespace velkin {

using testing::WaitUntil;
using testing::WhenModal;

class GlobalActionsTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<TempDir> m_home;
    std::unique_ptr<DesktopUi> m_ui;
    std::unique_ptr<CVkWorkWnd> m_work;
    std::unique_ptr<QWidget> m_basket;
    std::unique_ptr<CInstanceChecker> m_running; // the running copy's end of the socket
    FakeInputPlatform* m_input = nullptr;
    WindowId m_browser = 0;
    WindowId m_other = 0;

    ItemStore& Store() { return ItemStore::Instance(); }
    std::string Home(const std::string& name) { return m_home->File(name); }

    // A Chromium window showing a shop's page and a terminal beside it; a database without
    // password opened through the start sequence; the running copy listening for second starts
    // exactly as the program wires it.
    void StartRunningCopy() {
        auto windows = std::make_unique<FakeWindows>();
        auto accessibility = std::make_unique<FakeAccessibility>();
        accessibility->SetExposesWebDocuments(true);
        windows->AddProcess(70, "/usr/lib/chromium/chromium");
        windows->AddProcess(71, "/usr/bin/xterm");
        m_browser = windows->AddTopLevel(70, "Chromium", "Cart - Chromium");
        m_other = windows->AddTopLevel(71, "XTerm", "xterm");
        accessibility->SetWindowObject(m_browser, accessible_role::kWindow, "Cart - Chromium")
            .Add(accessible_role::kDocument, "Cart", "https://shop.example/cart")
            .Add(accessible_role::kEditableText, "Login", "", accessible_state::kFocused);

        const std::string path = Home("actions.velkin");
        QVERIFY(Store().CreateDatabase(path, "", ""));
        Store().Open("", "");
        WriteProfileString(profile::kConfig, profile::kDataBase, path);
        auto input = std::make_unique<FakeInputPlatform>();
        m_input = input.get();
        m_work = std::make_unique<CVkWorkWnd>(*m_ui, Store(), false, std::move(input),
                                              WindowBackends{std::move(windows), std::move(accessibility)});
        m_ui->Attach(m_work.get());
        m_ui->SetBasketWindow(m_basket.get());
        m_work->Create();
        QVERIFY(WaitUntil([&] { return m_work->DatabaseOpened() && !QApplication::activeModalWidget(); }));

        m_running = std::make_unique<CInstanceChecker>();
        QVERIFY(m_running->TrackThisInstance());
        connect(m_running.get(), &CInstanceChecker::actionRequested, m_work.get(),
                [this](const QString& name) { m_work->PostAction(name.toStdString()); });
    }

    // `velkin --action NAME` as the second start runs it; its exit code.
    static int SecondStart(const QString& name) { return CVelkinApp::SendAction({"velkin", "--action", name}); }

    static void HandlePosted() {
        for (int round = 0; round < 6; ++round) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
    }

    // Whether the shop's page had been stored; asking stores it, so each test asks once.
    bool PageWasStored() { return Store().AddLinkItem("", "https://shop.example/cart", 0).result == kAddLinkExists; }

private slots:
    void init() {
        m_home = std::make_unique<TempDir>();
        for (const char* v : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"})
            qputenv(v, QByteArray::fromStdString(Home(v)));
        std::filesystem::create_directories(Home("XDG_RUNTIME_DIR"));
        ResetSettings();
        WriteProfileString(profile::kConfig, profile::kUiText, VELKIN_LANG_DIR "/english.ini");
        InitLanguage();
        Store().SetKeyMaterial(testing::TestKeyMaterial());
        Store().Open("", "");
        m_ui = std::make_unique<DesktopUi>();
        SetLangMessagePresenter([this](void*, const std::string& text) { m_ui->ShowText(text); });
        m_basket = std::make_unique<QWidget>();
        Settings().bGrabNotice = 0;
    }

    void cleanup() {
        testing::CancelPendingAnswers();
        SetLangMessagePresenter(nullptr);
        m_running.reset();
        m_work.reset();
        m_basket.reset();
        m_ui.reset();
        Store().Open("", "");
        m_home.reset();
    }

    void anUnknownNameOrNoRunningCopyEndsTheSecondStartWithItsCode() {
        QCOMPARE(SecondStart("grab-page"), 2);
        QCOMPARE(CVelkinApp::SendAction({"velkin", "--action"}), 2);
        // Nobody listens: nothing is started, and the code says so.
        QCOMPARE(SecondStart("grab-link"), 1);
        QVERIFY(!std::filesystem::exists(CInstanceChecker::ServerPath().toStdString()));
    }

    void grabLinkFromASecondStartStoresThePageInFrontAtThatMoment() {
        StartRunningCopy();
        m_input->SetForegroundWindow(m_other);
        m_input->SetForegroundWindow(m_browser);
        QCOMPARE(SecondStart("grab-link"), 0);
        QVERIFY(WaitUntil([&] { return m_ui->tray()->Flashing(); }));
        QVERIFY(PageWasStored());
        // The form of `--action=NAME` too; an unknown name never reaches the running copy.
        QCOMPARE(CVelkinApp::SendAction({"velkin", "--action=lock"}), 0);
        QVERIFY(WaitUntil([&] { return m_work->Locked(); }));
    }

    void whileLockedOnlyLockAndUnlockActAsTheirKeysWould() {
        StartRunningCopy();
        m_input->SetForegroundWindow(m_browser);
        QCOMPARE(SecondStart("lock"), 0);
        QVERIFY(WaitUntil([&] { return m_work->Locked(); }));
        for (const char* refused : {"grab-link", "paste-login", "options", "open-link-1"})
            QCOMPARE(SecondStart(refused), 0);
        // Let every refused action arrive and be handled before looking.
        QCOMPARE(SecondStart("lock"), 0);
        QTest::qWait(200);
        HandlePosted();
        QVERIFY(!m_ui->tray()->Flashing());
        QVERIFY(!PageWasStored());
        QVERIFY(m_input->SimulatedInput().empty());
        QVERIFY(!QApplication::activeModalWidget());

        // Unlock asks for the password, as the open key does while locked.
        bool asked = false;
        WhenModal([&asked](QWidget* w) {
            auto* dialog = qobject_cast<CLocalPwdInputDlg*>(w);
            QVERIFY2(dialog, "expected the unlock dialog");
            asked = true;
            QTest::keyClick(dialog->passwordEdit(), Qt::Key_Return);
        });
        QCOMPARE(SecondStart("unlock"), 0);
        QVERIFY(WaitUntil([&] { return asked && !m_work->Locked(); }));
    }
};

} // namespace velkin

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    velkin::GlobalActionsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "GlobalActionsTest.moc"
