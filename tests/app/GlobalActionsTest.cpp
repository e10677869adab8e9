// Hot key actions that come by name: from a second start (`velkin --action NAME`) through the
// single-instance socket, and from the desktop's GlobalShortcuts portal; and the lock before
// the machine sleeps. A work window over a real store on the offscreen platform; the portal
// and logind are stand-ins speaking their D-Bus interfaces on a private dbus-daemon.

#include "app/ActionClient.h"
#include "app/CInstanceChecker.h"
#include "app/CVkWorkWnd.h"
#include "app/GlobalShortcutsPortal.h"
#include "app/LockController.h"
#include "app/OptionsController.h"
#include "app/SleepLock.h"
#include "app/WorkMessages.h"
#include "config/AppSettings.h"
#include "config/LangMessage.h"
#include "config/LangText.h"
#include "config/Profile.h"
#include "config/SettingsStore.h"
#include "store/ItemStore.h"
#include "tests/support/ModalDriver.h"
#include "tests/support/TempDir.h"
#include "tests/support/Version5Writer.h"
#include "tests/support/platform/FakeAccessibility.h"
#include "tests/support/platform/FakeInputPlatform.h"
#include "tests/support/platform/FakeWindows.h"
#include "ui/CVkTrayWnd.h"
#include "ui/DesktopUi.h"
#include "ui/dialogs/CLocalPwdInputDlg.h"
#include "ui/dialogs/options/COptionHotkeyDlg.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusUnixFileDescriptor>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QTimer>
#include <QtTest>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <memory>

namespace velkin {

using testing::WaitUntil;
using testing::WhenModal;

// A dbus-daemon of the test's own on a socket in `folder`, ended with the object.
class PrivateBus {
public:
    explicit PrivateBus(const std::string& folder) {
        m_address = QStringLiteral("unix:path=%1/bus").arg(QString::fromStdString(folder));
        m_daemon.start(QStringLiteral("dbus-daemon"),
                       {"--session", "--nofork", "--nopidfile", "--address=" + m_address});
        m_daemon.waitForStarted();
        WaitUntil([this] { return Connect("probe").isConnected(); });
    }
    ~PrivateBus() {
        for (const QString& name : m_names)
            QDBusConnection::disconnectFromBus(name);
        m_daemon.terminate();
        m_daemon.waitForFinished();
    }
    // A connection of its own (each peer on the bus has one).
    QDBusConnection Connect(const QString& peer) {
        const QString name = QStringLiteral("test-%1-%2").arg(peer).arg(++s_count);
        m_names << name;
        return QDBusConnection::connectToBus(m_address, name);
    }

private:
    QProcess m_daemon;
    QString m_address;
    QStringList m_names;
    static inline int s_count = 0;
};

// logind's manager as far as the lock before sleep uses it: delay inhibitors, each the write
// end of a pipe whose read end the test watches; the sleep may go on once every one is closed.
class LogindStandIn : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
public:
    explicit LogindStandIn(QDBusConnection bus) : m_bus(std::move(bus)) {
        m_bus.registerObject("/org/freedesktop/login1", this, QDBusConnection::ExportAllSlots);
        m_bus.registerService("org.freedesktop.login1");
    }
    ~LogindStandIn() override {
        for (const int fd : readEnds)
            ::close(fd);
    }
    std::vector<int> readEnds;
    QStringList modes;

    void PrepareForSleep(bool sleeping) {
        QDBusMessage signal =
            QDBusMessage::createSignal("/org/freedesktop/login1", "org.freedesktop.login1.Manager", "PrepareForSleep");
        signal << sleeping;
        m_bus.send(signal);
    }
    // Whether the last inhibitor handed out has been let go.
    bool Released() const {
        if (readEnds.empty())
            return false;
        pollfd p{readEnds.back(), POLLIN, 0};
        char c;
        return ::poll(&p, 1, 0) == 1 && ::read(readEnds.back(), &c, 1) == 0;
    }

public slots:
    QDBusUnixFileDescriptor Inhibit(const QString& what, const QString&, const QString&, const QString& mode) {
        int ends[2];
        if (::pipe(ends) != 0)
            return {};
        readEnds.push_back(ends[0]);
        modes << what + "/" + mode;
        QDBusUnixFileDescriptor held(ends[1]); // a copy of its own
        ::close(ends[1]);
        return held;
    }

private:
    QDBusConnection m_bus;
};

