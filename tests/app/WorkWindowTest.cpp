// The work window driven by its messages and commands, with the real dialogs answered as a
// user would, on the offscreen platform.

#include "app/CInstanceChecker.h"
#include "app/CVkWorkWnd.h"
#include "app/CaptureController.h"
#include "app/ExitOnTermination.h"
#include "app/LockController.h"
#include "app/WorkMessages.h"
#include "capture/HotKeyActions.h"
#include "config/AppSettings.h"
#include "config/BrowserLists.h"
#include "config/HotKey.h"
#include "config/LangMessage.h"
#include "config/LangText.h"
#include "config/Profile.h"
#include "config/ProfileFile.h"
#include "config/SettingsStore.h"
#include "config/XdgPaths.h"
#include "store/ItemStore.h"
#include "store/codec/PageCodecVfs.h"
#include "store/sql/CppSQLite3DB.h"
#include "tests/support/ModalDriver.h"
#include "tests/support/TempDir.h"
#include "tests/support/Version5Writer.h"
#include "tests/support/platform/FakeAccessibility.h"
#include "tests/support/platform/FakeInputPlatform.h"
#include "tests/support/platform/FakeWindows.h"
#include "ui/CNotifyDlg.h"
#include "ui/CVkTrayWnd.h"
#include "ui/DesktopUi.h"
#include "ui/dialogs/CDataPwdModify.h"
#include "ui/dialogs/CLocalPwdInputDlg.h"
#include "ui/dialogs/CStartupDlg.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QClipboard>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

#include <csignal>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

namespace velkin {

using testing::AnswerModalOf;
using testing::WaitUntil;
using testing::WhenModal;
using testing::WhenModalOf;
using testing::WhenPopup;

// The visible controls of `window` that a screen reader would read without a name.
QStringList ControlsWithoutName(QWidget* window) {
    QStringList missing;
    for (QWidget* w : window->findChildren<QWidget*>()) {
        // isVisibleTo() tells whether the control would show if `window` were shown, so a dialog
        // can be checked without opening it. Controls hidden inside the window are skipped.
        if (!w->isVisibleTo(window) ||
            !(qobject_cast<QAbstractButton*>(w) || qobject_cast<QLineEdit*>(w) || qobject_cast<QLabel*>(w)))
            continue;
        // A name made of blanks counts as missing too, as nothing would be read out for it.
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
        if (!a || a->text(QAccessible::Name).trimmed().isEmpty())
            missing << QString::fromLatin1(w->metaObject()->className());
    }
    return missing;
}

// The label of `window` that shows `text`, or null.
QLabel* LabelShowing(QWidget* window, const QString& text) {
    // The comparison is exact, so markup in the text has to match as typed. Where several labels
    // show the same text, the first one found is returned.
    for (QLabel* label : window->findChildren<QLabel*>())
        if (label->text() == text)
            return label;
    return nullptr;
}

// Qt Test calls init() before and cleanup() after each test slot, once per row where a slot has
// data. A test arms its answers to the dialogs first, then starts the work window and waits for a
// state, because a modal dialog keeps its caller from returning until it is answered. The
// ItemStore, the settings and the environment belong to the whole process and are set again in
// init().
class WorkWindowTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<TempDir> m_home;
    // Handed to the work window by reference, so it has to outlive m_work; cleanup() keeps that
    // order.
    std::unique_ptr<DesktopUi> m_ui;
    std::unique_ptr<CVkWorkWnd> m_work;
    QStringList m_messages;               // texts of the message boxes answered
    // Null until StartOpenWithInput() has run, and dangling once m_work is gone. Tests that use
    // StartWorkWindow() have no input to type with.
    FakeInputPlatform* m_input = nullptr; // the desktop's input, owned by the work window
    QWidget* m_panel = nullptr;           // the main panel, made by the work window
    std::unique_ptr<QWidget> m_basket;    // a stand-in for the float basket

    // One store for the whole process: what a test leaves open would still be open in the next one
    // if init() did not close it.
    ItemStore& Store() { return ItemStore::Instance(); }
    std::string Home(const std::string& name) { return m_home->File(name); }

    // The window is attached to the UI before Create() starts it. The database may still be
    // waiting to be opened on return, so callers arm their answers before this call and use
    // WaitUntil after it. With `firstRun` the database is not opened at all.
    void StartWorkWindow(bool firstRun = false) {
        m_work = std::make_unique<CVkWorkWnd>(*m_ui, Store(), firstRun);
        m_ui->Attach(m_work.get());
        m_work->Create();
    }

    // Answers the next message box with `button`, noting its text.
    void AnswerMessageBox(QMessageBox::StandardButton button) {
        AnswerModalOf<QMessageBox>([this, button](QMessageBox* box) {
            m_messages << box->text();
            // QMessageBox::button() gives null for a button the box does not have; such a box is
            // accepted, so that it does not stay open and block the test.
            box->button(button) ? box->button(button)->click() : box->accept();
        });
    }

    // Chooses `path` in the next file dialog; `then` arms the answer to whatever the choice
    // opens next, while the file dialog is still the active window.
    void AnswerFileDialog(const std::string& path, std::function<void()> then = {}) {
        // `path` and `then` are captured by value, since the answer is given after this function
        // has returned.
        AnswerModalOf<QFileDialog>([path, then](QFileDialog* dialog) {
            if (then)
                then();
            // accept() is protected in QFileDialog, so it is called by name as a slot.
            dialog->selectFile(QString::fromStdString(path));
            QMetaObject::invokeMethod(dialog, "accept");
        });
    }

    static QString Message(int n) { return QString::fromStdString(LangMessageText(n)); }

    // The built-in English table, named in the profile as a user would.
    static void UseEnglishTexts() {
        // The profile entry has to be written first: loading the language again is what makes the
        // newly named table count.
        WriteProfileString(profile::kConfig, profile::kUiText, VELKIN_LANG_DIR "/english.ini");
        InitLanguage();
    }

