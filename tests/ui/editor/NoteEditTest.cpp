// The note editor in the data panel beside the real item tree, over a real item store (a
// database file with the page codec in a temporary folder), on the offscreen platform.

#include "capture/BrowserKind.h"
#include "capture/BrowserRegistry.h"
#include "config/AppSettings.h"
#include "config/BrowserLists.h"
#include "config/LangText.h"
#include "config/Profile.h"
#include "store/ItemStore.h"
#include "tests/support/ModalDriver.h"
#include "tests/support/RefusingDisk.h"
#include "tests/support/TempDir.h"
#include "tests/support/Version5Writer.h"
#include "ui/dialogs/CDataPwdModify.h"
#include "ui/editor/CDataPwdInput.h"
#include "ui/editor/CHyperLink.h"
#include "ui/editor/CNoteEditCtrl.h"
#include "ui/editor/CNoteEditDlg.h"
#include "ui/panel/CVkDataPanel.h"
#include "ui/tree/CVkTree.h"
#include "ui/tree/TreeCommands.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolBar>
#include <QToolButton>
#include <QtTest>

#include <filesystem>
#include <memory>

namespace velkin::testing {

// The panel's part of the host: the selection goes to the data panel, as CVelkinDlg does.
struct PanelHostPart : ItemTreeHost {
    // Not owned. It is null until init() has made the panel, and cleanup() sets it back to null
    // once the window, the panel's parent, has been destroyed.
    CVkDataPanel* data = nullptr;
    void OnItemSelected(const TreeItemInfo* item) override {
        if (data)
            data->ShowItem(item);
    }
    // A title changed in the tree reaches the editor by this path; the tree itself knows nothing
    // of the panel.
    void OnTitleEdited(const std::string& uuid, const std::string& title) override { data->TitleEdited(uuid, title); }
    void RefreshInfoLine() override {}
    void CreateNewItemRequested() override {}
    void ToggleSimpleView() override {}
    void ViewConflict(const std::string&) override {}
    void SolveConflict(const std::string&) override {}
    void RefreshPanel() override {}
};

// Stands in for the desktop's browser. QDesktopServices calls a handler by slot name on a QObject,
// so this needs Q_OBJECT, and the slot's name must match the string given to setUrlHandler.
class OpenedUrls : public QObject {
    Q_OBJECT
public:
    // In the order the links were opened, one entry for each call, so a link opened twice shows up
    // twice.
    QStringList urls;
public slots:
    void open(const QUrl& url) { urls << url.toString(); }
};

// Every text a widget under `root` holds or held: its text, and each step back through its undo
// history (the history is used up by the search).
QStringList TextsAndHistory(QWidget* root) {
    // The search covers all descendants of `root`, hidden ones included, but not `root` itself.
    // Boxes with an undo history are left showing their oldest text, so a caller must read what it
    // wants from them first.
    QStringList texts;
    for (QWidget* w : root->findChildren<QWidget*>()) {
        if (auto* line = qobject_cast<QLineEdit*>(w)) {
            texts << line->text();
            // Clearing a line with an ordinary edit would leave the old text one undo away;
            // stepping back until nothing is left brings such text to light.
            while (line->isUndoAvailable()) {
                line->undo();
                texts << line->text();
            }
        } else if (auto* note = qobject_cast<QPlainTextEdit*>(w)) {
            texts << note->toPlainText();
            while (note->document()->isUndoAvailable()) {
                note->document()->undo();
                texts << note->toPlainText();
            }
        } else if (auto* label = qobject_cast<QLabel*>(w)) {
            texts << label->text();
        } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
            // Every entry counts, not only the one chosen.
            for (int i = 0; i < combo->count(); ++i)
                texts << combo->itemText(i);
        }
    }
    return texts;
}

