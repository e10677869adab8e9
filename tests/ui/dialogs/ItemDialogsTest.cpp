// The item password, database password, tags and properties dialogs, opened as a user opens
// them (the tree's context menu) over a real item store, typed into and confirmed with OK;
// what they did is read back from the store and the database file.

#include "config/LangMessage.h"
#include "tests/support/Slurp.h"
#include "tests/ui/tree/TreeFixture.h"
#include "tests/ui/tree/TreeTests.h"
#include "ui/DesktopUi.h"
#include "ui/dialogs/CDataPwdModify.h"
#include "ui/dialogs/CPropDlg.h"
#include "ui/dialogs/CTagAddDlg.h"
#include "ui/tree/TreeCommands.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>

namespace velkin::testing {

// Each test prepares the store, registers a handler with WhenModalOf and then opens the dialog
// from the tree's menu or through DesktopUi. The handler has to be registered first, because it
// works the dialog while that is up and modal. It copies what it sees into locals of the test,
// which are compared once the dialog has gone, together with the store's contents and the recorded
// messages. The locals are captured by reference, so a test must not return before its dialog has
// closed.
class ItemDialogsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TreeFixture> f;
    // Ids of the two items that init creates; the tests use them to read the items back from the
    // store.
    std::string note, other;
    QStringList messages; // the MESSAGE boxes shown, by their texts

    // Expected texts are looked up by number in the language table, so the comparisons do not
    // depend on the wording.
    static QString Message(int number) { return QString::fromStdString(LangMessageText(number)); }
    static QString Panel(int number) { return QString::fromStdString(LoadLangText(number, lang::kPanel)); }
    // Inserts at the cursor and does not clear the field first, so text already in it would
    // remain.
    static void Type(QLineEdit* edit, const QString& text) {
        edit->setFocus();
        QTest::keyClicks(edit, text);
    }
    static QStringList Rows(QListWidget* list) {
        QStringList rows;
        for (int i = 0; i < list->count(); ++i)
            rows << list->item(i)->text();
        return rows;
    }
    // Mouse events go to the viewport because visualItemRect gives viewport coordinates and the
    // list handles its item clicks there. A plain click comes first, as in a real double click.
    static void DoubleClick(QListWidget* list, const QString& text) {
        const QList<QListWidgetItem*> found = list->findItems(text, Qt::MatchExactly);
        QVERIFY(!found.isEmpty());
        const QPoint at = list->visualItemRect(found.first()).center();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
    }
    // Requires both the unlocked mark and the exact text, so an item that loads but stays locked
    // does not count as open.
    bool Opens(const std::string& password) {
        const auto item = f->store.LoadItem(note, password);
        return item && item->unlocked == 1 && item->doc == "the note";
    }
    // A stored checksum is the sign of protection. An item that cannot be loaded counts as
    // unprotected here.
    bool Protected() {
        const auto item = f->Item(note);
        return item && !item->checksum.empty();
    }
    // The raw database file, for comparing its contents before and after an operation that must
    // not change it.
    std::string FileBytes() {
        return Slurp(f->home.File("items.velkin"));
    }

private slots:
    // The message list is emptied last, so a message raised during the setup is not counted
    // against the test.
    void init() {
        f = std::make_unique<TreeFixture>();
        SetLangMessagePresenter([this](void*, const std::string& text) { messages << QString::fromStdString(text); });
        note = f->store.CreateItem("Note", "the note").value_or("");
        other = f->NewItem("Other");
        f->SaveRows({{note, "", ""}, {other, "", note}});
        messages.clear();
    }
    // The presenter captures this and is removed first, so nothing the fixture does while closing
    // can reach it.
    void cleanup() {
        SetLangMessagePresenter(nullptr);
        f.reset();
    }

