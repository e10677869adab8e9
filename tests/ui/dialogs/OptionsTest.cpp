// The options dialog through the work window over real settings, a real profile and a real
// store (Qt Test, offscreen): values reach the settings only on OK and are saved at once, and
// take effect without a restart.

#include "app/CVkWorkWnd.h"
#include "app/LockController.h"
#include "app/OptionsController.h"
#include "app/ShellIntegration.h"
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
#include "ui/DesktopUi.h"
#include "ui/dialogs/CDataPwdModify.h"
#include "ui/dialogs/options/CKeyEdit.h"
#include "ui/dialogs/options/COptionDatabaseDlg.h"
#include "ui/dialogs/options/COptionFrameDlg.h"
#include "ui/dialogs/options/CVkInsideDlg.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QtTest>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>

using namespace velkin;
using namespace velkin::testing;

namespace {

// Looks a widget up by its object name at any depth below the dialog, because findChild searches
// recursively by default, so a test need not know which page holds the widget. A wrong name or a
// wrong type T gives null, and the warning then tells which name was asked for.
template <typename T> T* Child(QWidget* dialog, const char* name) {
    T* child = dialog->findChild<T*>(QLatin1String(name));
    if (!child)
        qWarning("no child %s", name);
    return child;
}

// What a row of the table does in the dialog, and how the settings show it afterwards.
using Change = std::function<void(COptionFrameDlg*)>;
using Changed = std::function<bool()>;

} // namespace

// init gives a test a temporary home, reset settings, English texts and a work window over a newly
// created database; cleanup takes them down again. The tests mostly go through RunDialog, which
// arms a handler, sends the settings command and returns once the dialog has closed. Settings,
// store and language are reached through global functions, so a test is independent of the one
// before it only because init sets them again.
class OptionsTest : public QObject {
    Q_OBJECT

private:
    // The three owners stand in order of dependence, as members are destroyed in reverse: the
    // window holds a reference to the ui, and the open database lies in the temporary home.
    std::unique_ptr<TempDir> m_home;
    std::unique_ptr<DesktopUi> m_ui;
    std::unique_ptr<CVkWorkWnd> m_work;
    // Borrowed: StartOpen moves the platform itself into the work window, so this pointer is good
    // only while m_work lives.
    FakeInputPlatform* m_input = nullptr;
    // Texts handed to the message presenter since init, in order. Tests compare the whole list, so
    // an extra message fails them as well as a missing one.
    QStringList m_messages;

    ItemStore& Store() { return ItemStore::Instance(); }

    // Creates a database without a password and brings up the work window over it. init calls it
    // last, because the window reads the profile, the settings and the texts that are prepared
    // before.
    void StartOpen() {
        const std::string path = m_home->File("options.velkin");
        QVERIFY(Store().CreateDatabase(path, "", ""));
        // Opening the empty path leaves the store without an open database. The window therefore
        // has to open the file itself, by the path written to the profile on the next line.
        Store().Open("", "");
        WriteProfileString(profile::kConfig, profile::kDataBase, path);
        auto input = std::make_unique<FakeInputPlatform>();
        // The raw pointer has to be taken before the move below, which leaves `input` empty.
        m_input = input.get();
        WindowBackends windows{std::make_unique<FakeWindows>(), std::make_unique<FakeAccessibility>()};
        m_work = std::make_unique<CVkWorkWnd>(*m_ui, Store(), false, std::move(input), std::move(windows));
        m_ui->Attach(m_work.get());
        m_work->Create();
        // Also waits until no modal window is up, so that the first RunDialog of a test meets its
        // own dialog and not one left from the start.
        QVERIFY(WaitUntil([&] { return m_work->DatabaseOpened() && !QApplication::activeModalWidget(); }));
    }

