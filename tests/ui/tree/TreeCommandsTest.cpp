// The item tree's commands as a user gives them (context menus, keys, double clicks), checked
// against what the item store holds afterwards; the panel's calls (ShowNewItem, Empty and Fill).

#include "config/LangMessage.h"
#include "tests/support/RefusingDisk.h"
#include "tests/ui/tree/TreeFixture.h"
#include "tests/ui/tree/TreeTests.h"

#include <QDesktopServices>
#include <QLineEdit>
#include <QScrollBar>
#include <QToolTip>

#include <ctime>

namespace velkin::testing {

// Receives the addresses the desktop would open.
class UrlCatcher : public QObject {
    Q_OBJECT

public:
    QStringList opened;

public slots:
    // Called by name through QDesktopServices::setUrlHandler, so it has to stay a slot with this
    // signature.
    void open(const QUrl& url) { opened << url.toString(); }
};

// Qt Test runs init and cleanup around each test function, and around each data row of one, so
// every case starts from a new fixture holding the standard tree. QCOMPARE and QVERIFY return from
// the function they fail in, which is why undoing global state belongs in cleanup or before the
// checks.
class TreeCommandsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TreeFixture> f;
    // Ids of the standard items, set anew by Standard before each case.
    std::string folder, child1, child2, note, link;

    // Folder(Child1,Child2),Note,Link and the Trash node, stored and filled.
    void Standard() {
        folder = f->NewItem("Folder");
        child1 = f->NewItem("Child1");
        child2 = f->NewItem("Child2");
        note = f->NewItem("Note");
        link = f->NewLink("Link", "example.org/page");
        // Each row names an item, its parent and the sibling before it; an empty parent means the
        // root and an empty sibling means first place. Note follows Folder, not Child2, because
        // only siblings are chained.
        f->SaveRows({{folder, "", "", 2, true},
                     {child1, folder, ""},
                     {child2, folder, child1},
                     {note, "", folder},
                     {link, "", note}});
        f->Fill();
        QCOMPARE(f->Shape(), QStringLiteral("Folder(Child1,Child2),Note,Link,Trash"));
    }
    // What the store gives back: the shape of a fresh fill from it.
    QString Stored() {
        // The refill replaces what the tree was showing, so checks on the live tree, such as Shape
        // or the selection, have to come before this call.
        f->Fill();
        return f->Shape();
    }
    // New items get the current local date as their title, such as 2001-02-03. Its ten characters
    // and the terminating zero fit the buffer.
    static QString Today() {
        char text[16];
        const std::time_t now = std::time(nullptr);
        std::strftime(text, sizeof text, "%Y-%m-%d", std::localtime(&now));
        return QString::fromLatin1(text);
    }
    // The tests below use 0 for an ordinary item, 1 for hot and 2 for trashed; -1 says that the
    // store has no such item.
    int StateOf(const std::string& uuid) {
        const auto item = f->Item(uuid);
        return item ? item->state : -1;
    }
    void Select(const QString& title) { f->ClickLabel(title); }

private slots:
    void init() {
        f = std::make_unique<TreeFixture>();
        Standard();
    }
    void cleanup() {
        // A test may have installed a presenter that refers to its own local variables, so it is
        // removed here even when that test stopped early.
        SetLangMessagePresenter(nullptr);
        f.reset();
    }

    // The @ marks the place of the new item, whose title is the date and so is not known when the
    // table is written.
    void createsItemsWhereTheMenuSays_data() {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("shape");
        QTest::addColumn<bool>("editing");
        QTest::newRow("Root") << "Root"
                              << "@,Folder(Child1,Child2),Note,Link" << true;
        QTest::newRow("Previous") << "Previous"
                                  << "Folder(Child1,Child2),@,Note,Link" << true;
        QTest::newRow("Next") << "Next"
                              << "Folder(Child1,Child2),Note,@,Link" << true;
        QTest::newRow("Child") << "Child"
                               << "Folder(Child1,Child2),Note(@),Link" << false;
    }
    void createsItemsWhereTheMenuSays() {
        QFETCH(QString, entry);
        QFETCH(QString, shape);
        QFETCH(bool, editing);
        // For "Next" this gives Folder(Child1,Child2),Note, then the date, then Link and Trash.
        const QString expected = shape.replace('@', Today()) + ",Trash";
        f->ChooseFromMenu("Note", {"Create as", entry});
        QCOMPARE(f->Shape(), expected);
        QCOMPARE(f->tree->EditingLabel(), editing);
        QCOMPARE(f->Focused(), Today());
        // Escape drops only the label edit: the item was stored when the command ran and keeps its
        // date title. "Child" opens no editor, so there is nothing to end.
        if (editing)
            QVERIFY(f->EndEdit(Qt::Key_Escape));
        QCOMPARE(Stored(), expected);
    }

