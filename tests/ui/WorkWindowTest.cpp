// The work window driven by its messages and commands, with the real dialogs answered as a
// user would, on the offscreen platform.

#include "app/CInstanceChecker.h"
#include "app/CVkWorkWnd.h"
#include "app/WorkMessages.h"
#include "config/AppSettings.h"
#include "config/LangMessage.h"
#include "config/LangText.h"
#include "config/Profile.h"
#include "config/XdgPaths.h"
#include "store/ItemStore.h"
#include "store/sql/CppSQLite3DB.h"
#include "tests/store/TempDir.h"
#include "tests/store/Version5Writer.h"
#include "tests/ui/ModalDriver.h"
#include "ui/CDataPwdModify.h"
#include "ui/CLocalPwdInputDlg.h"
#include "ui/CVkTrayWnd.h"
#include "ui/DesktopUi.h"

#include <QAbstractButton>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QtTest>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>

namespace velkin {

using testing::WaitUntil;
using testing::WhenModal;

// Starts a work window over a temporary home folder and checks how it finds, creates, upgrades,
// refuses, imports and exports databases. A test prepares files and the profile, registers the
// answers to the dialogs it expects, and only then starts the window or sends a command, since an
// open modal dialog holds up the code that follows. Opening goes on in the event loop, so results
// are awaited with WaitUntil. The store is one shared instance, which init() closes before each
// test so that the window has to open the database itself.
class WorkWindowTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<TempDir> m_home;
    std::unique_ptr<DesktopUi> m_ui;
    std::unique_ptr<CVkWorkWnd> m_work;
    QStringList m_messages; // texts of the message boxes answered

    ItemStore& Store() { return ItemStore::Instance(); }
    std::string Home(const std::string& name) { return m_home->File(name); }

    // Needs the profile already written and any dialog answers already registered. The window is
    // attached to the user interface before Create(), and the database is not yet open on return,
    // so callers wait for DatabaseOpened().
    void StartWorkWindow(bool firstRun = false) {
        m_work = std::make_unique<CVkWorkWnd>(*m_ui, Store(), firstRun);
        m_ui->Attach(m_work.get());
        m_work->Create();
    }

    // Answers the next message box with `button`, noting its text.
    void AnswerMessageBox(QMessageBox::StandardButton button) {
        WhenModal([this, button](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            QVERIFY2(box, "expected a message box");
            m_messages << box->text();
            // button() gives null when the box lacks the requested button; the box is then simply
            // accepted, so the test does not hang on an open dialog.
            box->button(button) ? box->button(button)->click() : box->accept();
        });
    }

    void AnswerFileDialog(const std::string& path) {
        WhenModal([path](QWidget* w) {
            auto* dialog = qobject_cast<QFileDialog*>(w);
            QVERIFY2(dialog, "expected a file dialog");
            dialog->selectFile(QString::fromStdString(path));
            // QFileDialog::accept() is protected, so it is invoked by name through the meta-object
            // instead of being called directly.
            QMetaObject::invokeMethod(dialog, "accept");
        });
    }