// Qt Test runs each private slot as a test, once for each row of the matching `_data` slot, with
// init() before and cleanup() after every run. So each row gets a new folder, store, window, panel
// and tree. The tests type and click in the real widgets and then read the result back from the
// store, mostly by way of the helpers above the slots.
class NoteEditTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TempDir> home;
    // The tree and the panel are both built on a reference to this store, and its database file
    // lies in `home`. It therefore has to outlive the first two and go before the folder.
    std::unique_ptr<ItemStore> store;
    PanelHostPart host;
    std::unique_ptr<QWidget> window;
    // Owned by `window` as its Qt parent, so it must not be deleted here; the pointer is good only
    // from init() until cleanup() resets the window.
    CVkDataPanel* data = nullptr;
    std::unique_ptr<CVkTree> tree;

    CNoteEditDlg& Editor() { return *data->Editor(); }

    // The 0 takes the place of the browser code that browserBoxKnowsABrowserFirstSeenInThisRun
    // passes. The item goes into the store only: call Fill() before looking for it in the tree.
    std::string NewLink(const std::string& title, const std::string& url) {
        return store->AddLinkItem(title, url, 0).uuid;
    }
    // Reads the tree view from the store and rebuilds the tree from it. A failing QVERIFY in a
    // helper like this one returns from the helper alone: the failure is recorded, but the calling
    // test runs on.
    void Fill() {
        const auto block = store->FillView(kViewItems, DataView::Tree);
        QVERIFY(block);
        tree->Fill(*block, "", false);
    }
    // A click on the item's label, as the user selects it (the focus goes to the tree).
    void Select(const std::string& uuid) {
        // The node is found in the tree's model, so the item must have been there at the last
        // Fill() or been added to the tree since.
        const QModelIndex node = tree->Model()->Find(uuid);
        QVERIFY(node.isValid());
        // The click goes to a point in the viewport, so the label has to be scrolled into view
        // before its rectangle is taken.
        tree->scrollTo(node);
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->LabelRect(node).center());
        // Holds only if the editor lets go of the item it had. While a refused save makes it keep
        // that item this check would fail, which is why aRefusedSaveKeepsTheTyping clicks the node
        // by itself.
        QCOMPARE(Editor().ShownItem().uuid, uuid);
    }
    // Needs a locked item on show, as the password entry is visible only then. It does not check
    // whether the item opened, so tests can pass a wrong password too and look at the outcome
    // themselves.
    void Unlock(const std::string& password, bool remove = false) {
        CDataPwdInput* entry = Editor().PasswordEntry();
        QVERIFY(entry->isVisible());
        // Set both ways on each call, so a tick left from an earlier opening cannot remove a
        // password by accident.
        entry->RemoveBox()->setChecked(remove);
        // The keys add to what the box holds. A second try works only because the entry is emptied
        // after a wrong password.
        QTest::keyClicks(entry->PasswordBox(), QString::fromStdString(password));
        QTest::mouseClick(entry->OpenButton(), Qt::LeftButton);
    }
    // A protected item with a note, login and password that must never be left in a widget.
    std::string ProtectedItem() {
        // The contents are written while the item still has no password, so UpdateItem needs none;
        // the password \"item-pw\" and the tip \"the usual\" come after. Title and address are not
        // among the Secrets(), since a locked item may show them.
        const std::string uuid = NewLink("vault", "https://vault.example.org/");
        ItemChange change;
        change.uuid = uuid;
        change.text(ItemChange::Doc) = "secret-note-9f3";
        change.text(ItemChange::Login) = "secret-login-9f3";
        change.text(ItemChange::Password) = "secret-pass-9f3";
        // QVERIFY cannot return a value: the failure is recorded all the same.
        QTest::qVerify(store->UpdateItem(change), "UpdateItem", "", __FILE__, __LINE__);
        QTest::qVerify(store->SetItemPassword(uuid, "", "item-pw", "the usual"), "SetItemPassword", "", __FILE__,
                       __LINE__);
        return uuid;
    }
    // The item's password is on the list as well: it is typed into the password entry and must not
    // stay there either.
    static QStringList Secrets() { return {"secret-note-9f3", "secret-login-9f3", "secret-pass-9f3", "item-pw"}; }
    // Searches the whole window, not just the editor. A secret counts when it is part of a longer
    // text, so \"xsecret-note-9f3\" is a leak too, and it is listed once for each text that holds
    // it. The search uses up the undo histories, so it belongs after the typing it is meant to
    // judge.
    QStringList Leaked() {
        QStringList leaked;
        const QStringList texts = TextsAndHistory(window.get());
        for (const QString& secret : Secrets())
            for (const QString& text : texts)
                if (text.contains(secret))
                    leaked << secret;
        return leaked;
    }