    // A command the store refuses (its database made read-only under it): the tree goes on
    // showing what is stored, and a message says what was not saved and why.
    void aCommandTheStoreRefusesChangesNothingShown_data() {
        QTest::addColumn<QStringList>("menu"); // empty: the label is edited instead
        QTest::newRow("hot") << QStringList{"Sign as hot"};
        QTest::newRow("to the trash") << QStringList{"Move to trash"};
        QTest::newRow("a new item") << QStringList{"Create as", "Next"};
        QTest::newRow("a new title") << QStringList{};
    }
    void aCommandTheStoreRefusesChangesNothingShown() {
        QFETCH(QStringList, menu);
        ReadOnlyFile readOnly(f->home.File("items.velkin"));
        // Where the file cannot be made read-only the store would accept the command, and the test
        // would say nothing about a refusal.
        if (!readOnly.failure().empty())
            QSKIP(qPrintable("the database cannot be made read-only here: " +
                             QString::fromStdString(readOnly.failure())));
        const QString shape = f->Shape();
        // The answer is arranged before the command, because a message box holds its caller until
        // someone closes it.
        f->AnswerMessageBox(QMessageBox::Ok);
        if (menu.isEmpty()) {
            Select("Note");
            f->Key(Qt::Key_Return, Qt::ControlModifier);
            QVERIFY(f->tree->LabelEditor());
            QTest::keyClicks(f->tree->LabelEditor(), "Renamed");
            QVERIFY(f->EndEdit(Qt::Key_Return));
        } else {
            f->ChooseFromMenu("Note", menu);
        }
        // The message may arrive after the command has returned, so the test waits for it instead
        // of reading it at once.
        QVERIFY(WaitUntil([this] { return !f->messages.isEmpty(); }));
        // The second line is SQLite's own text for a write to a read-only database, passed on to
        // the user as the reason.
        const QString said = QString::fromStdString(LangMessageText(29)) + "\nattempt to write a readonly database";
        QCOMPARE(f->messages, QStringList{said});
        QCOMPARE(f->Shape(), shape);
        QCOMPARE(int(f->Model().Node(f->Node("Note")).state), 0);
        // The host must not hear of a new title that was never stored.
        QVERIFY(f->host.titles.empty());
        // Writing is allowed again before the refill, since a fill can write rows itself, as the
        // test of a grabbed item shows.
        readOnly.Undo();
        QCOMPARE(Stored(), shape);
        QCOMPARE(StateOf(note), 0);
    }

    void theToolbarsNewItemGoesFirstAtTheRootWithoutEditing() {
        // Same place as "Create as", "Root", but the label is not opened for editing.
        f->tree->CreateNewItem();
        QVERIFY(!f->tree->EditingLabel());
        QCOMPARE(Stored(), "" + Today() + ",Folder(Child1,Child2),Note,Link,Trash");
    }