    // Opens the dialog by its command; `act` runs on it and must close it.
    bool RunDialog(const std::function<void(COptionFrameDlg*)>& act) {
        // Stays false when the command opens no dialog. Callers put the result in QVERIFY,
        // otherwise the checks inside `act` would be skipped silently.
        bool seen = false;
        // The handler has to be armed before the command: OnCommand returns only after the modal
        // dialog has closed, so nothing placed after it could still drive the dialog.
        WhenModalOf<COptionFrameDlg>([&](COptionFrameDlg* dialog) {
            seen = true;
            act(dialog);
        });
        m_work->OnCommand(ID_SETTINGS);
        return seen;
    }

    // A failed QVERIFY returns from this helper only. The failure is recorded, but the calling
    // handler goes on with its next line.
    static void Click(QWidget* dialog, const char* button) {
        QPushButton* b = Child<QPushButton>(dialog, button);
        QVERIFY(b);
        b->click();
    }

    // The settings as stored in the profile (not the record in memory).
    static AppSettings StoredSettings() {
        // The loader writes into the one global record, so that record is borrowed for the reading
        // and put back afterwards. The reset before the load keeps a value that the profile lacks
        // from being taken over from memory and passing for a stored one.
        const AppSettings inMemory = Settings();
        ResetSettings();
        LoadSettings();
        const AppSettings stored = Settings();
        Settings() = inMemory;
        return stored;
    }