    // Each row gives the password before, what is typed into the three fields, and the password
    // that must work afterwards. Where a message is expected, "after" equals "before", since a
    // refused dialog must leave the item as it was.
    void itemPasswordSetChangedAndRemoved_data() {
        QTest::addColumn<QString>("before"); // the item's password before, empty for none
        QTest::addColumn<QString>("old");
        QTest::addColumn<QString>("fresh");
        QTest::addColumn<QString>("confirm");
        QTest::addColumn<int>("message"); // 0: none, the dialog closes
        QTest::addColumn<QString>("after");
        QTest::newRow("set") << ""
                             << ""
                             << "pw1"
                             << "pw1" << 0 << "pw1";
        // The two new entries differ, which gives message 3, and the item stays unprotected.
        QTest::newRow("confirmation differs") << ""
                                              << ""
                                              << "pw1"
                                              << "pw2" << 3 << "";
        QTest::newRow("change") << "pw1"
                                << "pw1"
                                << "pw2"
                                << "pw2" << 0 << "pw2";
        QTest::newRow("change, wrong old") << "pw1"
                                           << "pw9"
                                           << "pw2"
                                           << "pw2" << 5 << "pw1";
        // An empty old password on a protected item is refused with the same message as a wrong
        // one.
        QTest::newRow("change, no old") << "pw1"
                                        << ""
                                        << "pw2"
                                        << "pw2" << 5 << "pw1";
        // The old password is right, but the new one is identical; this too gives message 5 and
        // empties the old field.
        QTest::newRow("same as old") << "pw1"
                                     << "pw1"
                                     << "pw1"
                                     << "pw1" << 5 << "pw1";
        // An empty new password with an empty confirmation removes the protection, provided the
        // old one is right.
        QTest::newRow("remove") << "pw1"
                                << "pw1"
                                << ""
                                << "" << 0 << "";
        // Differs from "pw1" only in case, so the comparison has to be case-sensitive.
        QTest::newRow("remove, wrong old") << "pw1"
                                           << "PW1"
                                           << ""
                                           << "" << 5 << "pw1";
    }
    void itemPasswordSetChangedAndRemoved() {
        QFETCH(QString, before);
        QFETCH(QString, old);
        QFETCH(QString, fresh);
        QFETCH(QString, confirm);
        QFETCH(int, message);
        QFETCH(QString, after);
        // The earlier password is set directly in the store before Fill, so that the tree already
        // shows the item as protected when the menu is opened.
        if (!before.isEmpty())
            QVERIFY(f->store.SetItemPassword(note, "", before.toStdString(), "a hint"));
        f->Fill();
        f->ClickLabel("Note");
        // Clicking the label selects the item and is reported to the host; clearing the list
        // leaves only what the dialog causes.
        f->host.selected.clear();

        bool stayed = false;
        // Starts with a text that no row expects, so a handler that never ran cannot pass for an
        // emptied field.
        QString oldLeft = "unset";
        WhenModalOf<CDataPwdModify>([&](CDataPwdModify* d) {
            Type(d->newEdit(), fresh);
            Type(d->confirmEdit(), confirm);
            // The old field is visible only when there is a password to replace; in the other rows
            // there is nothing to type into.
            if (d->oldEdit()->isVisible())
                Type(d->oldEdit(), old);
            QTest::mouseClick(d->okButton(), Qt::LeftButton);
            // Read straight after the click: a dialog still visible has refused the input, while
            // an accepted one is hidden by now.
            stayed = d->isVisible();
            oldLeft = d->oldEdit()->text();
            // A refused dialog stays modal until it is closed, and the wait below would then never
            // see Current() become null.
            if (stayed)
                d->reject();
        });
        // The menu entry has a different label for an unprotected and a protected item, so
        // choosing it also checks the label.
        f->ChooseFromMenu("Note", {before.isEmpty() ? "Create password" : "Modify password"});
        QVERIFY(WaitUntil([] { return CDataPwdModify::Current() == nullptr; }));

        QCOMPARE(messages, message ? QStringList{Message(message)} : QStringList{});
        QCOMPARE(stayed, message != 0);
        if (message == 5)
            QCOMPARE(oldLeft, QString()); // a refused old password is emptied for the next try
        QVERIFY(Opens(after.toStdString()));
        if (after != before && !after.isEmpty()) // an unprotected item opens with any password
            QVERIFY(!Opens(before.toStdString()));
        QCOMPARE(Protected(), !after.isEmpty());
        // The node's picture follows, and the editor is shown the item anew after a change (the
        // selection reported gone, then back).
        QCOMPARE(f->Model().Node(f->Node("Note")).isProtected != 0, !after.isEmpty());
        // After a change the host must see an empty id and then the note's id. After a refusal it
        // must see nothing, since the item did not change.
        QCOMPARE(f->host.selected, message ? std::vector<std::string>{} : (std::vector<std::string>{"", note}));
    }