    void editsALabelAndWritesTheTitle() {
        // Only the id and the paste key are set; the parts of an ItemChange left unset keep their
        // stored values, so the title stays "Note".
        QVERIFY(f->store.UpdateItem([&] {
            ItemChange c;
            c.uuid = note;
            c.pasteKey = 2;
            return c;
        }()));
        // The store was changed behind the tree's back, so the tree has to be filled again to show
        // the key.
        f->Fill();
        Select("Note");
        f->Key(Qt::Key_Return, Qt::ControlModifier);
        auto* editor = qobject_cast<QLineEdit*>(f->tree->LabelEditor());
        QVERIFY(editor);
        QCOMPARE(editor->text(), QStringLiteral("Note")); // without the shortcut suffix
        QVERIFY(!editor->accessibleName().isEmpty());
        // The typed text then replaces the old title whatever the editor had selected.
        editor->selectAll();
        QTest::keyClicks(editor, "Renamed (draft)");
        QVERIFY(f->EndEdit(Qt::Key_Return));
        QCOMPARE(QString::fromStdString(f->Item(note)->title), QStringLiteral("Renamed (draft)"));
        // The shown label is the stored title plus the shortcut suffix, so the suffix must come
        // back after the edit without having been written into the title.
        QCOMPARE(f->Model().data(f->Node("Renamed (draft)")).toString(),
                 QStringLiteral("Renamed (draft) ( Paste: Ctrl + 2 )"));
        QCOMPARE(f->host.titles.size(), size_t(1));
        QCOMPARE(f->host.titles[0].second, std::string("Renamed (draft)"));

        // An edit ended without a change, or with Escape, writes nothing.
        f->Key(Qt::Key_Return, Qt::ControlModifier);
        QVERIFY(f->EndEdit(Qt::Key_Return));
        f->Key(Qt::Key_Return, Qt::ControlModifier);
        QTest::keyClicks(f->tree->LabelEditor(), "x");
        QVERIFY(f->EndEdit(Qt::Key_Escape));
        // Still the one call from the real change: neither the unchanged Enter nor the abandoned
        // "x" reached the host.
        QCOMPARE(f->host.titles.size(), size_t(1));
        QCOMPARE(QString::fromStdString(f->Item(note)->title), QStringLiteral("Renamed (draft)"));
    }

    void refusesToEditSomeLabels_data() {
        QTest::addColumn<QString>("title");
        QTest::newRow("the Trash node") << "Trash";
        QTest::newRow("an item in the trash") << "Child1";
        QTest::newRow("an encrypted item") << "Link";
    }
    void refusesToEditSomeLabels() {
        QFETCH(QString, title);
        // All three refusals are set up for each data row: Link gets a password, Child1 goes to
        // the trash, and the Trash node is always there. The row then picks which label to try.
        QVERIFY(f->store.SetItemPassword(link, "", "secret", ""));
        Select("Child1");
        f->Key(Qt::Key_Delete);
        // The password was set directly in the store, so the tree learns of it only from this
        // fill.
        f->Fill();
        Select(title);
        f->Key(Qt::Key_Return, Qt::ControlModifier);
        QVERIFY(!f->tree->EditingLabel());
    }

    void doubleClickOpensTheLinkOrEditsTheLabel() {
        UrlCatcher catcher;
        QDesktopServices::setUrlHandler("http", &catcher, "open");
        QTest::mouseDClick(f->Surface(), Qt::LeftButton, {}, f->LabelPoint(f->Node("Link")));
        f->ChooseFromMenu("Link", {"Open link", "Default"});
        // Taken back before the comparison, since a failed one returns at once and would leave the
        // handler pointing at a destroyed local object.
        QDesktopServices::unsetUrlHandler("http");
        QCOMPARE(catcher.opened, QStringList({"http://example.org/page", "http://example.org/page"}));
        // Note has no link, so the same gesture starts an edit.
        QTest::mouseDClick(f->Surface(), Qt::LeftButton, {}, f->LabelPoint(f->Node("Note")));
        QVERIFY(f->tree->EditingLabel());
    }

    void hoveringALinkShowsIt() {
        const QPoint at = f->LabelPoint(f->Node("Link"));
        // The help event is sent directly, which saves waiting for the hover delay. It needs the
        // point both in the surface's coordinates and on the screen.
        QHelpEvent help(QEvent::ToolTip, at, f->Surface()->mapToGlobal(at));
        QApplication::sendEvent(f->Surface(), &help);
        QVERIFY(WaitUntil([] { return QToolTip::isVisible(); }));
        QCOMPARE(QToolTip::text(), QStringLiteral("example.org/page"));
        QToolTip::hideText();
    }

    void togglesHot() {
        Select("Note");
        f->Key(Qt::Key_H, Qt::ControlModifier);
        QCOMPARE(StateOf(note), 1);
        // ChooseFromMenu returns the entries as they stood when the menu opened, so this sees the
        // text for a hot item although the choice then removes the sign.
        QCOMPARE(f->ChooseFromMenu("Note", {"Remove hot sign"}).value(1), QStringLiteral("Remove hot sign"));
        QCOMPARE(StateOf(note), 0);
        // An empty path opens the menu and picks nothing; it is used just to read the entries.
        QCOMPARE(f->ChooseFromMenu("Note", {}).value(1), QStringLiteral("Sign as hot"));
    }