// The portal's session object: closed by its owner.
class SessionStandIn : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Session")
public:
    bool closed = false;
public slots:
    void Close() { closed = true; }
};

// org.freedesktop.portal.GlobalShortcuts as a desktop offers it: sessions, BindShortcuts and
// Activated, each request answered by a Response on its request object.
class PortalStandIn : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.GlobalShortcuts")
public:
    explicit PortalStandIn(QDBusConnection bus) : m_bus(std::move(bus)) {
        GlobalShortcutsPortal::RegisterTypes();
        m_bus.registerObject("/org/freedesktop/portal/desktop", this, QDBusConnection::ExportAllSlots);
        m_bus.registerService("org.freedesktop.portal.Desktop");
    }
    uint sessionAnswer = 0; // 0 granted, 1 cancelled by the user, 2 other
    uint bindAnswer = 0;
    QList<QList<PortalShortcut>> bound; // per BindShortcuts call
    std::vector<std::unique_ptr<SessionStandIn>> sessions;
    QStringList sessionPaths;

    QString Trigger(int call, const QString& id) const {
        for (const PortalShortcut& s : bound.value(call))
            if (s.id == id)
                return s.properties.value("preferred_trigger").toString();
        return "(none)";
    }
    void Activate(int session, const QString& id) {
        QDBusMessage signal = QDBusMessage::createSignal("/org/freedesktop/portal/desktop",
                                                         "org.freedesktop.portal.GlobalShortcuts", "Activated");
        signal << QVariant::fromValue(QDBusObjectPath(sessionPaths.value(session))) << id << qulonglong(1)
               << QVariantMap();
        m_bus.send(signal);
    }

public slots:
    QDBusObjectPath CreateSession(const QVariantMap& options) {
        const QString session = QStringLiteral("/org/freedesktop/portal/desktop/session/%1/%2")
                                    .arg(Sender(), options.value("session_handle_token").toString());
        sessions.push_back(std::make_unique<SessionStandIn>());
        sessionPaths << session;
        m_bus.registerObject(session, sessions.back().get(), QDBusConnection::ExportAllSlots);
        return Answer(options, sessionAnswer, {{"session_handle", session}});
    }
    QDBusObjectPath BindShortcuts(const QDBusObjectPath& session, const QList<velkin::PortalShortcut>& shortcuts,
                                  const QString&, const QVariantMap& options) {
        const bool known = sessionPaths.contains(session.path());
        if (known)
            bound << shortcuts;
        return Answer(options, known ? bindAnswer : 2, {});
    }