    // Sends one key down and up through the input platform, the way of a real key press.
    // PostKeyCapture, used elsewhere, hands a finished combination straight to the edit box
    // instead.
    void Type(std::uint8_t key) {
        m_input->PressKey(key);
        m_input->ReleaseKey(key);
    }

private slots:
    // The order counts: the environment is redirected before the profile is first written, the
    // language is chosen before the texts load, and the key material is set before StartOpen
    // creates a database.
    void init() {
        m_home = std::make_unique<TempDir>();
        // A variable points to a folder of its own name inside the temporary home, HOME to
        // <home>/HOME for example, so the profile and the autostart entry stay out of the real
        // user's folders.
        for (const char* v : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
            qputenv(v, QByteArray::fromStdString(m_home->File(v)));
        // The record outlives a test object's windows, so without this a hot key or switch changed
        // by one test would be the starting value of the next.
        ResetSettings();
        WriteProfileString(profile::kConfig, profile::kUiText, VELKIN_LANG_DIR "/english.ini");
        InitLanguage();
        Store().SetKeyMaterial(TestKeyMaterial());
        Store().Open("", "");
        m_ui = std::make_unique<DesktopUi>();
        m_messages.clear();
        // Collects the message texts in place of showing them, since a message box would stop the
        // test. The lambda captures this object and is taken out again in cleanup.
        SetLangMessagePresenter([this](void*, const std::string& text) { m_messages << QString::fromStdString(text); });
        StartOpen();
    }

    // Handlers still waiting for a dialog go first, so that none fires in the next test. The
    // window goes before the ui it refers to, and the store lets go of the database before its
    // folder is removed.
    void cleanup() {
        CancelPendingAnswers();
        SetLangMessagePresenter(nullptr);
        m_work.reset();
        m_ui.reset();
        Store().Open("", "");
        m_home.reset();
    }

    // A row pairs an edit in the dialog with the check that tells whether it took effect. The
    // edited value has to differ from the default: the test expects the check to fail after
    // Cancel, so a row that set the default would fail there.
    void valuesReachTheSettingsOnlyOnOk_data() {
        QTest::addColumn<Change>("change");
        QTest::addColumn<Changed>("changed");
        QTest::newRow("grab hot key") << Change([](COptionFrameDlg* d) {
            // The capture travels through the event queue, so the posted events are sent before
            // the button is clicked; otherwise the dialog would close with the old key still in
            // the box. Key 0x73 with no function key is stored as {0, 0, 0x73, 0}.
            Child<CKeyEdit>(d, "hotKey0")->PostKeyCapture(0x73, FunctionKeySet()); // F4
            QCoreApplication::sendPostedEvents();
        }) << Changed([] {
            return Settings().hotKeys[kGrabLink] == HotKey{0, 0, 0x73, 0};
        });
        QTest::newRow("lock hot key") << Change([](COptionFrameDlg* d) {
            Child<CKeyEdit>(d, "hotKey7")
                ->PostKeyCapture(0x4C, FunctionKeySet::Of({vk::kCtrl, vk::kAlt})); // Ctrl+Alt+L
            QCoreApplication::sendPostedEvents();
        }) << Changed([] {
            // A hot key holds two function keys, then the key: Ctrl+Alt+L becomes {kCtrl, kAlt,
            // 0x4C, 0}.
            return Settings().hotKeys[kLock] == HotKey{vk::kCtrl, vk::kAlt, 0x4C, 0};
        });
        QTest::newRow("update policy") << Change([](COptionFrameDlg* d) {
            Child<QRadioButton>(d, "policy2")->setChecked(true);
        }) << Changed([] { return Settings().nUpdatePolicy == 2; });
        QTest::newRow("automatic lock") << Change([](COptionFrameDlg* d) {
            Child<QCheckBox>(d, "autoLock")->setChecked(false);
        }) << Changed([] { return Settings().bAutoLock == 0; });
        QTest::newRow("idle minutes") << Change([](COptionFrameDlg* d) {
            Child<QSpinBox>(d, "idleMinutes")->setValue(25);
        }) << Changed([] { return Settings().nIdleMinutes == 25; });
        QTest::newRow("grab notice") << Change([](COptionFrameDlg* d) {
            Child<QCheckBox>(d, "grabNotice")->setChecked(false);
        }) << Changed([] { return Settings().bGrabNotice == 0; });
        QTest::newRow("sign-in on every sync")
            << Change([](COptionFrameDlg* d) { Child<QCheckBox>(d, "loginEverySync")->setChecked(true); })
            << Changed([] { return Settings().bLoginEverySync == 1; });
        // This switch is checked by the entry on disk and not by the settings record.
        QTest::newRow("autostart") << Change([](COptionFrameDlg* d) {
            Child<QCheckBox>(d, "autostart")->setChecked(true);
        }) << Changed([] { return std::filesystem::exists(AutostartEntryPath()); });
    }

    // Runs a row twice, first closed by Cancel and then by OK, and looks both at the record in
    // memory and at the one read back from the profile.
    void valuesReachTheSettingsOnlyOnOk() {
        QFETCH(Change, change);
        QFETCH(Changed, changed);
        // Brings the profile level with memory first. Without it the comparison after Cancel could
        // fail, or pass, for values that had simply not been saved yet.
        SaveSettings();
        const AppSettings before = Settings();
        QVERIFY(RunDialog([&](COptionFrameDlg* d) {
            change(d);
            Click(d, "cancel");
        }));
        QVERIFY2(!changed(), "Cancel keeps the old value");
        // The whole record is compared byte by byte in memory. The stored copy is compared only up
        // to nOptionPage, so that field and whatever follows it are left out.
        QVERIFY(std::memcmp(&before, &Settings(), sizeof before) == 0);
        const AppSettings storedAfterCancel = StoredSettings();
        QVERIFY(std::memcmp(&before, &storedAfterCancel, offsetof(AppSettings, nOptionPage)) == 0);

        QVERIFY(RunDialog([&](COptionFrameDlg* d) {
            change(d);
            Click(d, "ok");
        }));
        QVERIFY2(changed(), "OK stores the value");
        const AppSettings stored = StoredSettings();
        QVERIFY2(std::memcmp(&Settings(), &stored, offsetof(AppSettings, nOptionPage)) == 0, "saved at once");
        // No row touches the note grab, so it must still be Ctrl+Win+C: OK must not disturb a
        // combination that was not edited.
        QCOMPARE(Settings().hotKeys[kGrabNote], (HotKey{vk::kCtrl, vk::kLWin, 0x43, 0}));
    }

    // Goes through a full circle: no entry, ticked and written, shown as ticked by a new dialog,
    // unticked and removed.
    void autostartEntryIsWrittenAndRemoved() {
        const std::string program = QCoreApplication::applicationFilePath().toStdString();
        QVERIFY(!AutostartIsOn(program));
        QVERIFY(RunDialog([](COptionFrameDlg* d) {
            Child<QCheckBox>(d, "autostart")->setChecked(true);
            Click(d, "ok");
        }));
        QVERIFY(AutostartIsOn(program));
        bool shownTicked = false;
        QVERIFY(RunDialog([&](COptionFrameDlg* d) {
            // Read before the box is changed, so it is the state that the second dialog found for
            // itself.
            shownTicked = Child<QCheckBox>(d, "autostart")->isChecked();
            Child<QCheckBox>(d, "autostart")->setChecked(false);
            Click(d, "ok");
        }));
        QVERIFY2(shownTicked, "the dialog shows the entry that exists");
        // Looks for the file itself, as AutostartIsOn could also be false for an entry that names
        // another program.
        QVERIFY(!std::filesystem::exists(AutostartEntryPath()));
    }

    // A combination that the box refuses must leave the earlier one both on show and in the
    // settings. Ctrl+V is put into hotKey1, message 6 comes once, the box reads F8 again, and OK
    // then stores F8 as before.
    void refusedCombinationKeepsTheOldHotKey() {
        QVERIFY(RunDialog([&](COptionFrameDlg* d) {
            CKeyEdit* edit = Child<CKeyEdit>(d, "hotKey1");
            edit->PostKeyCapture(0x56, FunctionKeySet::Of({vk::kCtrl})); // Ctrl+V
            QCoreApplication::sendPostedEvents();
            QCoreApplication::sendPostedEvents();
            QCOMPARE(edit->text(), QStringLiteral("F8"));
            QVERIFY(!Child<CKeyEdit>(d, "hotKey4")->isEnabled());
            Click(d, "ok");
        }));
        QCOMPARE(m_messages, QStringList{QString::fromStdString(LangMessageText(6))});
        QCOMPARE(Settings().hotKeys[kPasteLogin], (HotKey{0, 0, vk::kF8, 0}));
    }

    // The user presses the combination in the box as on a keyboard: each key goes through the
    // detector, the function key first.
    void PressInBox(COptionFrameDlg* d, const char* box, std::initializer_list<std::uint8_t> keys) {
        // Page 1 is the one with the hot keys. It has to be in front before the box can take the
        // focus, and the focus is waited for because it may arrive only after some events.
        d->SelectPage(1);
        CKeyEdit* edit = Child<CKeyEdit>(d, box);
        edit->setFocus(Qt::OtherFocusReason);
        QTRY_VERIFY(edit->hasFocus());
        m_input->TypeCombination(keys);
        // What the detector posted has to reach the box before the caller reads its text or clicks
        // OK.
        QVERIFY(testing::HandlePostedEvents());
    }

    // The columns are the box, the keys in the order pressed, the text left in the box, the
    // message number (0 for none) and the slot in the settings. The rows cover action boxes, which
    // refuse a modifier alone, and prefix boxes, which refuse a letter added to the modifier.
    void refusedKeysLeaveNoPartOfTheirCombination_data() {
        QTest::addColumn<QString>("box");
        QTest::addColumn<std::vector<std::uint8_t>>("keys");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<int>("message");
        QTest::addColumn<int>("slot");
        QTest::newRow("Ctrl+V in the link box") << "hotKey0" << std::vector<std::uint8_t>{vk::kCtrl, 'V'} << "F2" << 6
                                                << int(kGrabLink);
        QTest::newRow("Ctrl+Shift+A in the lock box")
            << "hotKey7" << std::vector<std::uint8_t>{vk::kCtrl, vk::kShift, 'A'} << "F7" << 6 << int(kLock);
        QTest::newRow("Ctrl alone in the lock box") << "hotKey7" << std::vector<std::uint8_t>{vk::kCtrl} << "F7" << 0
                                                    << int(kLock);
        QTest::newRow("Alt+V in the note prefix box")
            << "hotKey5" << std::vector<std::uint8_t>{vk::kAlt, 'V'} << "Ctrl" << 113 << int(kPasteNotePrefix);
        QTest::newRow("Ctrl+C in the link prefix box")
            << "hotKey3" << std::vector<std::uint8_t>{vk::kCtrl, 'C'} << "Alt" << 6 << int(kOpenLinkPrefix);
    }

    void refusedKeysLeaveNoPartOfTheirCombination() {
        QFETCH(QString, box);
        QFETCH(std::vector<std::uint8_t>, keys);
        QFETCH(QString, shown);
        QFETCH(int, message);
        QFETCH(int, slot);
        const HotKey before = Settings().hotKeys[slot];
        // A baseline taken before any key is pressed. The last check takes an unchanged count,
        // together with the window not being locked, as the sign that no hot key acted.
        const int foregroundQueries = m_input->ForegroundQueries();
        QVERIFY(RunDialog([&](COptionFrameDlg* d) {
            // With no keys this only selects the page and sets the focus; the keys follow by hand
            // so that their order is under control.
            PressInBox(d, box.toUtf8().constData(), {});
            // Ctrl+Shift+A goes down as Ctrl, Shift, A and comes up as A, Shift, Ctrl. The
            // modifiers are thus still held, and then released singly, after the refusal, which is
            // where a part of the combination could slip into the box.
            for (const std::uint8_t key : keys)
                m_input->PressKey(key);
            for (auto key = keys.rbegin(); key != keys.rend(); ++key)
                m_input->ReleaseKey(*key);
            QVERIFY(testing::HandlePostedEvents());
            QCOMPARE(Child<CKeyEdit>(d, box.toUtf8().constData())->text(), shown);
            Click(d, "ok");
        }));
        // Message 0 stands for an empty list: the row with Ctrl alone must be turned down without
        // a word.
        const QStringList expected =
            message ? QStringList{QString::fromStdString(LangMessageText(message))} : QStringList{};
        QCOMPARE(m_messages, expected);
        QVERIFY(Settings().hotKeys[slot] == before);
        // Nothing of the refused combination acts: Ctrl or Alt with a letter is the user's.
        for (const std::uint8_t modifier : {vk::kCtrl, vk::kAlt}) {
            m_input->TypeCombination({modifier, 'K'});
            QVERIFY(testing::HandlePostedEvents());
        }
        QVERIFY2(!m_work->Locked() && m_input->ForegroundQueries() == foregroundQueries, "no hot key acted");
    }

    // OK checks the combinations against one another and holds the dialog open while two actions
    // share one. A single dialog goes through two conflicts and is finally accepted.
    void twoActionsOnOneCombinationAreRefused() {
        QVERIFY(RunDialog([&](COptionFrameDlg* d) {
            PressInBox(d, "hotKey1", {vk::kF7}); // paste login on the lock's F7
            Click(d, "ok");
            QVERIFY2(d->isVisible(), "OK does not close the dialog");
            QLabel* problem = Child<QLabel>(d, "hotKeyProblem");
            QVERIFY(problem->isVisible());
            const QString text = problem->text();
            // The problem text has to name both actions, by their panel texts 516 and 515, and the
            // key they share, so that the user can tell which box to change.
            for (const QString& part : {QString::fromStdString(LoadLangText(516, lang::kPanel)),
                                        QString::fromStdString(LoadLangText(515, lang::kPanel)), QStringLiteral("F7")})
                QVERIFY2(text.contains(part), qPrintable(text + " names " + part));
            // Settles the first conflict before the next line creates the second, so the text read
            // afterwards can only concern the prefixes.
            PressInBox(d, "hotKey1", {vk::kShift, 'P'});
            PressInBox(d, "hotKey5", {vk::kAlt}); // the note prefix on the link prefix's Alt
            Click(d, "ok");
            QVERIFY(d->isVisible());
            // Two equal prefixes clash as soon as a digit follows, so the problem is given as a
            // full combination, "Alt + 1".
            QVERIFY2(problem->text().contains(QStringLiteral("Alt + 1")), qPrintable(problem->text()));
            PressInBox(d, "hotKey5", {vk::kCtrl, vk::kShift});
            Click(d, "ok");
            QVERIFY(!d->isVisible());
        }));
        QCOMPARE(Settings().hotKeys[kPasteLogin], (HotKey{vk::kShift, 0, 'P', 0}));
        QCOMPARE(Settings().hotKeys[kLock], (HotKey{0, 0, vk::kF7, 0}));
        // Pressed as Ctrl then Shift but stored as {kShift, kCtrl, 0, 0}: the order in the
        // settings does not follow the order of pressing.
        QCOMPARE(Settings().hotKeys[kPasteNotePrefix], (HotKey{vk::kShift, vk::kCtrl, 0, 0}));
    }

    void whileLockedOnlyOpenAndLockAreKept() {
        // Looks for one exact grab, two modifiers and a key, in the platform's present list. The
        // list is asked for anew at each call, so the same lambda serves before and after the
        // lock.
        const auto has = [&](KeyGrab grab) {
            return std::find(m_input->Grabs().begin(), m_input->Grabs().end(), grab) != m_input->Grabs().end();
        };
        QVERIFY(has({0, 0, vk::kF2}) && has({0, 0, vk::kF7}));
        // Goes straight to the lock controller, so no key press is involved and only the change of
        // the grabs is under test.
        m_work->Lock().Lock();
        QVERIFY2(!has({0, 0, vk::kF2}) && !has({0, 0, vk::kF9}), "keys that do nothing while locked go back");
        QVERIFY2(has({0, 0, vk::kF6}) && has({0, 0, vk::kF7}), "open and lock stay with Velkin");
        m_work->Lock().Unlock();
        QVERIFY2(has({0, 0, vk::kF2}) && has({0, 0, vk::kF9}), "all of them again after the unlock");
    }

    void grabsFollowTheSettingsAndHeldOnesAreShown() {
        const auto has = [&](KeyGrab grab) {
            return std::find(m_input->Grabs().begin(), m_input->Grabs().end(), grab) != m_input->Grabs().end();
        };
        QVERIFY2(has({0, 0, vk::kF7}), "taken once the detector watches");
        QVERIFY2(!has({vk::kAlt, 0, '1'}) && !has({vk::kCtrl, 0, '1'}), "the browsers' tab keys stay theirs");
        QVERIFY2(!has({vk::kCtrl, vk::kLWin, 'C'}), "the note grab's Ctrl+C reaches the program in front");
        // Set before the dialog opens. F4 is then accepted as a setting on OK, but the grab that
        // follows is refused, which is the state the rest of the test needs.
        m_input->SetHeldElsewhere({{0, 0, 0x73}}); // another program holds F4
        QVERIFY(RunDialog([&](COptionFrameDlg* d) {
            PressInBox(d, "hotKey7", {0x73});
            PressInBox(d, "hotKey6", {vk::kCtrl, vk::kShift, 'O'});
            Click(d, "ok");
        }));
        // F7 and F6 were replaced, so they must be free for other programs again, while the one
        // new combination that is available has been taken.
        QVERIFY2(!has({0, 0, vk::kF7}) && !has({0, 0, vk::kF6}), "the old combinations are given back");
        QVERIFY(has({vk::kCtrl, vk::kShift, 'O'}));
        QVERIFY(!has({0, 0, 0x73}));
        QString note;
        // A second dialog is needed, as the failed grab became known only when the first one was
        // closed with OK.
        QVERIFY(RunDialog([&](COptionFrameDlg* d) {
            d->SelectPage(1);
            note = Child<QLabel>(d, "actionWay")->text();
            Click(d, "cancel");
        }));
        // The expected sentence is message 115 with its <KEYS> mark replaced by F4. Ctrl+Shift+O
        // was granted and must not be listed.
        QVERIFY2(note.contains(QString::fromStdString(LangMessageText(115)).replace("<KEYS>", "F4")), qPrintable(note));
        QVERIFY2(!note.contains(QStringLiteral("Ctrl + Shift + O")), "only what another program holds");
    }

    void changedHotKeyActsAtTheNextPress() {
        QVERIFY(RunDialog([](COptionFrameDlg* d) {
            Child<CKeyEdit>(d, "hotKey7")->PostKeyCapture(0x73, FunctionKeySet()); // lock on F4
            QCoreApplication::sendPostedEvents();
            Click(d, "ok");
        }));
        // The old key is tried first. Were F7 still to lock, Locked would already be true and the
        // check with F4 would prove nothing.
        Type(vk::kF7);
        QVERIFY(testing::HandlePostedEvents());
        QVERIFY2(!m_work->Locked(), "F7 locks no more");
        Type(0x73);
        QVERIFY2(WaitUntil([&] { return m_work->Locked(); }), "F4 locks now");
    }

    void lockTimerFollowsTheSwitch() {
        QVERIFY(m_work->Lock().TimerActive());
        QVERIFY(RunDialog([](COptionFrameDlg* d) {
            QCheckBox* lock = Child<QCheckBox>(d, "autoLock");
            // click() flips the box as a user would, so the test relies on the automatic lock
            // being on at the start; the active timer checked above confirms it. The second dialog
            // clicks again to switch it back on.
            lock->click();
            QVERIFY2(!Child<QSpinBox>(d, "idleMinutes")->isEnabled(), "disabled at once");
            Click(d, "ok");
        }));
        QVERIFY(WaitUntil([&] { return !m_work->Lock().TimerActive(); }));
        QVERIFY(RunDialog([](COptionFrameDlg* d) {
            Child<QCheckBox>(d, "autoLock")->click();
            Click(d, "ok");
        }));
        QVERIFY(WaitUntil([&] { return m_work->Lock().TimerActive(); }));
    }

    void syncHookRunsOnOk() {
        int calls = 0;
        // Counts the calls: none after Cancel, and one after OK even though no value was changed.
        m_work->Options().SetSyncSettingsHook([&] { ++calls; });
        QVERIFY(RunDialog([](COptionFrameDlg* d) { Click(d, "cancel"); }));
        QCOMPARE(calls, 0);
        QVERIFY(RunDialog([](COptionFrameDlg* d) { Click(d, "ok"); }));
        QCOMPARE(calls, 1);
    }

    // The chosen page is remembered even when the dialog is left by Cancel, unlike the values on
    // the pages. The second dialog reports its page before anything selects one.
    void pagesAndLastPage() {
        QStringList rows;
        QString caption;
        QVERIFY(RunDialog([&](COptionFrameDlg* d) {
            for (int i = 0; i < d->PageList()->count(); ++i)
                rows << d->PageList()->item(i)->text();
            d->SelectPage(COptionFrameDlg::kUpdatePage);
            caption = d->windowTitle();
            QVERIFY(d->PageAt(COptionFrameDlg::kUpdatePage)->isVisible());
            QVERIFY(!d->PageAt(COptionFrameDlg::kDatabasePage)->isVisible());
            Click(d, "cancel");
        }));
        QCOMPARE(rows, (QStringList{"  Database", "  Hot keys", "  Update policy", "  Options"}));
        QCOMPARE(caption, QStringLiteral("Settings  ->  Update policy"));
        int selected = -1;
        QVERIFY(RunDialog([&](COptionFrameDlg* d) {
            selected = d->SelectedPage();
            Click(d, "cancel");
        }));
        QCOMPARE(selected, int(COptionFrameDlg::kUpdatePage));
    }

    // The path must be the file that StartOpen wrote to the profile, and the new database must be
    // reported as not synced.
    void databasePageShowsPathAndSyncState() {
        QString path, state;
        QVERIFY(RunDialog([&](COptionFrameDlg* d) {
            path = Child<QLineEdit>(d, "databasePath")->text();
            state = Child<QLabel>(d, "syncState")->text();
            Click(d, "cancel");
        }));
        QCOMPARE(path, QString::fromStdString(m_home->File("options.velkin")));
        QCOMPARE(state, QStringLiteral("The database has not synced."));
    }

    void databasePasswordIsChangedFromThePage() {
        const std::string path = m_home->File("options.velkin");
        QVERIFY(!Store().NeedsPassword(path));
        bool asked = false;
        // Armed before the options dialog opens. The handler waits for its own dialog type, so the
        // options dialog passes it by, and it runs when the button further down opens the password
        // dialog.
        WhenModalOf<CDataPwdModify>([&](CDataPwdModify* dialog) {
            asked = dialog->use() == CDataPwdModify::Use::ChangeDatabasePassword;
            dialog->newEdit()->setText(QStringLiteral("n3w pass"));
            dialog->confirmEdit()->setText(QStringLiteral("n3w pass"));
            dialog->okButton()->click();
        });
        QVERIFY(RunDialog([&](COptionFrameDlg* d) {
            Child<QPushButton>(d, "modifyPassword")->click(); // returns when the password dialog closes
            // The options are cancelled on purpose: the password was changed when its own dialog
            // closed and does not depend on OK here.
            Click(d, "cancel");
        }));
        QVERIFY(asked);
        QCOMPARE(m_messages, QStringList{QString::fromStdString(LangMessageText(11))});
        QVERIFY2(Store().NeedsPassword(path), "the file is keyed with the new password");
        QVERIFY(Store().VerifyPassword("n3w pass"));
    }

    // The handler does not close the dialog itself. RunDialog returns only because the posted lock
    // cancels the dialog, so the test covers that too.
    void oneDialogAndNeverWhileLocked() {
        int nested = 0;
        QVERIFY(RunDialog([&](COptionFrameDlg* d) {
            m_work->OnCommand(ID_SETTINGS); // the second is ignored while this one is open
            const QWidgetList windows = QApplication::topLevelWidgets();
            // Counts the visible options dialogs among the top-level windows; a second one opened
            // by the nested command would make it 2.
            nested = static_cast<int>(std::count_if(windows.begin(), windows.end(), [](QWidget* w) {
                return qobject_cast<COptionFrameDlg*>(w) && w->isVisible();
            }));
            // The lock cancels the open dialog.
            m_work->Post(WM_VK_PANEL, kPanelLock);
            Q_UNUSED(d);
        }));
        QCOMPARE(nested, 1);
        QVERIFY(m_work->Locked());
        // From here on a modal window counts as a failure, until the pending answers are cancelled
        // at the end of the test.
        testing::RefuseModal("no options dialog while locked");
        m_work->OnCommand(ID_SETTINGS);
        QVERIFY(testing::HandlePostedEvents());
        QVERIFY(!QApplication::activeModalWidget());
        testing::CancelPendingAnswers();
    }
};

// Supplies main with the application object and runs the private slots. The .moc file is included
// after it because the Q_OBJECT class is declared in a .cpp, where its generated code has to be
// compiled in.
QTEST_MAIN(OptionsTest)
#include "OptionsTest.moc"