    void movesAFolderToTheTrashWithEverythingInIt() {
        Select("Folder");
        f->Key(Qt::Key_Delete);
        // Trashing flattens the folder: its children become direct entries of the Trash node
        // beside it.
        QCOMPARE(f->Shape(), QStringLiteral("Note,Link,Trash(Child2,Child1,Folder)"));
        for (const std::string& uuid : {folder, child1, child2})
            QCOMPARE(StateOf(uuid), 2);
        const auto rows = f->Rows();
        // A trashed item gives up its place in the tree. Note came after Folder, so it is now
        // first and its link to a previous sibling must be empty, or the chain would point at a
        // row that is gone.
        QCOMPARE(rows.count(folder), size_t(0));
        QCOMPARE(rows.at(note).previousUuid.str(), std::string());
        QVERIFY(!f->host.selected.empty());
        // Filled again, the trash lists them by id.
        std::vector<std::pair<std::string, QString>> byId{{folder, "Folder"}, {child1, "Child1"}, {child2, "Child2"}};
        // Ids are made anew for each run, so the expected order has to be worked out here.
        std::sort(byId.begin(), byId.end());
        QCOMPARE(Stored(),
                 QStringLiteral("Note,Link,Trash(%1,%2,%3)").arg(byId[0].second, byId[1].second, byId[2].second));
    }

    void aFlatListChangesTheStoredOrderToo() {
        // Only Folder and Note are made hot. The children stay ordinary, so the Hot view lists two
        // items although Folder has two more below it.
        for (const std::string& uuid : {folder, note}) {
            ItemChange hot;
            hot.uuid = uuid;
            hot.state = 1;
            QVERIFY(f->store.UpdateItem(hot));
        }
        f->Fill(DataView::Hot);
        QCOMPARE(f->Shape(), QStringLiteral("Folder,Note"));
        // A new item after a hot one sits after it in the tree as well.
        f->ChooseFromMenu("Note", {"Create as", "Next"});
        QVERIFY(f->EndEdit(Qt::Key_Escape));
        QCOMPARE(f->Shape(), "Folder,Note," + Today());
        // Trashing a folder from the list takes what is below it to the trash as well.
        f->ClickLabel("Folder");
        f->Key(Qt::Key_Delete);
        QCOMPARE(f->Shape(), "Note," + Today());
        // Child1 and Child2 were not in the list, yet they follow their folder, as they would in
        // the tree.
        for (const std::string& uuid : {folder, child1, child2})
            QCOMPARE(StateOf(uuid), 2);
        // Only the part before the Trash node is compared, since the order inside the trash
        // depends on the ids. The new item stands between Note and Link, so its place in the flat
        // list was carried over to the tree.
        QCOMPARE(Stored().section(",Trash", 0, 0), "Note," + Today() + ",Link");
    }

    void deletesFromTheTrashOnlyWhenConfirmed() {
        Select("Note");
        // The first Delete only moves Note to the trash and asks nothing. The next two attempts
        // act on it there: Cancel keeps the item, OK removes it from the store.
        f->Key(Qt::Key_Delete);
        Select("Note");
        f->AnswerMessageBox(QMessageBox::Cancel);
        f->Key(Qt::Key_Delete);
        QVERIFY(f->Item(note));
        f->AnswerMessageBox(QMessageBox::Ok);
        f->ChooseFromMenu("Note", {"Delete"});
        QVERIFY(!f->Item(note));
        // The question asked at the cancelled attempt is the first message recorded.
        QCOMPARE(f->messages.value(0), QString::fromStdString(LangMessageText(10)));
        QCOMPARE(f->Shape(), QStringLiteral("Folder(Child1,Child2),Link,Trash"));
        QVERIFY(f->host.infoLine > 0);
    }

    void restoresToTheTopOfTheRoot() {
        // Link starts as the last item at the root, so finding it first afterwards shows that
        // restoring does not return it to its old place.
        Select("Link");
        f->Key(Qt::Key_Delete);
        QCOMPARE(f->ChooseFromMenu("Link", {"Restore"}),
                 QStringList({"Restore", "Delete", "Properties", "-", "Empty the trash"}));
        QCOMPARE(StateOf(link), 0);
        QCOMPARE(f->Shape(), QStringLiteral("Link,Folder(Child1,Child2),Note,Trash"));
        QCOMPARE(Stored(), QStringLiteral("Link,Folder(Child1,Child2),Note,Trash"));
    }