private:
    QString Sender() const { return message().service().mid(1).replace('.', '_'); }
    // The request object of a call, and its Response once the call has returned.
    QDBusObjectPath Answer(const QVariantMap& options, uint response, const QVariantMap& results) {
        const QString request = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2")
                                    .arg(Sender(), options.value("handle_token").toString());
        QTimer::singleShot(0, this, [this, request, response, results] {
            QDBusMessage signal = QDBusMessage::createSignal(request, "org.freedesktop.portal.Request", "Response");
            signal << response << results;
            m_bus.send(signal);
        });
        return QDBusObjectPath(request);
    }
    QDBusConnection m_bus;
};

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
    static int SecondStart(const std::string& name) {
        return RunActionCommand(Arguments({"velkin", "--action", name}));
    }
    static std::vector<std::string> Arguments(std::initializer_list<std::string> list) { return list; }

    static void HandlePosted() {
        for (int round = 0; round < 6; ++round) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
    }

    void AnswerUnlock() {
        WhenModal([](QWidget* w) {
            auto* dialog = qobject_cast<CLocalPwdInputDlg*>(w);
            QVERIFY2(dialog, "expected the unlock dialog");
            QTest::keyClick(dialog->passwordEdit(), Qt::Key_Return);
        });
    }

    // The options dialog opens (it is answered by Cancel) and closes again.
    bool WhenOptionsDialogCloses() {
        bool shown = false;
        WhenModal([&shown](QWidget* w) {
            shown = true;
            if (auto* dialog = qobject_cast<QDialog*>(w))
                dialog->reject();
            else
                w->close();
        });
        return WaitUntil([&] { return shown && !QApplication::activeModalWidget() && !m_work->Options().Open(); });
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

    void portalBindsTheConfiguredKeysAndItsActivationsPostTheActions() {
        StartRunningCopy();
        PrivateBus bus(Home("XDG_RUNTIME_DIR"));
        PortalStandIn portal(bus.Connect("portal"));
        QStringList said;
        auto shortcuts = StartGlobalShortcuts(
            bus.Connect("velkin"), *m_work, [&said](const std::string& line) { said << QString::fromStdString(line); });
        QVERIFY2(WaitUntil([&] { return shortcuts->state() == GlobalShortcutsPortal::State::Bound; }),
                 qPrintable(said.join('|') +
                            QString(" state %1 binds %2").arg(int(shortcuts->state())).arg(portal.bound.size())));
        QCOMPARE(portal.bound.size(), 1);
        QCOMPARE(portal.bound[0].size(), qsizetype(ActionNames().size()));
        const QStringList expected[] = {{"grab-link", "F2"},
                                        {"grab-note", "CTRL+LOGO+c"},
                                        {"paste-login", "F8"},
                                        {"paste-password", "F9"},
                                        {"lock", "F7"},
                                        {"unlock", "F6"},
                                        {"open-link-3", "ALT+3"},
                                        {"open-link-10", "ALT+0"},
                                        {"paste-note-1", "CTRL+1"},
                                        {"paste-note-10", "CTRL+0"},
                                        {"options", ""}};
        for (const QStringList& e : expected)
            QCOMPARE(portal.Trigger(0, e[0]), e[1]);
        QVERIFY(said.isEmpty());
        QCOMPARE(m_work->Options().Current().actionWay, std::string(kWayPortal));

        // The shortcut pressed: the action runs on the window in front, as its key would.
        m_input->SetForegroundWindow(m_browser);
        portal.Activate(0, "grab-link");
        QVERIFY(WaitUntil([&] { return m_ui->tray()->Flashing(); }));
        portal.Activate(0, "lock");
        QVERIFY(WaitUntil([&] { return m_work->Locked(); }));
        AnswerUnlock();
        portal.Activate(0, "unlock");
        QVERIFY(WaitUntil([&] { return !m_work->Locked(); }));

        // New keys from the options: the old session closed, a new one bound with them.
        OptionValues values = m_work->Options().Current();
        values.hotKeys[kGrabLink] = HotKey{vk::kCtrl, 0, vk::kF2, 0};
        m_work->Options().Apply(values);
        QVERIFY(WaitUntil([&] { return portal.bound.size() == 2; }));
        QCOMPARE(portal.Trigger(1, "grab-link"), QString("CTRL+F2"));
        QVERIFY(portal.sessions[0]->closed);
        QVERIFY(WaitUntil([&] { return shortcuts->state() == GlobalShortcutsPortal::State::Bound; }));
        // The closed session's shortcuts act no more.
        portal.Activate(0, "lock");
        portal.Activate(1, "options");
        QVERIFY(WhenOptionsDialogCloses());
        QVERIFY(!m_work->Locked());
        QVERIFY(PageWasStored());
    }

    void aPortalThatRefusesOrIsAbsentLeavesTheProgramWorkingAndSaysSoOnce_data() {
        QTest::addColumn<int>("portalKind"); // 0 absent, 1 refuses the session, 2 refuses the shortcuts
        QTest::newRow("absent") << 0;
        QTest::newRow("session refused") << 1;
        QTest::newRow("shortcuts refused") << 2;
    }
    void aPortalThatRefusesOrIsAbsentLeavesTheProgramWorkingAndSaysSoOnce() {
        QFETCH(int, portalKind);
        StartRunningCopy();
        PrivateBus bus(Home("XDG_RUNTIME_DIR"));
        std::unique_ptr<PortalStandIn> portal;
        if (portalKind != 0) {
            portal = std::make_unique<PortalStandIn>(bus.Connect("portal"));
            (portalKind == 1 ? portal->sessionAnswer : portal->bindAnswer) = 1;
        }
        QStringList said;
        auto shortcuts = StartGlobalShortcuts(
            bus.Connect("velkin"), *m_work, [&said](const std::string& line) { said << QString::fromStdString(line); });
        const auto expected =
            portalKind == 0 ? GlobalShortcutsPortal::State::Absent : GlobalShortcutsPortal::State::Refused;
        QVERIFY(WaitUntil([&] { return shortcuts->state() == expected; }));
        // The options change the keys: tried again where a portal answers, said no more. The
        // answer to the new try is what is waited for; an absent portal is not tried again.
        OptionValues values = m_work->Options().Current();
        values.hotKeys[kLock] = HotKey{0, 0, vk::kF9, 0};
        m_work->Options().Apply(values);
        QCOMPARE(shortcuts->state(), portal ? GlobalShortcutsPortal::State::Binding : expected);
        QVERIFY(WaitUntil([&] { return shortcuts->state() == expected; }));
        QVERIFY(testing::HandlePostedEvents());
        QCOMPARE(said.size(), 1);
        QVERIFY2(said[0].contains("velkin-action"), qPrintable(said[0]));
        if (portal && portalKind == 1)
            QCOMPARE(portal->sessions.size(), std::size_t(2));
        QCOMPARE(m_work->Options().Current().actionWay, std::string(kWayCompositorBindings));

        // The program works on: actions by name still run.
        m_input->SetForegroundWindow(m_browser);
        QCOMPARE(SecondStart("grab-link"), 0);
        QVERIFY(WaitUntil([&] { return m_ui->tray()->Flashing(); }));
        QVERIFY(PageWasStored());
    }

    void theHotKeyPageShowsTheWayInUseAndWhatTheSessionLacks() {
        StartRunningCopy();
        const auto note = [&] {
            COptionHotkeyDlg page(m_work->Options().Current(), nullptr);
            QLabel* label = page.SessionNote();
            return label ? std::pair(label->text(), label->accessibleName()) : std::pair(QString(), QString());
        };
        QCOMPARE(note().first, QString("Hot keys reach Velkin through: X11 keyboard"));
        PrivateBus bus(Home("XDG_RUNTIME_DIR"));
        auto shortcuts = StartGlobalShortcuts(bus.Connect("velkin"), *m_work, nullptr);
        QVERIFY(WaitUntil([&] { return shortcuts->state() == GlobalShortcutsPortal::State::Absent; }));
        const auto [text, accessible] = note();
        QVERIFY2(text.startsWith("Hot keys reach Velkin through: compositor bindings calling velkin-action\n"),
                 qPrintable(text));
        QVERIFY2(text.contains("long middle click"), qPrintable(text));
        QCOMPARE(accessible, text);
    }

    void prepareForSleepLocksLikeTheLockAction() {
        PrivateBus bus(Home("XDG_RUNTIME_DIR"));
        LogindStandIn logind(bus.Connect("logind"));
        // No database yet: nothing to lock, and the sleep is not held back.
        {
            CVkWorkWnd work(*m_ui, Store(), false);
            SleepLock watch(
                bus.Connect("velkin"), [&work] { work.Lock().LockBeforeSleep(); }, nullptr);
            QVERIFY(watch.Watching());
            QVERIFY(WaitUntil([&] { return logind.readEnds.size() == 1; }));
            logind.PrepareForSleep(true);
            QVERIFY(WaitUntil([&] { return logind.Released(); }));
            HandlePosted();
            QVERIFY(!work.Locked());
        }

        StartRunningCopy();
        QStringList said;
        bool heldAtLock = false;
        SleepLock watch(
            bus.Connect("velkin"),
            [&] {
                m_work->Lock().LockBeforeSleep();
                // Runs right after the lock posted above has been handled.
                QMetaObject::invokeMethod(
                    m_work.get(), [&] { heldAtLock = m_work->Locked() && !logind.Released(); }, Qt::QueuedConnection);
            },
            [&said](const std::string& line) { said << QString::fromStdString(line); });
        QVERIFY(watch.Watching());
        QVERIFY(WaitUntil([&] { return logind.readEnds.size() == 2; }));
        QCOMPARE(logind.modes.last(), QString("sleep/delay"));
        // The sleep waits for the lock: once the delay is let go, the program is locked.
        logind.PrepareForSleep(true);
        QVERIFY(WaitUntil([&] { return logind.Released(); }));
        QVERIFY(m_work->Locked());
        QVERIFY(heldAtLock);
        // Awake: still locked, and the next sleep is held back again.
        logind.PrepareForSleep(false);
        QVERIFY(WaitUntil([&] { return logind.readEnds.size() == 3; }));
        QVERIFY(m_work->Locked());

        // Already locked: the unlock dialog the user opened stays, where the lock key would close it.
        bool stayed = false;
        bool answered = false;
        WhenModal([&](QWidget* w) {
            logind.PrepareForSleep(true);
            QVERIFY(WaitUntil([&] { return logind.Released(); }));
            HandlePosted();
            stayed = w->isVisible();
            answered = true;
            if (auto* dialog = qobject_cast<QDialog*>(w))
                dialog->reject();
        });
        m_work->Post(WM_VK_HOTKEY, kActionOpenPanel, 0);
        QVERIFY(WaitUntil([&] { return answered && !QApplication::activeModalWidget(); }));
        QVERIFY(stayed);
        QVERIFY(m_work->Locked());
        QVERIFY(said.isEmpty());

        // No system bus: said once, no crash, nothing locks.
        QStringList noBus;
        SleepLock none(
            QDBusConnection(QStringLiteral("no such connection")), [] {},
            [&noBus](const std::string& line) { noBus << QString::fromStdString(line); });
        QVERIFY(!none.Watching());
        QCOMPARE(noBus.size(), 1);
    }

    void anUnknownNameOrNoRunningCopyEndsTheSecondStartWithItsCode() {
        QCOMPARE(SecondStart("grab-page"), 2);
        QCOMPARE(RunActionCommand(Arguments({"velkin", "--action"})), 2);
        // Nobody listens: nothing is started, and the code says so.
        QCOMPARE(SecondStart("grab-link"), 1);
        const std::string path = CInstanceChecker::ServerPath().toStdString();
        QVERIFY(!std::filesystem::exists(path));
        // A copy that died leaves its socket file behind, and nobody answers on it.
        const int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        QCOMPARE(::bind(stale, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        ::close(stale);
        QCOMPARE(SecondStart("grab-link"), 1);
        std::filesystem::remove(path);
    }

    void grabLinkFromASecondStartStoresThePageInFrontAtThatMoment() {
        StartRunningCopy();
        m_input->SetForegroundWindow(m_other);
        m_input->SetForegroundWindow(m_browser);
        QCOMPARE(SecondStart("grab-link"), 0);
        QVERIFY(WaitUntil([&] { return m_ui->tray()->Flashing(); }));
        QVERIFY(PageWasStored());
        // The form of `--action=NAME` too; an unknown name never reaches the running copy.
        QCOMPARE(RunActionCommand(Arguments({"velkin", "--action=lock"})), 0);
        QVERIFY(WaitUntil([&] { return m_work->Locked(); }));
    }

    void whileLockedOnlyLockAndUnlockActAsTheirKeysWould() {
        StartRunningCopy();
        m_input->SetForegroundWindow(m_browser);
        QCOMPARE(SecondStart("lock"), 0);
        QVERIFY(WaitUntil([&] { return m_work->Locked(); }));
        // Every action is let arrive (the second starts' connections may be read in any
        // order), then everything they posted handled, before looking.
        int arrived = 0;
        connect(m_running.get(), &CInstanceChecker::actionRequested, this, [&arrived] { ++arrived; });
        testing::RefuseModal("no window opens while locked");
        for (const char* refused : {"grab-link", "paste-login", "options", "open-link-1", "lock"})
            QCOMPARE(SecondStart(refused), 0);
        QVERIFY(WaitUntil([&] { return arrived == 5; }));
        QVERIFY(testing::HandlePostedEvents());
        testing::CancelPendingAnswers();
        QVERIFY(m_work->Locked());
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