private slots:
    void init() {
        home = std::make_unique<TempDir>();
        // Done before any setting is read or written, so the run neither sees nor changes the
        // user's own configuration. Each variable gets its own path in the temporary folder, named
        // after it.
        for (const char* v : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
            qputenv(v, QByteArray::fromStdString(home->File(v)));
        ResetSettings();
        // The language file has to be set before InitLanguage() reads the setting. Tests compare
        // English text, such as \"Password tip : the usual\", and so depend on this choice.
        WriteProfileString(profile::kConfig, profile::kUiText, VELKIN_LANG_DIR "/english.ini");
        InitLanguage();
        store = std::make_unique<ItemStore>();
        // The key material must be in place when the database is created on the next line.
        store->SetKeyMaterial(TestKeyMaterial());
        QVERIFY(store->CreateDatabase(home->File("items.velkin"), "", ""));
        window = std::make_unique<QWidget>();
        data = new CVkDataPanel(*store, window.get());
        data->resize(900, 600);
        host.data = data;
        tree = std::make_unique<CVkTree>(*store, host);
        data->SetTree(tree.get());
        window->resize(900, 600);
        window->show();
        window->activateWindow();
        // Qt moves the keyboard focus only within an active window. Without this wait, setFocus()
        // might send no focus-out event, and the saves that hang on it would not happen.
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
    }
    // The order matters. The editor first lets go of the tree, then the tree goes while its host
    // and store still exist, then the window takes the panel and editor with it. Only then can the
    // store close, and the folder with its database file goes last.
    void cleanup() {
        data->Editor()->SetTree(nullptr);
        tree.reset();
        window.reset();
        host.data = nullptr;
        store.reset();
        home.reset();
    }

    // The editor is made at start; a browser first seen later in the run, registered as a grab
    // from it registers it, is in the box for the link grabbed from it, under its own name.
    void browserBoxKnowsABrowserFirstSeenInThisRun_data() {
        // The name does not simply repeat the file name: \"firefox-esr\" has to come out as
        // \"Firefox\".
        QTest::addColumn<QString>("executable");
        QTest::addColumn<QString>("name");
        QTest::newRow("Chromium") << "/usr/lib/chromium/chromium"
                                  << "Chromium";
        QTest::newRow("Firefox") << "/usr/lib/firefox-esr/firefox-esr"
                                 << "Firefox";
        QTest::newRow("Brave") << "/opt/brave.com/brave/brave"
                               << "Brave";
    }
    void browserBoxKnowsABrowserFirstSeenInThisRun() {
        QFETCH(QString, executable);
        QFETCH(QString, name);
        // The lists are the process's: the next test starts from them as they were.
        struct Restore {
            // The destructor puts the copy back however the test ends, even when a failing QVERIFY
            // returns early.
            BrowserLists before = TheBrowserLists();
            ~Restore() { TheBrowserLists() = before; }
        } restore;
        const std::string path = executable.toStdString();
        // findText() gives -1 for a missing entry. The editor already exists here, so the check
        // proves that the name was not in the box when it was built.
        QVERIFY(Editor().BrowserBox()->findText(name) < 0);
        const BrowserKind code = TheBrowserRegistry().RegisterBrowser(KindFromExecutable(path), path);
        QVERIFY(code != browser_kind::kUnknown);
        // The code from the registry is stored with the item, and the same number must come back
        // as the data of the chosen entry below.
        const std::string grabbed = store->AddLinkItem("grabbed", "https://grabbed.example/", code).uuid;
        Fill();
        Select(grabbed);
        QCOMPARE(Editor().BrowserBox()->currentText(), name);
        QCOMPARE(Editor().BrowserBox()->currentData().toInt(), code);
    }

    void savesEachBoxWhenItLosesTheFocus_data() {
        QTest::addColumn<QString>("box");
        QTest::addColumn<bool>("isProtected");
        // Five boxes, each with a plain and a protected item, make ten rows. The protected ones
        // show that the editor still has the password at hand when it saves.
        for (const char* box : {"title", "note", "link", "login", "password"}) {
            QTest::newRow(box) << box << false;
            QTest::newRow(QByteArray(box) + ", protected") << box << true;
        }
    }
    void savesEachBoxWhenItLosesTheFocus() {
        QFETCH(QString, box);
        QFETCH(bool, isProtected);
        const std::string uuid = isProtected ? ProtectedItem() : NewLink("site", "https://site.example.org/");
        const std::string password = isProtected ? "item-pw" : "";
        Fill();
        Select(uuid);
        if (isProtected)
            Unlock(password);
        QCOMPARE(int(Editor().DisplayMode()), int(CNoteEditDlg::kOpen));
        const std::map<QString, QWidget*> boxes = {{"title", Editor().TitleBox()},
                                                   {"note", Editor().NoteBox()},
                                                   {"link", Editor().LinkBox()},
                                                   {"login", Editor().LoginBox()},
                                                   {"password", Editor().PasswordBox()}};
        QWidget* target = boxes.at(box);
        target->setFocus();
        // The cursor goes to the end so that the typed text is a suffix in every box, whatever
        // stood there: the title \"site\" becomes \"site-typed ünï\".
        QTest::keyClick(target, Qt::Key_End);
        QTest::keyClicks(target, "-typed ");
        // One event carries three characters, two of them outside ASCII. They must survive the way
        // from the widget's QString to the store's UTF-8 string and back.
        QKeyEvent unicode(QEvent::KeyPress, 0, Qt::NoModifier, QStringLiteral("ünï"));
        QApplication::sendEvent(target, &unicode);
        // Moving the focus is all that asks for the save; the test calls no save function. What
        // follows is read from the store, not from the boxes.
        tree->setFocus();
        const auto item = store->LoadItem(uuid, password);
        QVERIFY(item && item->unlocked);
        const std::map<QString, std::string> stored = {{"title", item->title},
                                                       {"note", item->doc},
                                                       {"link", item->url},
                                                       {"login", item->login},
                                                       {"password", item->password}};
        QVERIFY2(QString::fromStdString(stored.at(box)).endsWith("-typed ünï"), stored.at(box).c_str());
        // The tree has to show a new title, and know a new address, without being filled again.
        if (box == "title")
            QCOMPARE(tree->Model()->data(tree->Model()->Find(uuid), Qt::EditRole).toString(),
                     QString::fromStdString(item->title));
        if (box == "link")
            QCOMPARE(QString::fromStdString(tree->SelectedItem()->url), QString::fromStdString(item->url));
    }

    // Typed text survives whatever takes the item away while the box still has the focus.
    void nothingTypedIsLost_data() {
        QTest::addColumn<QString>("event");
        QTest::newRow("another item is selected") << "selection";
        QTest::newRow("the view is filled anew") << "refill";
        QTest::newRow("the program locks") << "lock";
        QTest::newRow("the program exits") << "exit";
        QTest::newRow("the panel hides") << "hide";
    }
    void nothingTypedIsLost() {
        QFETCH(QString, event);
        const std::string uuid = ProtectedItem();
        const std::string other = NewLink("other", "https://other.example.org/");
        Fill();
        Select(uuid);
        Unlock("item-pw");
        // The focus stays in the note box from here on, so the save cannot come from the test
        // moving it away: the event of the row has to cause it.
        Editor().NoteBox()->setFocus();
        QTest::keyClick(Editor().NoteBox(), Qt::Key_End, Qt::ControlModifier);
        QTest::keyClicks(Editor().NoteBox(), " and more");
        if (event == "selection") {
            // A grab selects its new item while the user is still typing.
            TreeItemInfo info;
            info.uuid = other;
            info.title = "other";
            tree->ShowNewItem(info);
            QCOMPARE(Editor().ShownItem().uuid, other);
        } else if (event == "refill") {
            // The panel is told to give up its item before the tree is rebuilt; this is where the
            // pending text has to be written.
            data->ClearItem();
            Fill();
        } else if (event == "lock") {
            // With true the item is also locked again, as before a program lock; the exit row
            // passes false.
            data->SaveEdits(true);
            QCOMPARE(int(Editor().DisplayMode()), int(CNoteEditDlg::kLocked));
        } else if (event == "exit") {
            data->SaveEdits(false);
        } else {
            window->hide();
        }
        // Loaded with the item's own password, so the late save must have written it as a
        // protected item under that password.
        QCOMPARE(QString::fromStdString(store->LoadItem(uuid, "item-pw")->doc), QString("secret-note-9f3 and more"));
    }

    // Once opened and then left, a protected item's contents are in no widget and no undo history.
    void protectedContentsLeaveTheWidgets_data() {
        QTest::addColumn<QString>("event");
        QTest::newRow("another item is selected") << "selection";
        QTest::newRow("the program locks") << "lock";
        QTest::newRow("the view is filled anew") << "refill";
        QTest::newRow("a wrong password after it") << "wrong";
    }
    void protectedContentsLeaveTheWidgets() {
        QFETCH(QString, event);
        const std::string uuid = ProtectedItem();
        const std::string other = NewLink("other", "https://other.example.org/");
        Fill();
        Select(uuid);
        QCOMPARE(int(Editor().DisplayMode()), int(CNoteEditDlg::kLocked));
        QCOMPARE(Editor().PasswordEntry()->TipLine()->text(), QString("Password tip : the usual"));
        // Checked before the first opening as well: a locked item must not have its contents
        // waiting in hidden boxes.
        QCOMPARE(Leaked(), QStringList());
        Unlock("item-pw");
        QCOMPARE(Editor().NoteBox()->toPlainText(), QString("secret-note-9f3"));
        QCOMPARE(Editor().LoginBox()->text(), QString("secret-login-9f3"));
        QCOMPARE(Editor().PasswordBox()->text(), QString("secret-pass-9f3"));
        // The cursor is still at the start of the note, so the text becomes \"xsecret-note-9f3\";
        // the check at the end of the test looks for exactly that.
        QTest::keyClicks(Editor().NoteBox(), "x"); // an undo history to clear
        tree->setFocus();
        if (event == "selection") {
            Select(other);
        } else if (event == "lock") {
            data->SaveEdits(true);
        } else if (event == "refill") {
            data->ClearItem();
            Fill();
        } else {
            // Locking comes first because Unlock() needs the password entry on show. The wrong
            // password is then tried on an item that had been open a moment before.
            data->SaveEdits(true);
            Unlock("not-it");
            QVERIFY(Editor().PasswordEntry()->Shaking());
        }
        QCOMPARE(Leaked(), QStringList());
        // Only these two rows still show the protected item; the others have moved to another item
        // or to none.
        if (event == "lock" || event == "wrong") {
            QCOMPARE(int(Editor().DisplayMode()), int(CNoteEditDlg::kLocked));
            // The password in use went with it: the item must be opened again.
            Unlock("item-pw");
            // The leading x proves that the edit was stored before the boxes were emptied.
            QCOMPARE(Editor().NoteBox()->toPlainText(), QString("xsecret-note-9f3"));
        }
    }

    // A save the store refuses keeps the typing: the boxes stay modified, the notice under the
    // note says why, and the editor keeps the item whatever is selected meanwhile. Once the disk
    // takes writes again, the next focus change writes it all, the notice goes, and the editor
    // shows the item that was selected.
    void aRefusedSaveKeepsTheTyping_data() {
        QTest::addColumn<bool>("fullDisk");
        QTest::addColumn<QString>("reason");
        // The reason is looked for as part of the notice, so the words around it may change, but
        // the database's own message has to be in it.
        QTest::newRow("the database made read-only") << false << "attempt to write a readonly database";
        QTest::newRow("no room left on the disk") << true << "database or disk is full";
    }
    void aRefusedSaveKeepsTheTyping() {
        QFETCH(bool, fullDisk);
        QFETCH(QString, reason);
        std::unique_ptr<SmallDisk> disk;
        if (fullDisk) {
            const std::string folder = home->File("disk");
            std::filesystem::create_directory(folder);
            disk = std::make_unique<SmallDisk>(folder, 1 << 20);
            if (!disk->failure().empty())
                QSKIP(qPrintable("no disk to fill: " + QString::fromStdString(disk->failure())));
            // The same store moves to a database on the small disk. This has to come before the
            // items are added, as they must live where the writes will fail.
            QVERIFY(store->CreateDatabase(disk->File("items.velkin"), "", ""));
        }
        const std::string uuid = NewLink("site", "https://site.example.org/");
        const std::string other = NewLink("other", "https://other.example.org/");
        Fill();
        Select(uuid);
        // Writing is blocked only now, because adding the items above needs a store that still
        // takes writes.
        std::unique_ptr<ReadOnlyFile> readOnly;
        if (fullDisk) {
            QVERIFY(disk->Fill());
        } else {
            readOnly = std::make_unique<ReadOnlyFile>(store->Path());
            if (!readOnly->failure().empty())
                QSKIP(qPrintable("the database cannot be made read-only here: " +
                                 QString::fromStdString(readOnly->failure())));
        }

        // Two boxes are edited, so the test also shows that one refused save does not cost the
        // text of the other.
        Editor().NoteBox()->setFocus();
        QTest::keyClicks(Editor().NoteBox(), "typed note");
        Editor().TitleBox()->setFocus();
        QTest::keyClick(Editor().TitleBox(), Qt::Key_End);
        QTest::keyClicks(Editor().TitleBox(), " typed title");
        tree->setFocus();
        QVERIFY(Editor().NoteBox()->document()->isModified());
        QVERIFY(Editor().TitleBox()->isModified());
        QVERIFY(Editor().SaveNotice()->isVisible());
        QVERIFY2(Editor().SaveNotice()->text().contains(reason), qPrintable(Editor().SaveNotice()->text()));
        const QModelIndex otherNode = tree->Model()->Find(other);
        // The tree and the editor part ways here: the tree marks the new item while the editor
        // stays with the unsaved one. Letting the editor follow would throw the typing away.
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->LabelRect(otherNode).center());
        QCOMPARE(tree->SelectedItem()->uuid, other);
        QCOMPARE(Editor().ShownItem().uuid, uuid);
        QCOMPARE(Editor().NoteBox()->toPlainText(), QString("typed note"));
        QCOMPARE(Editor().TitleBox()->text(), QString("site typed title"));
        QCOMPARE(QString::fromStdString(store->LoadItem(uuid, "")->doc), QString());
        // Before a lock or the exit the save is tried once more, and what it did not write stays.
        QVERIFY(!data->SaveEdits(true));
        QVERIFY(!data->SaveEdits(false));
        // Even SaveEdits(true), which locks and empties the editor in other tests, must leave the
        // boxes alone when it could not write.
        QCOMPARE(Editor().NoteBox()->toPlainText(), QString("typed note"));
        QVERIFY(Editor().NoteBox()->document()->isModified());

        if (readOnly)
            readOnly->Undo();
        else
            disk->Free();
        // The login box was never edited. Moving the focus there shows that any focus change tries
        // all pending boxes again, not just the one being left.
        Editor().LoginBox()->setFocus();
        QVERIFY(!Editor().NoteBox()->document()->isModified());
        QVERIFY(!Editor().TitleBox()->isModified());
        QVERIFY(Editor().SaveNotice()->isHidden());
        const auto item = store->LoadItem(uuid, "");
        QCOMPARE(QString::fromStdString(item->doc), QString("typed note"));
        QCOMPARE(QString::fromStdString(item->title), QString("site typed title"));
        QCOMPARE(tree->Model()->data(tree->Model()->Find(uuid), Qt::EditRole).toString(), QString("site typed title"));
        // Polled, as the editor need not change to the waiting item within the focus change
        // itself.
        QVERIFY(WaitUntil([&] { return Editor().ShownItem().uuid == other; }));
        QVERIFY(Editor().SaveNotice()->isHidden());
    }

    void wrongPasswordShakesAndKeepsTheItemLocked() {
        const std::string uuid = ProtectedItem();
        Fill();
        Select(uuid);
        // The second round shows that the entry is ready for use again after a failure: emptied,
        // and able to shake once more.
        for (int attempt = 0; attempt < 2; ++attempt) {
            Unlock("wrong");
            QCOMPARE(int(Editor().DisplayMode()), int(CNoteEditDlg::kLocked));
            QCOMPARE(Editor().PasswordEntry()->PasswordBox()->text(), QString());
            QVERIFY(Editor().PasswordEntry()->Shaking());
            QVERIFY(WaitUntil([&] { return !Editor().PasswordEntry()->Shaking(); }));
            // The shake has to run through all its steps, not merely stop.
            QCOMPARE(Editor().PasswordEntry()->ShakeStep(), CDataPwdInput::kShakeSteps);
            QVERIFY(Editor().NoteBox()->isHidden());
        }
        QCOMPARE(Leaked(), QStringList());
        // An item with a password has a checksum, and removingThePasswordWhenOpening finds it
        // empty once the password is gone. Failed tries must therefore leave the protection in
        // place.
        QVERIFY(!store->LoadItem(uuid, "")->checksum.view().empty());
    }

    void removingThePasswordWhenOpening() {
        const std::string uuid = ProtectedItem();
        Fill();
        Select(uuid);
        Unlock("item-pw", true);
        QCOMPARE(int(Editor().DisplayMode()), int(CNoteEditDlg::kOpen));
        // Loading with an empty password and still finding the item unlocked proves that the
        // removal reached the store, not just the editor.
        const auto item = store->LoadItem(uuid, "");
        QVERIFY(item->unlocked && item->checksum.view().empty());
        QCOMPARE(QString::fromStdString(item->doc), QString("secret-note-9f3"));
        QVERIFY(!tree->SelectedItem()->isProtected);
        // Written from now on without a password.
        Editor().LoginBox()->setFocus();
        // setText() leaves the cursor of a line edit at the end, so the \"!\" lands after the
        // login without an End key.
        QTest::keyClicks(Editor().LoginBox(), "!");
        tree->setFocus();
        QCOMPARE(QString::fromStdString(store->LoadItem(uuid, "")->login), QString("secret-login-9f3!"));
    }

    // The open item's password changed from the editor's toolbar: the editor forgets the old
    // one and shows the item locked, and what is typed after opening it again is written.
    void aNewItemPasswordLocksTheOpenItem() {
        const std::string uuid = ProtectedItem();
        Fill();
        Select(uuid);
        Unlock("item-pw");
        Editor().NoteBox()->setFocus();
        QTest::keyClick(Editor().NoteBox(), Qt::Key_End, Qt::ControlModifier);
        QTest::keyClicks(Editor().NoteBox(), " before");
        // The action is found by its menu text from the language file, so the lookup follows the
        // wording that is loaded.
        QAction* change = nullptr;
        for (QAction* action : Editor().ItemToolbar()->actions())
            if (action->text() == QString::fromStdString(LoadLangText(15, lang::kMenu)))
                change = action;
        QVERIFY(change);
        // Set up before the trigger, because a modal dialog can hold up trigger() until it is
        // closed; by then it would be too late to fill it in.
        WhenModalOf<CDataPwdModify>([](CDataPwdModify* d) {
            QTest::keyClicks(d->oldEdit(), "item-pw");
            QTest::keyClicks(d->newEdit(), "new-pw");
            QTest::keyClicks(d->confirmEdit(), "new-pw");
            QTest::mouseClick(d->okButton(), Qt::LeftButton);
        });
        // The note box still has the focus and \" before\" is not saved yet. The change of
        // password must write it first, or the text would be lost when the item locks.
        change->trigger();
        QVERIFY(WaitUntil([] { return CDataPwdModify::Current() == nullptr; }));
        // The dialog took the activation. The main window needs it back before the focus can drive
        // saves again.
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        QCOMPARE(int(Editor().DisplayMode()), int(CNoteEditDlg::kLocked));
        QCOMPARE(QString::fromStdString(store->LoadItem(uuid, "new-pw")->doc), QString("secret-note-9f3 before"));
        Unlock("new-pw");
        QCOMPARE(int(Editor().DisplayMode()), int(CNoteEditDlg::kOpen));
        Editor().LoginBox()->setFocus();
        QTest::keyClicks(Editor().LoginBox(), "!");
        tree->setFocus();
        // Reading with the new password shows that the editor saved with the one it was just
        // opened with.
        QCOMPARE(QString::fromStdString(store->LoadItem(uuid, "new-pw")->login), QString("secret-login-9f3!"));
    }

    void anItemInTheTrashIsReadOnly() {
        const std::string uuid = NewLink("gone", "https://gone.example.org/");
        Fill();
        Select(uuid);
        tree->RunItemCommand(command::kTrashOrDelete);
        // The item is still in the tree after the command, now in the trash, and is selected anew
        // to see how the editor shows it.
        Select(uuid);
        QCOMPARE(int(Editor().DisplayMode()), int(CNoteEditDlg::kTrashed));
        QVERIFY(!Editor().TitleBox()->isEnabled());
        QCOMPARE(Editor().TitleBox()->text(), QString("gone"));
        QVERIFY(Editor().TrashToolbar()->isVisible() && Editor().RestoreHint()->isVisible());
        // The casts give the list one common type; without them the loop's element type could not
        // be deduced.
        for (QWidget* hidden : {static_cast<QWidget*>(Editor().NoteBox()), static_cast<QWidget*>(Editor().LinkBox()),
                                static_cast<QWidget*>(Editor().ItemToolbar())})
            QVERIFY(hidden->isHidden());
    }

    void linksInTheNote_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("links");
        // A dot between letters is not enough, nor is a scheme with nothing after it.
        QTest::newRow("none") << "plain words, a.b and http:" << QStringList{};
        QTest::newRow("a sentence ends after it")
            << "see https://a.example.org/x." << QStringList{"https://a.example.org/x"};
        QTest::newRow("in brackets") << "(www.example.org)" << QStringList{"www.example.org"};
        QTest::newRow("quoted, then mail") << "\"ftp://f.example.org\" mailto:me@example.org"
                                           << QStringList{"ftp://f.example.org", "mailto:me@example.org"};
        QTest::newRow("inside a word is none") << "xhttp://a.example.org" << QStringList{};
        QTest::newRow("upper case, query")
            << "HTTP://A.example.org/?q=1&r=2;" << QStringList{"HTTP://A.example.org/?q=1&r=2"};
    }
    void linksInTheNote() {
        QFETCH(QString, text);
        QFETCH(QStringList, links);
        QStringList found;
        for (const LinkSpan& span : FindLinks(text))
            found << text.mid(span.start, span.length);
        QCOMPARE(found, links);
    }

    void clickingALinkOpensIt() {
        OpenedUrls opened;
        // Sends https links to `opened` instead of a browser. The handler is global to the process
        // and must be unset before `opened` goes out of scope.
        QDesktopServices::setUrlHandler("https", &opened, "open");
        const std::string uuid =
            store->CreateItem("note", "first line\nread https://docs.example.org/page now").value();
        Fill();
        Select(uuid);
        CNoteEditCtrl* note = Editor().NoteBox();
        QTextCursor at(note->document());
        const int link = static_cast<int>(note->toPlainText().indexOf("docs"));
        at.setPosition(link);
        // The cursor's rectangle marks the boundary before the \"d\"; two pixels to the right put
        // the click on the letter itself.
        QTest::mouseClick(note->viewport(), Qt::LeftButton, {}, note->cursorRect(at).center() + QPoint(2, 0));
        // A second click, on the plain word at the start, must open nothing, so the list below
        // still has one entry.
        QTest::mouseClick(note->viewport(), Qt::LeftButton, {},
                          note->cursorRect(QTextCursor(note->document())).center());
        QDesktopServices::unsetUrlHandler("https");
        QCOMPARE(opened.urls, QStringList{"https://docs.example.org/page"});
    }

    void everyControlHasAnAccessibleName() {
        const std::string uuid = ProtectedItem();
        Fill();
        Select(uuid);
        QStringList unnamed;
        // Hidden widgets are found too, so one locked item is enough to check the boxes of the
        // open state as well. The search also returns widgets Qt makes itself, such as the buttons
        // in a toolbar.
        for (QWidget* w : Editor().findChildren<QWidget*>()) {
            const bool control = qobject_cast<QAbstractButton*>(w) || qobject_cast<QLineEdit*>(w) ||
                                 qobject_cast<QPlainTextEdit*>(w) || qobject_cast<QComboBox*>(w) ||
                                 qobject_cast<QToolBar*>(w);
            if (!control)
                continue;
            QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
            // Names are collected rather than checked one by one, so a failure lists every control
            // that lacks one.
            if (!a || a->text(QAccessible::Name).isEmpty())
                unnamed << QString::fromLatin1(w->metaObject()->className()) + " " + w->objectName();
        }
        QCOMPARE(unnamed, QStringList());
    }
};

} // namespace velkin::testing

// Makes the QApplication and runs the slots. The moc file is included because the Q_OBJECT classes
// are defined in this source file and not in a header.
QTEST_MAIN(velkin::testing::NoteEditTest)
#include "NoteEditTest.moc"