    void oldPasswordAndTipOnlyForAProtectedItem_data() {
        QTest::addColumn<bool>("isProtected");
        QTest::newRow("unprotected") << false;
        QTest::newRow("protected") << true;
    }
    void oldPasswordAndTipOnlyForAProtectedItem() {
        QFETCH(bool, isProtected);
        if (isProtected)
            QVERIFY(f->store.SetItemPassword(note, "", "pw", "a hint"));
        f->Fill();
        // Both flags start as the opposite of what is expected, so the test fails if the handler
        // never runs.
        bool oldShown = !isProtected, tipShown = false;
        QString tip, line;
        WhenModalOf<CDataPwdModify>([&](CDataPwdModify* d) {
            oldShown = d->oldEdit()->isVisible();
            tipShown = d->tipEdit()->isVisible();
            tip = d->tipEdit()->text();
            line = d->noteLine()->text();
            d->reject();
        });
        f->ChooseFromMenu("Note", {isProtected ? "Modify password" : "Create password"});
        QVERIFY(WaitUntil([] { return CDataPwdModify::Current() == nullptr; }));
        QCOMPARE(oldShown, isProtected);
        // Unlike the old password, the tip field is shown in both cases; for an unprotected item
        // it is just empty.
        QVERIFY(tipShown);
        QCOMPARE(tip, isProtected ? QStringLiteral("a hint") : QString());
        QCOMPARE(line, Panel(isProtected ? 20 : 19));
    }

    void theTipIsStoredWithThePassword() {
        f->Fill();
        WhenModalOf<CDataPwdModify>([&](CDataPwdModify* d) {
            Type(d->newEdit(), "pw");
            Type(d->confirmEdit(), "pw");
            Type(d->tipEdit(), "my cat");
            QTest::mouseClick(d->okButton(), Qt::LeftButton);
        });
        f->ChooseFromMenu("Note", {"Create password"});
        QVERIFY(WaitUntil([] { return CDataPwdModify::Current() == nullptr; }));
        QCOMPARE(f->Item(note)->pwdTip, std::string("my cat"));
    }

    void oneDialogAtATime() {
        f->Fill();
        f->ClickLabel("Note");
        int dialogs = 0;
        bool firstStillCurrent = false;
        // Starts with a value, so the check for an empty optional below passes only if the second
        // request really returned one.
        std::optional<std::string> secondCreate = "unset";
        WhenModalOf<CDataPwdModify>([&](CDataPwdModify* d) {
            // The editor's button and a new database ask while this one is open.
            f->tree->RunItemCommand(command::kItemPassword);
            DesktopUi ui;
            // This runs inside the first dialog's handler. The request has to return at once
            // without a password; a second modal dialog would hold up the handler.
            secondCreate = ui.AskNewDatabasePassword("other.velkin");
            // The dialog being handled is itself a visible top-level widget, so the expected count
            // is one, not zero.
            for (QWidget* w : QApplication::topLevelWidgets())
                dialogs += qobject_cast<CDataPwdModify*>(w) && w->isVisible() ? 1 : 0;
            firstStillCurrent = CDataPwdModify::Current() == d;
            d->reject();
        });
        f->ChooseFromMenu("Note", {"Create password"});
        QVERIFY(WaitUntil([] { return CDataPwdModify::Current() == nullptr; }));
        QCOMPARE(dialogs, 1);
        QVERIFY(firstStillCurrent);
        QVERIFY(!secondCreate);
    }