    // A database (with `password`, or none) opened through the start sequence, the fake
    // desktop's input, and the panel and basket stand-ins handed to the windows the lock hides.
    void StartOpenWithInput(const std::string& password = "", WindowBackends windows = {}) {
        // Starts from a closed store, so that the database is opened by the work window and not by
        // the test. On return it is open, no dialog is left, and m_input and m_panel are set.
        const std::string path = Home("locked.velkin");
        QVERIFY(Store().CreateDatabase(path, password, ""));
        Store().Open("", "");
        WriteProfileString(profile::kConfig, profile::kDataBase, path);
        if (!password.empty())
            AnswerPasswordDialog(password);
        // The raw pointer is taken before the object is moved into the work window, which owns it
        // from then on.
        auto input = std::make_unique<FakeInputPlatform>();
        m_input = input.get();
        QVERIFY2(!m_input->Started(), "raw input waits for the first database");
        m_work = std::make_unique<CVkWorkWnd>(*m_ui, Store(), false, std::move(input), std::move(windows));
        m_ui->Attach(m_work.get());
        // Handed over before Create(), because the opening of the database already shows the
        // basket when the settings remember it as visible.
        m_ui->SetBasketWindow(m_basket.get());
        m_work->Create();
        m_panel = m_ui->mainPanel();
        // Waits for the password dialog to be gone as well. An answer the test arms next could
        // otherwise meet the dialog that is still closing.
        QVERIFY(WaitUntil([&] { return m_work->DatabaseOpened() && !QApplication::activeModalWidget(); }));
        QVERIFY(m_input->Started());
    }

    // Types `password` into the next password dialog and presses Return.
    void AnswerPasswordDialog(const std::string& password) {
        AnswerModalOf<CLocalPwdInputDlg>([password](CLocalPwdInputDlg* dialog) {
            dialog->passwordEdit()->setText(QString::fromStdString(password));
            QTest::keyClick(dialog->passwordEdit(), Qt::Key_Return);
        });
    }

    // Handles the messages posted so far (and those they post in turn).
    static void HandlePosted() {
        // A fixed number of rounds instead of a condition to wait for, which suits the tests that
        // check that something did not happen. Work that depends on a timer needs WaitUntil.
        for (int round = 0; round < 4; ++round) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
    }

    // A key pressed and released anywhere on the desktop; what it posts is handled later.
    void Type(std::uint8_t virtualKey) {
        // Needs m_input, so it can be used after StartOpenWithInput() and not after
        // StartWorkWindow().
        m_input->PressKey(virtualKey);
        m_input->ReleaseKey(virtualKey);
    }