    void emptiesTheTrash() {
        Select("Note");
        f->Key(Qt::Key_Delete);
        Select("Link");
        f->Key(Qt::Key_Delete);
        f->AnswerMessageBox(QMessageBox::Ok);
        // The Trash node's menu has this single entry.
        QCOMPARE(f->ChooseFromMenu("Trash", {"Empty the trash"}), QStringList({"Empty the trash"}));
        QVERIFY(!f->Item(note) && !f->Item(link));
        QCOMPARE(f->Shape(), QStringLiteral("Folder(Child1,Child2),Trash"));
        // One question covers both items; it is not asked once per item.
        QCOMPARE(f->messages, QStringList({QString::fromStdString(LangMessageText(20))}));
    }

    void aShortcutKeyBelongsToOneItem() {
        // A trashed item holding the key gives it up too: the key finds trashed items.
        const std::string old = f->NewItem("Old");
        ItemChange hold;
        // Key and state are written in one change, so Old is in the trash while it still holds
        // Ctrl + 3.
        hold.uuid = old;
        hold.pasteKey = 3;
        hold.state = 2;
        QVERIFY(f->store.UpdateItem(hold));
        f->Fill();
        // The key passes from Old to Note here and from Note to Link below. After each step the
        // former holder must be back at 0, or one key would stand for two items.
        f->ChooseFromMenu("Note", {"Shortcut key to paste", "Ctrl + 3"});
        QCOMPARE(f->Item(note)->pasteKey, 3);
        QCOMPARE(f->Item(old)->pasteKey, 0);
        f->ChooseFromMenu("Link", {"Shortcut key to paste", "Ctrl + 3"});
        QCOMPARE(f->Item(link)->pasteKey, 3);
        QCOMPARE(f->Item(note)->pasteKey, 0);
        // Note's suffix disappears without a refill, so the tree updates the item that lost the
        // key as well as the one that got it.
        QCOMPARE(f->Model().data(f->Node("Note")).toString(), QStringLiteral("Note"));
        QCOMPARE(f->Model().data(f->Node("Link")).toString(), QStringLiteral("Link ( Paste: Ctrl + 3 )"));
        const QStringList entries = f->ChooseFromMenu("Link", {"Shortcut key to paste", "Remove"});
        QCOMPARE(f->Item(link)->pasteKey, 0);
        QCOMPARE(entries.value(2), QStringLiteral("Shortcut key to paste"));
    }

    void removesEveryShortcutKeyOfOneKind() {
        // Each item gets the same number for both kinds of key, so a command that cleared the
        // wrong kind, or both, would show.
        for (const auto& [uuid, key] : std::vector<std::pair<std::string, int>>{{note, 1}, {link, 2}, {child1, 3}}) {
            ItemChange c;
            c.uuid = uuid;
            c.openUrlKey = key;
            c.pasteKey = key;
            QVERIFY(f->store.UpdateItem(c));
        }
        f->Fill();
        // Given from Note's menu, yet it reaches Link and Child1 too.
        f->ChooseFromMenu("Note", {"Shortcut key to open link", "Remove all shortcut keys to open link"});
        for (const std::string& uuid : {note, link, child1}) {
            QCOMPARE(f->Item(uuid)->openUrlKey, 0);
            QVERIFY(f->Item(uuid)->pasteKey > 0);
        }
        // The host is asked to refresh once for the whole command, not once for each of the three
        // items.
        QCOMPARE(f->host.refreshPanel, 1);
    }