    // The fixture's database has an empty password, so the old field is shown but left blank, and
    // a blank entry is the correct old password here.
    void databasePasswordChangeReopensWithTheNewPassword() {
        const std::string path = f->home.File("items.velkin");
        WhenModalOf<CDataPwdModify>([&](CDataPwdModify* d) {
            QVERIFY(!d->tipEdit()->isVisible());
            QVERIFY(d->oldEdit()->isVisible());
            Type(d->newEdit(), "db secret");
            Type(d->confirmEdit(), "db secret");
            QTest::mouseClick(d->okButton(), Qt::LeftButton);
        });
        DesktopUi ui;
        QVERIFY(ui.ChangeDatabasePassword(f->store));
        // Success is announced with message 11, whereas a successful change of an item's password
        // shows no message.
        QCOMPARE(messages, QStringList{Message(11)});

        // The former empty password must fail before the new one is tried; otherwise a database
        // left unencrypted could go unnoticed.
        QCOMPARE(f->store.Open(path, ""), int(kOpenFailed));
        QCOMPARE(f->store.Open(path, "db secret"), int(kOpenOk));
        // Only the database password changed: the note still opens without a password of its own,
        // with its text intact.
        QVERIFY(Opens(""));
    }

    void aWrongOldDatabasePasswordChangesNothing_data() {
        QTest::addColumn<QString>("old");
        QTest::addColumn<QString>("fresh");
        QTest::newRow("wrong old") << "guess"
                                   << "new one";
        // The database password is "right", so "guess" is wrong as the old one even though it
        // matches both new fields. Agreement between the fields must not be mistaken for a correct
        // old password.
        QTest::newRow("wrong old, the same as the new") << "guess"
                                                        << "guess";
        QTest::newRow("no old") << ""
                                << "new one";
    }
    void aWrongOldDatabasePasswordChangesNothing() {
        QFETCH(QString, old);
        QFETCH(QString, fresh);
        const std::string path = f->home.File("items.velkin");
        // Gives the database a password that none of the rows type. The file is read after this
        // step, so the snapshot already includes the change.
        QVERIFY(f->store.ChangePassword("", "right"));
        const std::string bytes = FileBytes();
        bool stayed = false;
        WhenModalOf<CDataPwdModify>([&](CDataPwdModify* d) {
            Type(d->newEdit(), fresh);
            Type(d->confirmEdit(), fresh);
            Type(d->oldEdit(), old);
            QTest::mouseClick(d->okButton(), Qt::LeftButton);
            stayed = d->isVisible();
            // Closing the refused dialog lets ChangeDatabasePassword return, and it must then
            // report false.
            d->reject();
        });
        DesktopUi ui;
        QVERIFY(!ui.ChangeDatabasePassword(f->store));
        QVERIFY(stayed);
        QCOMPARE(messages, QStringList{Message(5)});
        // Equal bytes show that the refused attempt left the file's contents unchanged.
        QVERIFY(FileBytes() == bytes);
        // The refused password must not open the file, and the one set before the dialog still
        // must.
        QCOMPARE(f->store.Open(path, fresh.toStdString()), int(kOpenFailed));
        QCOMPARE(f->store.Open(path, "right"), int(kOpenOk));
    }

    void tagsAddedAndRemoved() {
        // The tag on the second item is what fills the dialog's list of other tags.
        QVERIFY(f->store.SetItemTag(other, false, "shared"));
        f->Fill();
        bool emptyAddedNothing = false;
        QStringList afterAdds, othersAfterAdds, afterChanges, othersAfterChanges;
        WhenModalOf<CTagAddDlg>([&](CTagAddDlg* d) {
            // Add is clicked while the field is still empty, which must not create a tag without a
            // name.
            QTest::mouseClick(d->addButton(), Qt::LeftButton);
            emptyAddedNothing = Rows(d->itemTags()).isEmpty();
            Type(d->tagEdit(), "work");
            QTest::mouseClick(d->addButton(), Qt::LeftButton);
            Type(d->tagEdit(), "home");
            // Return in the field adds the tag just as the button does, and must leave the dialog
            // open for the steps that follow.
            QTest::keyClick(d->tagEdit(), Qt::Key_Return);
            afterAdds = Rows(d->itemTags());
            othersAfterAdds = Rows(d->otherTags());
            // A double click moves a tag across. The item's list goes from work, home to home, and
            // then to home, shared. The other list loses "shared" and does not gain "work", which
            // no other item carries.
            DoubleClick(d->itemTags(), "work");
            DoubleClick(d->otherTags(), "shared");
            afterChanges = Rows(d->itemTags());
            othersAfterChanges = Rows(d->otherTags());
            QVERIFY(d->tagEdit()->text().isEmpty());
            QTest::mouseClick(d->okButton(), Qt::LeftButton);
        });
        f->ChooseFromMenu("Note", {"Tags"});
        QVERIFY(WaitUntil([] { return !QApplication::activeModalWidget(); }));
        QVERIFY(emptyAddedNothing);
        QCOMPARE(afterAdds, QStringList({"work", "home"}));
        QCOMPARE(othersAfterAdds, QStringList{"shared"});
        QCOMPARE(afterChanges, QStringList({"home", "shared"}));
        QCOMPARE(othersAfterChanges, QStringList{});
        // In the store every tag is followed by a comma, the last one included.
        QCOMPARE(f->Item(note)->tags, std::string("home,shared,"));
        // Taking over a tag from the other list must not remove it from the item that already had
        // it.
        QCOMPARE(f->Item(other)->tags, std::string("shared,"));
    }