    // Post() leaves the message in the queue, so the lock holds only after events have been
    // handled; returning earlier would let a test act on an unlocked window.
    void LockByMessage() {
        m_work->Post(WM_VK_PANEL, kPanelLock);
        QVERIFY(WaitUntil([&] { return m_work->Locked(); }));
    }

private slots:
    void init() {
        m_home = std::make_unique<TempDir>();
        // Each variable's own name serves as its folder: HOME becomes <temporary folder>/HOME.
        // This comes before the settings and the language are set up, so that they start from an
        // empty home.
        for (const char* v : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
            qputenv(v, QByteArray::fromStdString(Home(v)));
        // Settings() is shared by the whole process, so a value changed by one test, such as the
        // idle minutes, would otherwise reach the next.
        ResetSettings();
        InitLanguage();
        Store().SetKeyMaterial(testing::TestKeyMaterial());
        Store().Open("", ""); // closed
        m_ui = std::make_unique<DesktopUi>();
        // The dialogs' own message boxes, as the program shows them.
        SetLangMessagePresenter([this](void*, const std::string& text) { m_ui->ShowText(text); });
        m_messages.clear();
        m_input = nullptr;
        m_panel = nullptr;
        // Starts hidden and has no parent, so its visibility changes only through the test or
        // through the UI it is handed to.
        m_basket = std::make_unique<QWidget>();
    }

    void cleanup() {
        // Goes first: an answer that was armed but not used may refer to locals of the finished
        // test, and it would otherwise be given to a window of the next one.
        testing::CancelPendingAnswers();
        // The presenter uses m_ui through `this`, so it is taken out before m_ui is destroyed.
        SetLangMessagePresenter(nullptr);
        // The work window refers to m_ui and goes before it. m_input is owned by the window and
        // dangles from here until init() clears it.
        m_work.reset();
        m_panel = nullptr;
        m_basket.reset();
        m_ui.reset();
        // The folder goes last, after the windows that may still use files in it.
        m_home.reset();
    }

    // With no database named in the profile, the start asks for a password and creates db.velkin
    // in the data folder. One dialog is taken through a refused confirmation and then an accepted
    // one.
    void startWithoutDatabaseCreatesOne() {
        UseEnglishTexts();
        QString title;
        bool mismatchKeptTheDialog = false;
        WhenModal([&](QWidget* w) {
            auto* dialog = qobject_cast<CDataPwdModify*>(w);
            QVERIFY2(dialog, "expected the password-create dialog");
            title = dialog->windowTitle();
            // A confirmation that differs is refused by OK itself, with MESSAGE 3.
            dialog->newEdit()->setText("new pw");
            dialog->confirmEdit()->setText("new pq");
            // Armed before the click, because the message box opens inside mouseClick() and keeps
            // it from returning until the box is accepted.
            WhenModalOf<QMessageBox>([this](QMessageBox* box) {
                m_messages << box->text();
                box->accept();
            });
            QTest::mouseClick(dialog->okButton(), Qt::LeftButton);
            // Noted here and checked after the start, since the dialog no longer exists by then.
            mismatchKeptTheDialog = dialog->isVisible();
            dialog->confirmEdit()->setText("new pw");
            QTest::mouseClick(dialog->okButton(), Qt::LeftButton);
            // If OK refused again, the dialog is closed anyway: the test then fails in its checks
            // and does not hang in the modal loop.
            if (dialog->isVisible())
                dialog->reject();
        });
        StartWorkWindow();
        QVERIFY(WaitUntil([&] { return m_work->DatabaseOpened(); }));
        QCOMPARE(title, QStringLiteral("Please create a passsword for the database: db.velkin"));
        QCOMPARE(m_messages, QStringList({QStringLiteral("The new password could not be confirmed!")}));
        QVERIFY(mismatchKeptTheDialog);
        // The open store and the profile must name the same file, or the next start would look for
        // a different database.
        const std::string expected = (DataFolder() / "db.velkin").string();
        QCOMPARE(Store().Path(), expected);
        QCOMPARE(GetProfileString(profile::kConfig, profile::kDataBase), expected);
        QVERIFY(Store().VerifyPassword("new pw"));
        QVERIFY2(m_work->Lock().TimerActive(), "the automatic lock is on by default");
    }

    void cancellingTheCreationLeavesNoDatabase() {
        WhenModal([](QWidget* w) { static_cast<QDialog*>(w)->reject(); });
        StartWorkWindow();
        // Waits for both conditions, so that the file is looked for after the dialog has closed
        // and the start has settled on having no database.
        QVERIFY(WaitUntil([&] { return m_work->NoDatabase() && !QApplication::activeModalWidget(); }));
        QVERIFY(!m_work->DatabaseOpened());
        QVERIFY(!std::filesystem::exists(DataFolder() / "db.velkin"));
    }

    // The same dialog gets a wrong and then the right password. A wrong one leaves it open,
    // shaking and with an empty field, so the second attempt starts afresh.
    void passwordDialogShakesOnAWrongPasswordAndOpensOnTheRightOne() {
        const std::string path = Home("secret.velkin");
        QVERIFY(Store().CreateDatabase(path, "right", ""));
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
        // Read after the right password has opened the database, and compared with the first
        // reading by size.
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
        // No answer is armed in this test: a password dialog would still be the active modal
        // widget here.
        QVERIFY(!QApplication::activeModalWidget());
        QCOMPARE(Store().Path(), path);
    }

    void aMissingDatabaseGivesWayToTheOneInTheDataFolder() {
        const std::string beside = (DataFolder() / "db.velkin").string();
        // The test puts a database where the start would create one, so it makes the folder
        // itself.
        std::filesystem::create_directories(DataFolder());
        QVERIFY(Store().CreateDatabase(beside, "", ""));
        Store().Open("", "");
        WriteProfileString(profile::kConfig, profile::kDataBase, Home("deleted.velkin"));
        bool asked = false; // a dialog here means the fallback was not taken
        WhenModal([&](QWidget* w) {
            asked = true;
            static_cast<QDialog*>(w)->reject();
        });
        StartWorkWindow();
        // Ends on either outcome: if a dialog appears after all, the check below fails at once and
        // the wait does not run into its time limit.
        QVERIFY(WaitUntil([&] { return m_work->DatabaseOpened() || asked; }));
        QVERIFY(!asked);
        QCOMPARE(Store().Path(), beside);
        QCOMPARE(GetProfileString(profile::kConfig, profile::kDataBase), beside);
    }

    // Each answer is armed inside the one before, ahead of the click that opens the next window.
    // The menu and the file dialog both run inside the click on "More", so the new title can be
    // read as soon as that click returns.
    void changeAnotherDatabaseOpensTheFileTheDialogNames() {
        const std::string first = Home("first.velkin");
        const std::string second = Home("second.velkin");
        QVERIFY(Store().CreateDatabase(first, "first pw", ""));
        QVERIFY(Store().CreateDatabase(second, "second pw", ""));
        Store().Open("", "");
        WriteProfileString(profile::kConfig, profile::kDataBase, first);
        QString titleBefore, titleAfter;
        bool answered = false;
        WhenModalOf<CLocalPwdInputDlg>([&](CLocalPwdInputDlg* dialog) {
            titleBefore = dialog->windowTitle();
            // "More", then "Change another database", then the file in the file dialog.
            WhenPopup([](QMenu* menu) {
                QVERIFY(!menu->actions().isEmpty());
                // The entry is recognised by its text from the language table before it is
                // clicked, so a reordered menu fails here and does not run another command.
                QCOMPARE(menu->actions().first()->text(), QString::fromStdString(LoadLangText(101, lang::kMenu)));
                QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(menu->actions().first()).center());
            });
            WhenModalOf<QFileDialog>([second](QFileDialog* files) {
                files->selectFile(QString::fromStdString(second));
                QMetaObject::invokeMethod(files, "accept");
            });
            QTest::mouseClick(dialog->moreButton(), Qt::LeftButton);
            titleAfter = dialog->windowTitle();
            dialog->passwordEdit()->setText("second pw");
            QTest::keyClick(dialog->passwordEdit(), Qt::Key_Return);
            if (dialog->isVisible())
                dialog->reject();
            // Set last, so the wait below cannot end while the dialogs are still being worked
            // through.
            answered = true;
        });
        StartWorkWindow();
        QVERIFY(WaitUntil([&] { return answered && !QApplication::activeModalWidget(); }));
        HandlePosted();
        QVERIFY(titleBefore.endsWith("first.velkin"));
        QVERIFY(titleAfter.endsWith("second.velkin"));
        QVERIFY(m_work->DatabaseOpened());
        QCOMPARE(Store().Path(), second);
        QCOMPARE(GetProfileString(profile::kConfig, profile::kDataBase), second);
    }