    static QString Message(int n) { return QString::fromStdString(LangMessageText(n)); }

private slots:
    void init() {
        m_home = std::make_unique<TempDir>();
        // Each variable points to a folder of its own inside the temporary home, named after the
        // variable. This comes before the settings are reset, so that no path leads to the real
        // user's files.
        for (const char* v : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
            qputenv(v, QByteArray::fromStdString(Home(v)));
        ResetSettings();
        InitLanguage();
        // The same fixed key material goes to the second store and to the version 5 writer below,
        // so that files written by one can be read by the other.
        Store().SetKeyMaterial(testing::TestKeyMaterial());
        Store().Open("", ""); // closed
        m_ui = std::make_unique<DesktopUi>();
        // Qt Test runs all test functions on one object, so texts noted by an earlier test would
        // still be here.
        m_messages.clear();
    }

    // The work window was built with a reference to the user interface and therefore goes first;
    // the folder holding their files goes last.
    void cleanup() {
        m_work.reset();
        m_ui.reset();
        m_home.reset();
    }

    void startWithoutDatabaseCreatesOne() {
        WhenModal([](QWidget* w) {
            auto* dialog = qobject_cast<CDataPwdModify*>(w);
            QVERIFY2(dialog, "expected the password-create dialog");
            dialog->newEdit()->setText("new pw");
            dialog->confirmEdit()->setText("new pw");
            dialog->accept();
        });
        StartWorkWindow();
        QVERIFY(WaitUntil([&] { return m_work->DatabaseOpened(); }));
        const std::string expected = (DataFolder() / "db.velkin").string();
        QCOMPARE(Store().Path(), expected);
        // The path of the new database is also written to the profile, which is where the other
        // tests name the database to open.
        QCOMPARE(GetProfileString(profile::kConfig, profile::kDataBase), expected);
        QVERIFY(Store().VerifyPassword("new pw"));
        QVERIFY2(m_work->LockTimerActive(), "the automatic lock is on by default");
    }

    void cancellingTheCreationLeavesNoDatabase() {
        WhenModal([](QWidget* w) { static_cast<QDialog*>(w)->reject(); });
        StartWorkWindow();
        // The absence of a modal dialog alone would also hold before the creation dialog has
        // appeared, so the window's own state is tested together with it.
        QVERIFY(WaitUntil([&] { return m_work->NoDatabase() && !QApplication::activeModalWidget(); }));
        QVERIFY(!m_work->DatabaseOpened());
        QVERIFY(!std::filesystem::exists(DataFolder() / "db.velkin"));
    }

    void passwordDialogShakesOnAWrongPasswordAndOpensOnTheRightOne() {
        const std::string path = Home("secret.velkin");
        QVERIFY(Store().CreateDatabase(path, "right", ""));
        // Creating a database leaves it open in the shared store. Closing it here makes the work
        // window go through the password dialog.
        Store().Open("", "");
        WriteProfileString(profile::kConfig, profile::kDataBase, path);
        std::string before;
        {
            std::ifstream in(path, std::ios::binary);
            before.assign(std::istreambuf_iterator<char>(in), {});
        }
        WhenModal([&](QWidget* w) {
            auto* dialog = qobject_cast<CLocalPwdInputDlg*>(w);
            QVERIFY2(dialog, "expected the database password dialog");
            QVERIFY(dialog->windowTitle().endsWith("secret.velkin"));
            // Both attempts run in one handler, because a wrong password keeps the same dialog
            // open with its field emptied. Only the second Return closes it.
            dialog->passwordEdit()->setText("wrong");
            QTest::keyClick(dialog->passwordEdit(), Qt::Key_Return);
            QVERIFY(dialog->isVisible());
            QVERIFY(dialog->passwordEdit()->text().isEmpty());
            QVERIFY(dialog->Shaking());
            dialog->passwordEdit()->setText("right");
            QTest::keyClick(dialog->passwordEdit(), Qt::Key_Return);
        });
        StartWorkWindow();
        QVERIFY(WaitUntil([&] { return m_work->DatabaseOpened(); }));
        QVERIFY(Store().IsOpen());
        std::ifstream in(path, std::ios::binary);
        const std::string after(std::istreambuf_iterator<char>(in), {});
        QVERIFY2(after.size() == before.size(), "a wrong password writes nothing");
    }

    void databaseWithoutPasswordOpensAtOnce() {
        const std::string path = Home("plain.velkin");
        QVERIFY(Store().CreateDatabase(path, "", ""));
        Store().Open("", "");
        WriteProfileString(profile::kConfig, profile::kDataBase, path);
        StartWorkWindow();
        QVERIFY(WaitUntil([&] { return m_work->DatabaseOpened(); }));
        QVERIFY(!QApplication::activeModalWidget());
        QCOMPARE(Store().Path(), path);
    }

    void versionFiveDatabaseAsksToUpgradeAndImportsItsItems() {
        const std::string path = Home("old.velkin");
        testing::Version5Item item;
        item.uuid = "AAAAAAAAAAAAAAAAAAAAAA";
        item.title = "kept through the upgrade";
        testing::WriteVersion5Database(path, testing::TestKeyMaterial(), "", "", {item}, {});
        WriteProfileString(profile::kConfig, profile::kDataBase, path);
        AnswerMessageBox(QMessageBox::Yes);
        StartWorkWindow();
        QVERIFY(WaitUntil([&] { return m_work->DatabaseOpened(); }));
        // value(0) gives an empty string when no box was answered, so a missing question fails the
        // comparison instead of reading past the list.
        QCOMPARE(m_messages.value(0), Message(23));
        QVERIFY(std::filesystem::exists(path + ".bak"));
        // The item is awaited separately from the opening, and a null connection counts as not yet
        // rather than being dereferenced.
        QVERIFY(WaitUntil([&] {
            auto db = Store().Connect();
            return db && db->execScalar("SELECT count(*) FROM vk_item") == 1;
        }));
    }

    void newerDatabaseIsRefusedWithAMessage() {
        const std::string path = Home("newer.velkin");
        QVERIFY(Store().CreateDatabase(path, "", ""));
        {
            // The braces end the life of this connection before the store is closed below.
            auto db = Store().Connect();
            db->execDML("UPDATE vk_user SET nClientDbVersion=7;");
        }
        Store().Open("", "");
        WriteProfileString(profile::kConfig, profile::kDataBase, path);
        AnswerMessageBox(QMessageBox::Ok);
        StartWorkWindow();
        // Nothing will open here, so the refusal message is the event to wait for.
        QVERIFY(WaitUntil([&] { return !m_messages.isEmpty(); }));
        QCOMPARE(m_messages.value(0), Message(28));
        QVERIFY(!Store().IsOpen());
        QVERIFY(!m_work->DatabaseOpened());
    }

    void importAndExport() {
        const std::string path = Home("main.velkin");
        QVERIFY(Store().CreateDatabase(path, "", ""));
        Store().Open("", "");
        WriteProfileString(profile::kConfig, profile::kDataBase, path);
        StartWorkWindow();
        QVERIFY(WaitUntil([&] { return m_work->DatabaseOpened(); }));

        // Another database with a password and one note.
        ItemStore other;
        // A second store object writes the source file, which leaves the shared store on the main
        // database throughout.
        other.SetKeyMaterial(testing::TestKeyMaterial());
        const std::string source = Home("other.velkin");
        QVERIFY(other.CreateDatabase(source, "their pw", ""));
        QVERIFY(other.CreateItem("Imported note", "").has_value());

        // Answers are used in the order they are registered: first the file dialog, then the
        // password dialog. Both must be in place before OnCommand(), which returns only when the
        // import has ended, so the count is checked without waiting.
        AnswerFileDialog(source);
        WhenModal([](QWidget* w) {
            auto* dialog = qobject_cast<CLocalPwdInputDlg*>(w);
            QVERIFY2(dialog, "expected the import password dialog");
            dialog->passwordEdit()->setText("their pw");
            QTest::keyClick(dialog->passwordEdit(), Qt::Key_Return);
            // The success message comes next.
            WhenModal([](QWidget* box) { static_cast<QMessageBox*>(box)->accept(); });
        });
        m_work->OnCommand(ID_IMPORT_DATABASE);
        QVERIFY(Store().Connect()->execScalar("SELECT count(*) FROM vk_item") == 1);

        const std::string csv = Home("out.csv");
        AnswerFileDialog(csv);
        AnswerMessageBox(QMessageBox::Ok);
        m_work->OnCommand(ID_EXPORT_DATA);
        // The box after the import was accepted without noting its text, so the first noted
        // message belongs to the export.
        QCOMPARE(m_messages.value(0), QStringLiteral("Export data successfully!"));
        std::ifstream in(csv, std::ios::binary);
        const std::string text(std::istreambuf_iterator<char>(in), {});
        // rfind with start position 0 can match only at the beginning, which makes this a test for
        // the header line as prefix.
        QVERIFY(text.rfind("created_at,title,url,", 0) == 0);
        QVERIFY(text.find("Imported note") != std::string::npos);

        // The open database itself is not imported again.
        AnswerFileDialog(path);
        // Only the file dialog is answered this time: choosing the open database must bring up no
        // password dialog, and the count stays at 1.
        m_work->OnCommand(ID_IMPORT_DATABASE);
        QCOMPARE(Store().Connect()->execScalar("SELECT count(*) FROM vk_item"), 1);
    }

    void panelCodesWithoutPanelAreHarmless() {
        StartWorkWindow(/*firstRun=*/true);
        m_work->Post(WM_VK_PANEL, kPanelLock);
        m_work->Post(WM_VK_PANEL, kPanelShow);
        m_work->Post(WM_VK_REFRESH);
        QVERIFY(WaitUntil([] { return true; }, 50));
        QVERIFY2(!m_work->DatabaseOpened(), "first run: the database waits");
    }

    void trayMenuFollowsTheState() {
        // A first run leaves the database waiting, so no password or creation dialog gets in the
        // way of the menus.
        StartWorkWindow(/*firstRun=*/true);
        m_ui->ShowTrayMenu(kMenuNoDatabase);
        const QStringList none = m_ui->tray()->LastMenuEntries();
        // An entry is recorded as its text, an equals sign and its command number.
        QCOMPARE(none.first(), QString::fromStdString(LoadLangText(6, lang::kMenu)) + "=32770");
        QVERIFY(none.last().endsWith(QString(11, ' ') + "=32775"));
        m_ui->ShowTrayMenu(kMenuNormal);
        const QStringList normal = m_ui->tray()->LastMenuEntries();
        QVERIFY(normal.join('\n').contains("=40240"));
        QVERIFY(normal.join('\n').contains("=40227"));
        QVERIFY2(!normal.join('\n').contains("=32773"), "no entry for what is not built yet");
        m_ui->ShowTrayMenu(kMenuLocked);
        QCOMPARE(m_ui->tray()->LastMenuEntries().size(), 2); // separator and exit
    }

    void secondStartHandsItsCommandLineOver() {
        // The socket path is derived from this folder, so it must be set before ServerPath() is
        // asked. The folder has to exist too, as bind() creates no directories.
        qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(Home("runtime")));
        std::filesystem::create_directories(Home("runtime"));
        // A socket file left by a copy that died: bound, never listening, nobody answers.
        const QString socketPath = CInstanceChecker::ServerPath();
        {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un addr{};
            addr.sun_family = AF_UNIX;
            // The structure is zeroed and at most one byte less than the array is copied, so the
            // path stays terminated.
            std::strncpy(addr.sun_path, socketPath.toUtf8().constData(), sizeof addr.sun_path - 1);
            QCOMPARE(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
            ::close(fd);
        }
        CInstanceChecker first;
        // close() does not remove the socket file, so it is still on disk here. It must neither
        // count as a running copy nor keep this one from taking the path.
        QVERIFY(!first.AnotherInstanceRunning());
        QVERIFY(first.TrackThisInstance());
        QStringList received;
        connect(&first, &CInstanceChecker::activated, [&](const QString& line) { received << line; });

        CInstanceChecker second;
        QVERIFY(second.AnotherInstanceRunning());
        QVERIFY(second.ActivateOtherInstance("/data/notes.velkin"));
        QVERIFY(second.ActivateOtherInstance(""));
        // The lines reach the first copy through its event loop. The empty one must arrive as
        // well, as a start without arguments, so two entries are expected in sending order.
        QVERIFY(WaitUntil([&] { return received.size() == 2; }));
        QCOMPARE(received, QStringList({"/data/notes.velkin", ""}));
        // init() does not set this variable, so it would otherwise go on naming a folder that
        // cleanup() deletes.
        qunsetenv("XDG_RUNTIME_DIR");
    }
};

} // namespace velkin

int main(int argc, char** argv) {
    // Qt reads the platform name when the application object is built, so this has to come first.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Dialogs and windows close all the time in these tests; closing the last visible one must not
    // ask the application to quit.
    QApplication::setQuitOnLastWindowClosed(false);
    velkin::WorkWindowTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "WorkWindowTest.moc"