    void theShortcutMenuNamesTheKeys() {
        ItemChange c;
        c.uuid = note;
        // Keys 1 to 9 are shown as their own digit and 10 as the digit 0, so the checked entry is
        // "Alt + 0".
        c.openUrlKey = 10;
        QVERIFY(f->store.UpdateItem(c));
        f->Fill();
        QStringList entries;
        // The watcher is set up before the click, because the open menu holds the click until it
        // is closed. It reads the submenu without opening it, marks a checked entry with a star,
        // then closes the menu.
        WhenFound([] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); },
                  [&entries](QMenu* menu) {
                      for (QAction* a : menu->actions())
                          if (a->menu() && a->text() == "Shortcut key to open link") {
                              for (QAction* e : a->menu()->actions())
                                  entries << (e->isSeparator() ? "-" : e->text() + (e->isChecked() ? "*" : ""));
                          }
                      menu->close();
                  },
                  5000);
        QTest::mouseClick(f->Surface(), Qt::RightButton, {}, f->LabelPoint(f->Node("Note")));
        QCOMPARE(entries, QStringList({"Remove", "-", "Alt + 1", "Alt + 2", "Alt + 3", "Alt + 4", "Alt + 5", "Alt + 6",
                                       "Alt + 7", "Alt + 8", "Alt + 9", "Alt + 0*", "-",
                                       "Remove all shortcut keys to open link"}));
    }

    void contextMenusByNode_data() {
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("isProtected");
        QTest::addColumn<QStringList>("entries");
        // Within this function the name hides the member holding Note's id. These entries begin
        // the menu of each ordinary item; a link adds "Open link" after them, and a password
        // changes only the wording of its own entry.
        const QStringList note{"Create as", "Sign as hot", "Shortcut key to paste", "Shortcut key to open link",
                               "Move to trash"};
        const QStringList dialogs{"-", "Tags", "Create password", "-", "Properties"};
        QTest::newRow("the Trash node") << "Trash" << false << QStringList{"Empty the trash"};
        QTest::newRow("a note") << "Note" << false << note + dialogs;
        QTest::newRow("a protected note")
            << "Note" << true << note + QStringList{"-", "Tags", "Modify password", "-", "Properties"};
        QTest::newRow("a link") << "Link" << false << note + QStringList{"Open link"} + dialogs;
    }
    void contextMenusByNode() {
        QFETCH(QString, title);
        QFETCH(bool, isProtected);
        QFETCH(QStringList, entries);
        if (isProtected) {
            // Written straight to the store, so a fill has to follow before the menu can offer
            // "Modify password".
            QVERIFY(f->store.SetItemPassword(note, "", "pw", ""));
            f->Fill();
        }
        QCOMPARE(f->ChooseFromMenu(title, {}), entries);
        QCOMPARE(f->Selected(), QStringList{title}); // a right click selects first
    }

    void conflicts() {
        // The mark is set directly in the item's table, as the tree has no command that makes a
        // conflict.
        QVERIFY(f->store.SetField("vk_item", "n8Conflict", "1", note));
        f->Fill();
        f->ChooseFromMenu("Note", {"View conflict"});
        QCOMPARE(f->host.viewConflict, std::vector<std::string>{note});

        // The conflict view is filled from a block built here with two items and no tree rows, not
        // from the store, which still holds both as ordinary items.
        const std::string block = Block(DataView::Conflict, {Gen(note, "Note"), Gen(link, "Link")}, {});
        f->tree->Fill(block, {}, false);
        QCOMPARE(f->ChooseFromMenu("Link", {"Use this to solve conflict"}),
                 QStringList({"Edit", "Properties", "-", "Use this to solve conflict"}));
        QCOMPARE(f->host.solveConflict, std::vector<std::string>{link});
        QStringList shown;
        // The presenter takes the message in place of a box, so nothing waits for an answer. It
        // refers to the local list, and cleanup removes it.
        SetLangMessagePresenter([&shown](void*, const std::string& text) { shown << QString::fromStdString(text); });
        // The menu choice left Link selected. Delete in this view is refused with a message, and
        // the stored state stays 0.
        f->Key(Qt::Key_Delete);
        QCOMPARE(shown, QStringList{QString::fromStdString(LangMessageText(12))});
        QCOMPARE(StateOf(link), 0);
    }

    void noMenuInTheHelpView() {
        const std::string block = Block(DataView::Help, {Gen(note, "Note")}, {{note, "", ""}});
        f->tree->Fill(block, {}, false);
        bool menuShown = false;
        // This watcher is meant to find nothing; it closes a menu, should one appear, so that the
        // test fails instead of hanging.
        WhenFound([] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); },
                  [&menuShown](QMenu* menu) {
                      menuShown = true;
                      menu->close();
                  },
                  200);
        // A menu would hold the click until the answer closed it.
        QTest::mouseClick(f->Surface(), Qt::RightButton, {}, f->LabelPoint(f->Node("Note")));
        QVERIFY(!menuShown);
        // The watcher may still be waiting and refers to menuShown, so it is dropped before that
        // variable goes away.
        CancelPendingAnswers();
    }

    void movesWithCtrlAndTheArrows_data() {
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("shape");
        // Expected where a move has nowhere to go: the key must then leave both the tree and the
        // store as they were.
        const QString same = "Folder(Child1,Child2),Note,Link";
        QTest::newRow("down") << "Note" << int(Qt::Key_Down) << "Folder(Child1,Child2),Link,Note";
        QTest::newRow("down, never below the Trash node") << "Link" << int(Qt::Key_Down) << same;
        // Note changes places with Folder as a whole; it does not step in among the children,
        // which is what the right arrow does.
        QTest::newRow("up") << "Note" << int(Qt::Key_Up) << "Note,Folder(Child1,Child2),Link";
        QTest::newRow("up at the top") << "Folder" << int(Qt::Key_Up) << same;
        QTest::newRow("right: last child of the previous")
            << "Note" << int(Qt::Key_Right) << "Folder(Child1,Child2,Note),Link";
        QTest::newRow("right on a first child") << "Child1" << int(Qt::Key_Right) << same;
        // Child1 leaves Folder and lands directly behind it, in front of Note, while Child2 stays
        // and becomes the first child.
        QTest::newRow("left: after the parent") << "Child1" << int(Qt::Key_Left) << "Folder(Child2),Child1,Note,Link";
        QTest::newRow("left at the root") << "Note" << int(Qt::Key_Left) << same;
    }
    void movesWithCtrlAndTheArrows() {
        QFETCH(QString, title);
        QFETCH(int, key);
        QFETCH(QString, shape);
        Select(title);
        f->Key(key, Qt::ControlModifier);
        QCOMPARE(f->Shape(), shape + ",Trash");
        // The moved node stays selected, so the key can be pressed again to move it further.
        QCOMPARE(f->Selected(), QStringList{title});
        QCOMPARE(Stored(), shape + ",Trash");
    }

    void keysForThePanel() {
        Select("Note");
        // Insert and F3 are handed on to the host, which counts them here; the tree does not act
        // on them by itself.
        f->Key(Qt::Key_Insert);
        f->Key(Qt::Key_F3);
        QCOMPARE(f->host.createRequests, 1);
        QCOMPARE(f->host.simpleView, 1);
        f->Key(Qt::Key_A, Qt::ControlModifier);
        // Select all takes in the children and the Trash node, not just the items at the root.
        QCOMPARE(f->Selected(), QStringList({"Folder", "Child1", "Child2", "Note", "Link", "Trash"}));
        f->Key(Qt::Key_Escape);
        QCOMPARE(f->Selected(), QStringList());
    }

    void theExpandButtonIsRemembered() {
        // Standard stores Folder as expanded, so the first click collapses it and the second opens
        // it again. The stored flag must follow each time.
        QTest::mouseClick(f->Surface(), Qt::LeftButton, {}, f->ButtonPoint(f->Node("Folder")));
        QVERIFY(!f->tree->isExpanded(f->Node("Folder")));
        QCOMPARE(f->Rows().at(folder).bExpand, uint8_t(0));
        QTest::mouseClick(f->Surface(), Qt::LeftButton, {}, f->ButtonPoint(f->Node("Folder")));
        QCOMPARE(f->Rows().at(folder).bExpand, uint8_t(1));
        // From the keyboard as well.
        Select("Folder");
        // Without Ctrl the left arrow collapses the node; with Ctrl it would move it.
        f->Key(Qt::Key_Left);
        QCOMPARE(f->Rows().at(folder).bExpand, uint8_t(0));
    }

    void aGrabShowsOneNodeWithoutRefilling() {
        // A persistent index becomes invalid when its row is removed or the model is reset, so it
        // tells a single insertion from a refill that ends in the same shape.
        const QPersistentModelIndex before = f->Node("Child2");
        const int count = f->tree->NodeCount();
        // The item is stored but has no place in the tree yet, which is the state in which the
        // panel calls ShowNewItem.
        const std::string grabbed = f->NewLink("Grabbed", "https://grab.example/", 13);
        TreeItemInfo info;
        info.uuid = grabbed;
        info.title = "Grabbed";
        info.url = "https://grab.example/";
        info.browser = 13;
        f->tree->ShowNewItem(info);
        QCOMPARE(f->tree->NodeCount(), count + 1);
        QVERIFY(before.isValid()); // the other nodes were not made again
        QCOMPARE(f->Shape(), QStringLiteral("Grabbed,Folder(Child1,Child2),Note,Link,Trash"));
        QCOMPARE(f->Selected(), QStringList{"Grabbed"});
        QCOMPARE(f->host.selected.back(), grabbed);
        QCOMPARE(f->StoredRows().count(grabbed), size_t(0));
        // The next fill places it at the top and gives it its row.
        QCOMPARE(Stored(), QStringLiteral("Grabbed,Folder(Child1,Child2),Note,Link,Trash"));
        // Folder was first at the root, so the grabbed item is now its previous sibling.
        QCOMPARE(f->StoredRows().at(folder).previousUuid.str(), grabbed);
    }

    void theEditorsChangesReachOnlyTheNamedParts() {
        // Every part differs from what the tree shows, so a part copied without being named would
        // be noticed.
        TreeItemInfo info;
        info.uuid = note;
        info.title = "Renamed";
        info.url = "https://edited.example/";
        info.browser = 13;
        info.isProtected = true;
        // Only the link is named: the url changes, while the title and the protected mark stay.
        f->tree->ItemEdited(info, ItemTreeView::kEditedLink);
        QCOMPARE(f->Shape(), QStringLiteral("Folder(Child1,Child2),Note,Link,Trash"));
        QCOMPARE(QString::fromUtf8(f->Model().Node(f->Node("Note")).url), QStringLiteral("https://edited.example/"));
        QVERIFY(!f->Model().Node(f->Node("Note")).isProtected);
        // The protected mark comes with the picture part, so it takes effect in this second call.
        f->tree->ItemEdited(info, ItemTreeView::kEditedTitle | ItemTreeView::kEditedPicture);
        QCOMPARE(f->Shape(), QStringLiteral("Folder(Child1,Child2),Renamed,Link,Trash"));
        QVERIFY(f->Model().Node(f->Node("Renamed")).isProtected);
    }

    void remembersTheSelectionAndScrollPerView() {
        // Enough items to overflow the view; otherwise the scroll bar could not reach 20.
        for (int i = 0; i < 60; ++i)
            f->NewItem("Extra " + std::to_string(i));
        f->Fill();
        Select("Child2");
        // Scrolled after the selection, because selecting an item may itself scroll the view.
        f->tree->verticalScrollBar()->setValue(20);
        // Empty hands the selected id to the caller but keeps the scroll position itself, one for
        // each view.
        const std::string remembered = f->tree->Empty();
        QCOMPARE(remembered, child2);
        QCOMPARE(f->tree->NodeCount(), 0);

        f->Fill(DataView::List);
        // The List view has not been scrolled yet, so it starts at 0 and does not take over the 20
        // of the Tree view.
        QCOMPARE(f->tree->verticalScrollBar()->value(), 0);
        f->tree->verticalScrollBar()->setValue(7);
        // An item id has 22 characters, so this shows that an item was selected although the fill
        // was given none to remember.
        QVERIFY(f->tree->Empty().size() == 22);

        f->Fill(DataView::Tree, remembered);
        QCOMPARE(f->Selected(), QStringList{"Child2"});
        QCOMPARE(f->tree->verticalScrollBar()->value(), 20);
        f->tree->Empty();
        f->Fill(DataView::List);
        QCOMPARE(f->tree->verticalScrollBar()->value(), 7);
        // The Trash node is not remembered.
        f->Fill();
        Select("Trash");
        // The Trash node has no id, so the result is the same as for no selection.
        QCOMPARE(f->tree->Empty(), std::string());
    }
};

// The caller owns the test object and needs only a QObject to run it. Since Q_OBJECT classes are
// defined in a .cpp, the moc output has to be included after them.
std::unique_ptr<QObject> MakeTreeCommandsTest() {
    return std::make_unique<TreeCommandsTest>();
}

} // namespace velkin::testing

#include "TreeCommandsTest.moc"