    // The old file is kept beside the new database under its own name with .bak added, and its one
    // item must turn up in the upgraded database.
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
        // value(0) gives an empty string when no message was noted, so a missing question fails
        // the comparison and does not read past the end of the list.
        QCOMPARE(m_messages.value(0), Message(23));
        QVERIFY(std::filesystem::exists(path + ".bak"));
        // The import is waited for separately, so the test does not depend on the items being
        // there at the moment the database counts as opened.
        QVERIFY(WaitUntil([&] {
            auto db = Store().Connect();
            return db && db->execScalar("SELECT count(*) FROM vk_item") == 1;
        }));
    }

    void aFailedUpgradeImportNamesTheBackup() {
        const std::string path = Home("old.velkin");
        testing::Version5Item item;
        item.uuid = "AAAAAAAAAAAAAAAAAAAAAA";
        item.title = "only in the backup";
        testing::WriteVersion5Database(path, testing::TestKeyMaterial(), "", "", {item}, {});
        {
            // A table the import reads is gone: the file still asks to be upgraded.
            CppSQLite3DB db;
            // Opened past the store, through the page codec and with the key for the empty
            // password, since the file is encoded. The key has to be accepted (0) before the table
            // can be dropped.
            db.open(path, PageCodecVfsName(), false);
            QCOMPARE(db.key(Store().DeriveDbKey("")), 0);
            db.execDML("DROP TABLE vk_link;");
        }
        WriteProfileString(profile::kConfig, profile::kDataBase, path);
        WhenModalOf<QMessageBox>([this](QMessageBox* upgrade) {
            m_messages << upgrade->text();
            // The answer to the failure message is armed before Yes is clicked, because the import
            // may fail, and its message open, before click() returns.
            WhenModalOf<QMessageBox>([this](QMessageBox* failure) {
                m_messages << failure->text();
                failure->accept();
            });
            upgrade->button(QMessageBox::Yes)->click();
        });
        StartWorkWindow();
        QVERIFY(WaitUntil([&] { return m_messages.size() == 2 && !QApplication::activeModalWidget(); }));
        QCOMPARE(m_messages.value(0), Message(23));
        // The message is followed by a new line and the path of the backup: the user has to learn
        // where the items still are.
        QCOMPARE(m_messages.value(1), Message(25) + "\n" + QString::fromStdString(path + ".bak"));
        QVERIFY(std::filesystem::exists(path + ".bak"));
        // A failed import does not undo the upgrade: the new database is open, and the items stay
        // in the backup.
        QVERIFY(m_work->DatabaseOpened());
    }

    void newerDatabaseIsRefusedWithAMessage() {
        const std::string path = Home("newer.velkin");
        QVERIFY(Store().CreateDatabase(path, "", ""));
        {
            auto db = Store().Connect();
            // The version is raised to 7 through the store's own connection, which the block
            // closes again before the store itself is closed.
            db->execDML("UPDATE vk_user SET nClientDbVersion=7;");
        }
        Store().Open("", "");
        WriteProfileString(profile::kConfig, profile::kDataBase, path);
        AnswerMessageBox(QMessageBox::Ok);
        StartWorkWindow();
        QVERIFY(WaitUntil([&] { return !m_messages.isEmpty(); }));
        QCOMPARE(m_messages.value(0), Message(28));
        // After the refusal the store must not be left open on a file this program cannot handle.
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
        // A second store, separate from the shared one, so the source can be built while the work
        // window keeps its own database open.
        other.SetKeyMaterial(testing::TestKeyMaterial());
        const std::string source = Home("other.velkin");
        QVERIFY(other.CreateDatabase(source, "their pw", ""));
        QVERIFY(other.CreateItem("Imported note", "").has_value());

        // The file, then its password, then the success message: each answer is armed by the
        // one before, for its own kind of window.
        AnswerFileDialog(source, [this] {
            AnswerModalOf<CLocalPwdInputDlg>([this](CLocalPwdInputDlg* dialog) {
                AnswerMessageBox(QMessageBox::Ok);
                dialog->passwordEdit()->setText("their pw");
                QTest::keyClick(dialog->passwordEdit(), Qt::Key_Return);
            });
        });
        // The command runs its dialogs before it returns, so the count and the messages can be
        // checked without waiting.
        m_work->OnCommand(ID_IMPORT_DATABASE);
        QCOMPARE(Store().Connect()->execScalar("SELECT count(*) FROM vk_item"), 1);
        QCOMPARE(m_messages, QStringList{Message(24)});

        // AnswerMessageBox() appends to the list, so it is emptied before the next command is
        // checked.
        m_messages.clear();
        const std::string csv = Home("out.csv");
        AnswerFileDialog(csv, [this] { AnswerMessageBox(QMessageBox::Ok); });
        m_work->OnCommand(ID_EXPORT_DATA);
        QCOMPARE(m_messages, QStringList{QStringLiteral("Export data successfully!")});
        std::ifstream in(csv, std::ios::binary);
        const std::string text(std::istreambuf_iterator<char>(in), {});
        // rfind() from position 0 can match at the very start and nowhere else, so this tests that
        // the file begins with the column names.
        QVERIFY(text.rfind("created_at,title,url,", 0) == 0);
        QVERIFY(text.find("Imported note") != std::string::npos);

        // The open database itself is not imported again, and nothing is asked about it.
        AnswerFileDialog(path, [] { testing::RefuseModal("the open database chosen for import"); });
        m_work->OnCommand(ID_IMPORT_DATABASE);
        // Still one item: importing the database into itself would have been visible here as a
        // second one.
        QCOMPARE(Store().Connect()->execScalar("SELECT count(*) FROM vk_item"), 1);
    }

    void panelCodesWithoutPanelAreHarmless() {
        StartWorkWindow(/*firstRun=*/true);
        m_work->Post(WM_VK_PANEL, kPanelLock);
        m_work->Post(WM_VK_PANEL, kPanelShow);
        m_work->Post(WM_VK_REFRESH);
        QVERIFY(testing::HandlePostedEvents());
        QVERIFY2(!m_work->DatabaseOpened(), "first run: the database waits");
        // The codes were handled: the lock holds, and the show that came after it was refused.
        QVERIFY(m_work->Locked());
        QCOMPARE(m_ui->trayImage(), static_cast<int>(kTrayImageLocked));
        QVERIFY(!m_ui->mainPanel()->isVisible());
    }

    void trayTipIsTheProductsTitle() {
        StartWorkWindow(/*firstRun=*/true);
        QCOMPARE(m_ui->tray()->ToolTip(), QStringLiteral("Velkin"));
    }

    void grabNoticeShowsItsCaptionAndThePageTitleAsWritten() {
        StartOpenWithInput();
        const QString caption = QString::fromStdString(LoadLangText(61, lang::kPanel));
        // The tags are there on purpose. A label that took the text for rich text would show
        // "Cart" in bold and hide the markup a page had put into its title.
        const QString text = QStringLiteral("<b>Cart</b> <i>sale</i>\n\nhttps://shop.example/cart");
        m_work->ShowGrabNotice(1, caption.toStdString(), text.toStdString());
        CNotifyDlg* notice = CNotifyDlg::Existing();
        QVERIFY(notice && notice->isVisible());
        QLabel* captionLine = LabelShowing(notice, caption);
        QVERIFY2(captionLine && captionLine->isVisible(), "the caption is a line of the notice");
        QLabel* textLine = LabelShowing(notice, text);
        QVERIFY(textLine && textLine->isVisible());
        // What is read out is what the page's title says, markup and all.
        QAccessibleInterface* read = QAccessible::queryAccessibleInterface(textLine);
        QVERIFY(read);
        QCOMPARE(read->text(QAccessible::Name), text);
        notice->close();
        // There is one notice window at a time and it may outlive close() for a moment. Waiting
        // for it to go keeps the next test from finding this one.
        QVERIFY(WaitUntil([] { return CNotifyDlg::Existing() == nullptr; }));
    }

    void everyControlHasAnAccessibleName() {
        // These dialogs are not shown: ControlsWithoutName() asks what would be visible in them.
        for (int mode : {CLocalPwdInputDlg::OpenDatabase, CLocalPwdInputDlg::Unlock}) {
            CLocalPwdInputDlg dialog(mode, Home("named.velkin"), {}, nullptr);
            QCOMPARE(ControlsWithoutName(&dialog), QStringList());
        }
        CDataPwdModify create("db.velkin");
        QCOMPARE(ControlsWithoutName(&create), QStringList());
        for (int mode : {1, 0}) {
            CStartupDlg startup(mode);
            QCOMPARE(ControlsWithoutName(&startup), QStringList());
        }
        CNotifyDlg* notice = CNotifyDlg::Instance(nullptr);
        notice->ShowNotice(QIcon(), "caption", "text");
        QCOMPARE(ControlsWithoutName(notice), QStringList());
        // The same window now shows an announcement, which may bring controls the plain notice
        // does not have, so it is checked again.
        notice->ShowAnnouncement("caption", "text", 2, "https://velkin.example/release");
        QCOMPARE(ControlsWithoutName(notice), QStringList());
        notice->close();
        QVERIFY(WaitUntil([] { return CNotifyDlg::Existing() == nullptr; }));
    }

    void trayMenuFollowsTheState() {
        StartWorkWindow(/*firstRun=*/true);
        // LastMenuEntries() gives one string per entry, its text followed by "=" and the command
        // id, and "-" for a separator. The checks below compare in that form.
        m_ui->ShowTrayMenu(kMenuNoDatabase);
        const QStringList none = m_ui->tray()->LastMenuEntries();
        QCOMPARE(none.first(), QString::fromStdString(LoadLangText(6, lang::kMenu)) + "=32770");
        // The last entry carries eleven blanks after its text, and they are part of what is
        // compared.
        QVERIFY(none.last().endsWith(QString(11, ' ') + "=32775"));
        QVERIFY(none.join('\n').contains("=32817"));
        m_ui->ShowTrayMenu(kMenuFirstRun);
        QCOMPARE(m_ui->tray()->LastMenuEntries().first(),
                 QString::fromStdString(LoadLangText(39, lang::kMenu)) + "=32771");
        m_ui->ShowTrayMenu(kMenuNormal);
        const QStringList normal = m_ui->tray()->LastMenuEntries();
        QCOMPARE(normal.first(), QString::fromStdString(LoadLangText(1, lang::kMenu)) + "=32771");
        QVERIFY(normal.join('\n').contains("=32817"));
        QVERIFY(normal.join('\n').contains("=40240"));
        QVERIFY(normal.join('\n').contains("=40227"));
        QVERIFY(normal.join('\n').contains("=32772"));
        QVERIFY(normal.join('\n').contains("=32773"));
        m_ui->ShowTrayMenu(kMenuLocked);
        // Compared as a whole and not by parts: while locked the menu must offer these two
        // commands and a separator, and nothing that would show the user's data.
        QCOMPARE(m_ui->tray()->LastMenuEntries(),
                 QStringList({QString::fromStdString(LoadLangText(7, lang::kMenu)) + "=32813", "-",
                              QString::fromStdString(LoadLangText(9, lang::kMenu)) + QString(11, ' ') + "=32775"}));
    }

    // ---- The lock ----

    void lockKeyLocksAndOpenKeyUnlocksWithThePassword() {
        // Takes a password so that unlocking has something to refuse. The panel is visible and the
        // basket hidden before the lock, and the unlock must bring back that same state.
        StartOpenWithInput("secret");
        m_panel->show();
        m_basket->hide(); // shown at the open, as remembered; the user has hidden it since
        QVERIFY(m_work->Lock().TimerActive());

        Type(vk::kF7);
        QVERIFY(WaitUntil([&] { return m_work->Locked(); }));
        QVERIFY(!m_panel->isVisible());
        QCOMPARE(m_ui->trayImage(), static_cast<int>(kTrayImageLocked));
        QVERIFY2(!m_work->Lock().TimerActive(), "no idle check while locked");
        // The lock writes down what was visible before it hides the windows; read afterwards, both
        // would be 0.
        QCOMPARE(Settings().bPanelVisible, 1);
        QCOMPARE(Settings().bBasketVisible, 0);

        bool wrongKeptTheDialog = false;
        WhenModal([&](QWidget* w) {
            auto* dialog = qobject_cast<CLocalPwdInputDlg*>(w);
            QVERIFY2(dialog, "expected the unlock dialog");
            QCOMPARE(dialog->windowTitle(), QString::fromStdString(LoadLangText(102, lang::kPanel)));
            dialog->passwordEdit()->setText("not it");
            QTest::keyClick(dialog->passwordEdit(), Qt::Key_Return);
            // The three signs of a refused password are read at once, before the right one is
            // typed, and checked when the dialog has closed.
            wrongKeptTheDialog = dialog->isVisible() && dialog->Shaking() && dialog->passwordEdit()->text().isEmpty();
            dialog->passwordEdit()->setText("secret");
            QTest::keyClick(dialog->passwordEdit(), Qt::Key_Return);
        });
        // The answer above is armed first: while locked, the open key leads to the password dialog
        // and not straight to the panel.
        Type(vk::kF6);
        QVERIFY(WaitUntil([&] { return !m_work->Locked(); }));
        QVERIFY(wrongKeptTheDialog);
        QVERIFY(m_panel->isVisible());
        QVERIFY(!m_basket->isVisible());
        QCOMPARE(m_ui->trayImage(), static_cast<int>(kTrayImageNormal));
        QVERIFY(m_work->Lock().TimerActive());
    }

    void cancellingTheUnlockDialogStaysLocked() {
        StartOpenWithInput("secret");
        LockByMessage();
        WhenModal([](QWidget* w) { static_cast<QDialog*>(w)->reject(); });
        m_work->OnCommand(ID_UNLOCK);
        // OnCommand() has run the dialog to its end by now, so the state can be checked without
        // waiting.
        QVERIFY(m_work->Locked());
        QCOMPARE(m_ui->trayImage(), static_cast<int>(kTrayImageLocked));
    }

    void lockingTwiceKeepsWhatWasVisibleAtTheFirstLockAndUnlockShowsOnlyThat() {
        StartOpenWithInput(); // no password: the empty one unlocks
        m_panel->hide();      // shown as remembered when the database opened
        m_basket->show();
        LockByMessage();
        QVERIFY(!m_basket->isVisible());
        // If the second lock noted the visibility again, it would store 0 for both windows, and
        // the unlock would show neither. The values must stay 0 for the panel and 1 for the
        // basket.
        m_work->Post(WM_VK_PANEL, kPanelLock); // again, with both windows hidden now
        HandlePosted();
        QCOMPARE(Settings().bPanelVisible, 0);
        QCOMPARE(Settings().bBasketVisible, 1);

        AnswerPasswordDialog("");
        m_work->OnCommand(ID_UNLOCK);
        QVERIFY(WaitUntil([&] { return !m_work->Locked(); }));
        QVERIFY2(m_basket->isVisible(), "the basket was visible");
        QVERIFY2(!m_panel->isVisible(), "the panel was not");
    }

    void lockEndsMenusAndCancelsTheOpenOptionsDialog() {
        StartOpenWithInput();
        QDialog options;
        options.show();
        // The UI has to know the dialog for the lock to cancel it. It is shown without a modal
        // loop, so the test can go on to open the menu over it.
        m_ui->SetCancellableDialog(&options);
        m_ui->ShowTrayMenu(kMenuNormal);
        QVERIFY(WaitUntil([] { return QApplication::activePopupWidget() != nullptr; }));
        LockByMessage();
        QVERIFY(WaitUntil([] { return QApplication::activePopupWidget() == nullptr; }));
        QCOMPARE(options.result(), static_cast<int>(QDialog::Rejected));
        QVERIFY(!options.isVisible());
    }

    // The idle time counts in whole seconds and must exceed the minutes set. For 3 minutes,
    // 180'999 ms are 180 seconds, which is not more than 180; 181'000 ms are 181 and lock. For 0
    // minutes the same step lies between 999 and 1000 ms.
    void idleCheck_data() {
        QTest::addColumn<int>("minutes");
        QTest::addColumn<bool>("canTell"); // whether the display has an idle counter
        QTest::addColumn<qulonglong>("idleMs");
        QTest::addColumn<bool>("locks");
        QTest::newRow("0 minutes, 999 ms") << 0 << true << 999ull << false;
        QTest::newRow("0 minutes, one second") << 0 << true << 1000ull << true;
        QTest::newRow("3 minutes, exactly") << 3 << true << 180'999ull << false;
        QTest::newRow("3 minutes and a second") << 3 << true << 181'000ull << true;
        QTest::newRow("a night asleep") << 3 << true << 8 * 3'600'000ull << true;
        // Without an idle counter the display cannot tell how long the user has been away, so
        // nothing locks, even at 0 minutes.
        QTest::newRow("no idle counter") << 0 << false << 0ull << false;
    }

    void idleCheck() {
        QFETCH(int, minutes);
        QFETCH(bool, canTell);
        QFETCH(qulonglong, idleMs);
        QFETCH(bool, locks);
        StartOpenWithInput();
        Settings().nIdleMinutes = minutes;
        m_input->SetCapabilities(true, canTell, true);
        m_input->SetIdleMilliseconds(idleMs);
        // The check is called directly, so the test does not wait for the timer that runs it
        // otherwise.
        m_work->Lock().CheckIdle();
        // Half of the rows expect no lock, and that cannot be waited for. The posted messages are
        // handled and the state is then read once.
        HandlePosted();
        QCOMPARE(m_work->Locked(), locks);
    }

    void untickingTheAutomaticLockStopsTimer7() {
        StartOpenWithInput();
        QVERIFY(m_work->Lock().TimerActive());
        // The last argument switches the timer: 0 stops it here and 1 starts it again at the end
        // of the test.
        m_work->Post(WM_VK_LOCKTIMER, 1, 0);
        QVERIFY(WaitUntil([&] { return !m_work->Lock().TimerActive(); }));
        // The message above stopped the running timer; this setting is what the unlock looks at
        // when it decides whether to start it again.
        Settings().bAutoLock = 0;
        LockByMessage();
        AnswerPasswordDialog("");
        m_work->OnCommand(ID_UNLOCK);
        QVERIFY(WaitUntil([&] { return !m_work->Locked(); }));
        QVERIFY2(!m_work->Lock().TimerActive(), "unlocking starts timer 7 only when the automatic lock is on");
        m_work->Post(WM_VK_LOCKTIMER, 1, 1);
        QVERIFY(WaitUntil([&] { return m_work->Lock().TimerActive(); }));
    }

    void lockKeyWhileTheUnlockDialogIsOpenClosesItAndStaysLocked() {
        StartOpenWithInput("secret");
        LockByMessage();
        bool dialogSeen = false;
        // Runs while the dialog is open, so both keys reach a window that is already asking for
        // the password.
        WhenModal([&](QWidget* w) {
            dialogSeen = qobject_cast<CLocalPwdInputDlg*>(w) != nullptr;
            m_input->PressKey(vk::kF6); // the open key again only brings the dialog forward
            m_input->ReleaseKey(vk::kF6);
            m_input->PressKey(vk::kF7);
            m_input->ReleaseKey(vk::kF7);
        });
        Type(vk::kF6);
        QVERIFY(WaitUntil([&] { return dialogSeen && !QApplication::activeModalWidget(); }));
        HandlePosted();
        // Closing the dialog by the lock key must count as a refusal and not as an unlock.
        QVERIFY(m_work->Locked());
        QVERIFY(!m_ui->PasswordDialogOpen());
    }

    void trayWhileLocked() {
        StartOpenWithInput("secret");
        LockByMessage();
        m_work->Post(WM_VK_TRAY, kTrayIconId, kTrayRightUp);
        // Three entries are the locked menu: unlock, a separator and exit.
        QVERIFY(WaitUntil([&] { return m_ui->tray()->LastMenuEntries().size() == 3; }));
        QVERIFY(m_ui->tray()->LastMenuEntries().first().endsWith("=32813"));
        // The menu is closed, if it is still open, before the next click is posted, so that the
        // password dialog does not have to open beneath a popup.
        if (QMenu* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget()))
            menu->close();

        bool asked = false;
        WhenModal([&](QWidget* w) {
            asked = qobject_cast<CLocalPwdInputDlg*>(w) != nullptr;
            static_cast<QDialog*>(w)->reject();
        });
        // A left click on the icon while locked asks for the password and does not open the panel;
        // the dialog is turned down and the lock must hold.
        m_work->Post(WM_VK_TRAY, kTrayIconId, kTrayLeftUp);
        QVERIFY(WaitUntil([&] { return asked && !QApplication::activeModalWidget(); }));
        QVERIFY(m_work->Locked());
    }

    void whileLockedOnlyOpenAndLockActAndNoNoticeShows() {
        StartOpenWithInput();
        m_panel->show();
        LockByMessage();
        // Open, by the hot key, the command and the tray, shows no panel while locked.
        m_work->OnCommand(ID_MAIN_WINDOW);
        m_work->Post(WM_VK_HOTKEY, kActionGrabLink, 0);
        HandlePosted();
        QVERIFY(!m_panel->isVisible());
        m_work->ShowGrabNotice(1, "Velkin", "grabbed while locked");
        QVERIFY(CNotifyDlg::Existing() == nullptr);

        AnswerPasswordDialog("");
        // The open key is the one action let through, and it leads to the password dialog, which
        // the empty password satisfies.
        m_work->Post(WM_VK_HOTKEY, kActionOpenPanel, 0);
        QVERIFY(WaitUntil([&] { return !m_work->Locked(); }));
        m_work->ShowGrabNotice(1, "Velkin", "grabbed");
        QVERIFY(CNotifyDlg::Existing() != nullptr);
        CNotifyDlg::Existing()->close();
        QVERIFY(WaitUntil([] { return CNotifyDlg::Existing() == nullptr; }));
    }

    void hotKeysGrabThePageAndPasteItsLogin() {
        // A Chromium window showing a shop's page, as its accessibility tree shows it.
        auto windows = std::make_unique<FakeWindows>();
        auto accessibility = std::make_unique<FakeAccessibility>();
        accessibility->SetExposesWebDocuments(true);
        // The process id 70 ties the window below to the Chromium program, which is how the grab
        // can tell that it belongs to a browser.
        windows->AddProcess(70, "/usr/lib/chromium/chromium");
        const WindowId browser = windows->AddTopLevel(70, "Chromium", "Cart - Chromium");
        // The document carries the page's address, and the focused text field is the place the
        // login will be pasted into.
        accessibility->SetWindowObject(browser, accessible_role::kWindow, "Cart - Chromium")
            .Add(accessible_role::kDocument, "Cart", "https://shop.example/cart")
            .Add(accessible_role::kEditableText, "Login", "", accessible_state::kFocused);
        // Both fakes are moved into the work window, so the accessibility tree has to be complete
        // before this call.
        StartOpenWithInput("", WindowBackends{std::move(windows), std::move(accessibility)});
        m_input->SetForegroundWindow(browser);

        // F2 stores the page; the tray flashes and the notice says what was stored.
        Type(vk::kF2);
        HandlePosted();
        // Adding the same address again must report that it exists, which proves that F2 stored
        // the page. The result also gives the item's uuid, needed for the login below.
        const AddLinkResult again = Store().AddLinkItem("", "https://shop.example/cart", 0);
        QCOMPARE(again.result, int(kAddLinkExists));
        QVERIFY(m_ui->tray()->Flashing());
        QVERIFY(CNotifyDlg::Existing() != nullptr);
        QCOMPARE(CNotifyDlg::Existing()->Caption(), QString::fromStdString(LoadLangText(60, lang::kPanel)));
        QCOMPARE(CNotifyDlg::Existing()->Text(), QString("Cart\n\nhttps://shop.example/cart"));
        CNotifyDlg::Existing()->close();
        QVERIFY(WaitUntil([] { return CNotifyDlg::Existing() == nullptr; }));

        // With the notice switched off only the tray tells of the grab.
        Settings().bGrabNotice = 0;
        // The page is already stored, so this press checks nothing but the missing notice.
        Type(vk::kF2);
        HandlePosted();
        QVERIFY(CNotifyDlg::Existing() == nullptr);

        // F8 pastes the site's login into the browser: offered on the clipboard as a secret,
        // then Ctrl+V sent under the busy flag.
        QVERIFY(Store().SetItemText(6, again.uuid, "alice", ""));
        QClipboard* clipboard = QGuiApplication::clipboard();
        // Something recognisable to give back: the paste has to restore it once the login has been
        // read.
        clipboard->setText("copied before");
        Type(vk::kF8);
        HandlePosted();
        const QMimeData* offered = clipboard->mimeData();
        QVERIFY(offered && offered->hasFormat("x-kde-passwordManagerHint"));
        QCOMPARE(offered->data("x-kde-passwordManagerHint"), QByteArray("secret"));
        // Virtual key and whether it goes down, in the order sent. Ctrl has to go down before V
        // and come up after it, or the browser would receive a plain V.
        std::vector<std::pair<std::uint8_t, bool>> keys;
        for (const FakeInputPlatform::Simulated& sent : m_input->SimulatedInput()) {
            QVERIFY(sent.busy);
            keys.emplace_back(sent.stroke.virtualKey, sent.stroke.down);
        }
        const std::vector<std::pair<std::uint8_t, bool>> paste{{0x11, true}, {'V', true}, {'V', false}, {0x11, false}};
        QVERIFY(keys == paste);
        // The browser reads the text; shortly after, the clipboard holds what it held before.
        QCOMPARE(offered->text(), QString("alice"));
        // `offered` belongs to the clipboard and must not be used after this wait, since restoring
        // the old content replaces it.
        QVERIFY(WaitUntil([&] { return !m_work->Capture()->Desktop().PasteOnOffer(); }));
        QCOMPARE(clipboard->text(), QString("copied before"));
    }

    void pasteNobodyTakesLeavesNoSecretBehind() {
        FakeInputPlatform input;
        DesktopFill desktop(input);
        QClipboard* clipboard = QGuiApplication::clipboard();
        // Emptied first, so that the text to restore is empty and a leftover from another test
        // cannot be taken for a secret.
        clipboard->clear();
        QVERIFY(desktop.OfferPaste("hunter2", true));
        // What to restore must still be the content from before the first offer. Noting the
        // clipboard again here would keep "hunter2" and bring it back.
        QVERIFY(desktop.OfferPaste("hunter3", true)); // a second paste before the first was taken
        desktop.RestoreClipboard();                   // as the time limit does
        QVERIFY(clipboard->text().isEmpty());

        // What the user copies meanwhile is not overwritten.
        clipboard->setText("before");
        QVERIFY(desktop.OfferPaste("hunter2", false));
        clipboard->setText("copied meanwhile");
        // The clipboard no longer holds the offer, so there is nothing to take back and the user's
        // text stays.
        desktop.RestoreClipboard();
        QCOMPARE(clipboard->text(), QString("copied meanwhile"));
    }

    // The settings, the view state of the open database and the browser lists are saved by the
    // exit command, which the end of the session (SIGTERM) runs as well.
    void exitSavesSettingsViewStateAndBrowserLists_data() {
        QTest::addColumn<bool>("bySignal");
        QTest::newRow("exit command") << false;
        QTest::newRow("SIGTERM") << true;
    }

    void exitSavesSettingsViewStateAndBrowserLists() {
        QFETCH(bool, bySignal);
        StartOpenWithInput();
        ExitOnTermination termination(*m_work);
        // Checked before the signal is sent: with no handler in place, SIGTERM would end the whole
        // test process.
        QVERIFY(termination.Installed());
        bool exited = false;
        connect(m_work.get(), &CVkWorkWnd::exitRequested, [&] { exited = true; });
        Settings().nIdleMinutes = 11;
        m_work->ViewState().currentView = 2;
        // A path of its own for each row, so that the second row cannot pass on what the first one
        // stored.
        TheBrowserLists().custom.push_back(bySignal ? "/opt/seen/at-signal" : "/opt/seen/at-exit");
        const std::vector<std::string> custom = TheBrowserLists().custom;

        if (bySignal)
            QCOMPARE(::kill(::getpid(), SIGTERM), 0);
        else
            m_work->OnCommand(ID_EXIT);
        // The window asks for the exit by this signal and the test does not quit the application,
        // so the saved files can be read afterwards.
        QVERIFY(WaitUntil([&] { return exited; }));

        // Back to the defaults before loading, so that the 11 can come from the saved file and not
        // from memory.
        ResetSettings();
        LoadSettings();
        QCOMPARE(Settings().nIdleMinutes, 11);
        DbStateBlock stored;
        QVERIFY(Store().LoadStateBlock(stored));
        QCOMPARE(int(stored.currentView), 2);
        // Read anew from the profile file, as the next run would do, and compared as a whole list:
        // the position of an entry matters as well as its presence.
        QVERIFY2(BrowserLists::Read(ProfileFile(ProfilePath())).custom == custom,
                 "a custom browser keeps its code in the next run");
    }

    // The lock has hidden the panel by the time of the exit. Saving what is visible at that moment
    // would store 0, and the next start would come up without the panel.
    void exitWhileLockedKeepsWhatTheLockRemembered() {
        StartOpenWithInput();
        m_panel->show();
        LockByMessage();
        m_work->OnCommand(ID_EXIT);
        QCOMPARE(Settings().bPanelVisible, 1);
    }

    void secondStartHandsItsCommandLineOver() {
        // The socket lives in the runtime folder, so pointing it into the temporary home keeps the
        // test away from a Velkin that is really running.
        qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(Home("runtime")));
        std::filesystem::create_directories(Home("runtime"));
        // A socket file left by a copy that died: bound, never listening, nobody answers.
        const QString socketPath = CInstanceChecker::ServerPath();
        {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un addr{};
            addr.sun_family = AF_UNIX;
            // The address was zeroed and one byte is left out of the copy, so the path stays
            // terminated even if it has to be cut.
            std::strncpy(addr.sun_path, socketPath.toUtf8().constData(), sizeof addr.sun_path - 1);
            // bind() creates the socket file and close() does not remove it, which leaves just
            // what a crashed copy leaves behind.
            QCOMPARE(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
            ::close(fd);
        }
        CInstanceChecker first;
        // The leftover file must not pass for a running copy, and TrackThisInstance() has to be
        // able to take its place.
        QVERIFY(!first.AnotherInstanceRunning());
        QVERIFY(first.TrackThisInstance());
        QStringList received;
        connect(&first, &CInstanceChecker::activated, [&](const QString& line) { received << line; });

        CInstanceChecker second;
        QVERIFY(second.AnotherInstanceRunning());
        QVERIFY(second.ActivateOtherInstance("/data/notes.velkin"));
        // An empty command line is handed over too: a start without a file still has to reach the
        // running copy.
        QVERIFY(second.ActivateOtherInstance(""));
        QVERIFY(WaitUntil([&] { return received.size() == 2; }));
        QCOMPARE(received, QStringList({"/data/notes.velkin", ""}));
        // init() does not set this variable, so it is removed here and does not point later tests
        // to a deleted folder.
        qunsetenv("XDG_RUNTIME_DIR");
    }
};

} // namespace velkin

int main(int argc, char** argv) {
    // The platform is chosen when QApplication is constructed, so this has to come before it. The
    // tests then need no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The tests open and close windows all the time, and the end of the last visible one must not
    // quit the application under them.
    QApplication::setQuitOnLastWindowClosed(false);
    velkin::WorkWindowTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "WorkWindowTest.moc"