    // The plain size is the length of "the note", 8 characters. The protected item is opened
    // without its password, so its text is not available and the size reads 0.
    void propertiesOfAnItem_data() {
        QTest::addColumn<bool>("isProtected");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("size");
        QTest::newRow("plain") << false << "No"
                               << "8 Bytes";
        QTest::newRow("protected, shown without its password") << true << "Yes"
                                                               << "0 Bytes";
    }
    void propertiesOfAnItem() {
        QFETCH(bool, isProtected);
        QFETCH(QString, password);
        QFETCH(QString, size);
        QVERIFY(f->store.SetItemTag(note, false, "a"));
        QVERIFY(f->store.SetItemTag(note, false, "b"));
        if (isProtected)
            QVERIFY(f->store.SetItemPassword(note, "", "pw", ""));
        f->Fill();
        // The values are copied out by their numbers while the dialog exists; the checks run after
        // it has closed.
        QMap<int, QString> shown;
        WhenModalOf<CPropDlg>([&](CPropDlg* d) {
            for (int name : {200, 202, 203, 204, 205, 207, 217})
                shown[name] = d->Value(name);
            QTest::mouseClick(d->okButton(), Qt::LeftButton);
        });
        f->ChooseFromMenu("Note", {"Properties"});
        QVERIFY(WaitUntil([] { return !QApplication::activeModalWidget(); }));
        QCOMPARE(shown[200], QStringLiteral("Note"));
        // The time depends on when the test runs, so only its form is checked: a date, a semicolon
        // between spaces, and a time with seconds.
        QVERIFY(QRegularExpression("^\\d{4}-\\d\\d-\\d\\d ; \\d\\d:\\d\\d:\\d\\d$").match(shown[202]).hasMatch());
        QCOMPARE(shown[204], password);
        QCOMPARE(shown[205], QStringLiteral("Unsynced"));
        QCOMPARE(shown[207], size);
        // Stored tags end with a comma, but the dialog shows them without the trailing one.
        QCOMPARE(shown[217], QStringLiteral("a,b"));
    }

    void propertiesOfAnUntaggedItemInTheTrash() {
        f->Fill();
        f->ClickLabel("Other");
        f->Key(Qt::Key_Delete);
        // The tags start as "unset", so the empty text expected below has to come from the dialog
        // itself.
        QString tags = "unset", title;
        WhenModalOf<CPropDlg>([&](CPropDlg* d) {
            title = d->Value(200);
            tags = d->Value(217);
            d->accept();
        });
        f->ChooseFromMenu("Other", {"Properties"});
        QVERIFY(WaitUntil([] { return !QApplication::activeModalWidget(); }));
        QCOMPARE(title, QStringLiteral("Other"));
        QCOMPARE(tags, QString());
    }
};

// The test class is defined only in this source file, so callers receive it as a plain QObject
// that they own.
std::unique_ptr<QObject> MakeItemDialogsTest() {
    return std::make_unique<ItemDialogsTest>();
}

} // namespace velkin::testing

#include "ItemDialogsTest.moc"
