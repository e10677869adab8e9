// The selection rules of the multi-selection tree, driven by clicks and keys on the item tree:
// sequences of the user's actions and the selected set and focus they leave.

#include "tests/ui/tree/TreeFixture.h"
#include "tests/ui/tree/TreeTests.h"

#include <QScrollBar>

namespace velkin::testing {

// Replays clicks and key presses on the item tree of a TreeFixture and compares the selected nodes
// and the focus with what is expected. A step is a short string that one helper turns into a click
// or key press with modifiers; the data-driven test runs a list of such steps, while some tests
// also send raw mouse presses, moves and releases. Qt Test calls the setup before each test or
// data row and the cleanup after it, so every run starts from the same six nodes with nothing
// carried over.
class TreeSelectionTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TreeFixture> f;

    // One step: "label:Note", "ctrl-label:Note", "shift-label:Note", "icon:Note", "ctrl-icon:Note",
    // "shift-icon:Note", "ctrl-shift-icon:Note", "key:Down", "shift-key:Up", "ctrl-key:A".
    void Do(const QString& step) {
        const QString how = step.section(':', 0, 0);
        const QString what = step.section(':', 1);
        Qt::KeyboardModifiers mods;
        if (how.contains("ctrl"))
            mods |= Qt::ControlModifier;
        if (how.contains("shift"))
            mods |= Qt::ShiftModifier;
        // The kind of action is the last word, behind the modifiers, so it is matched at the end:
        // "ctrl-shift-icon" is an icon click with both modifiers held. A key's name is parsed by
        // QKeySequence, but its modifiers come from the prefix.
        if (how.endsWith("label"))
            f->ClickLabel(what, mods);
        else if (how.endsWith("icon"))
            f->ClickIcon(what, mods);
        else if (how.endsWith("key"))
            f->Key(QKeySequence::fromString(what)[0].key(), mods);
    }

private slots:
    void init() {
        f = std::make_unique<TreeFixture>();
        const std::string folder = f->NewItem("Folder"), child1 = f->NewItem("Child1"), child2 = f->NewItem("Child2"),
                          note = f->NewItem("Note"), link = f->NewItem("Link");
        // Each row gives id, parent and previous sibling; an empty parent means the top level.
        // Folder is saved expanded with two children, because the steps click Child1 and Child2
        // directly and need them shown.
        f->SaveRows({{folder, "", "", 2, true},
                     {child1, folder, ""},
                     {child2, folder, child1},
                     {note, "", folder},
                     {link, "", note}});
        // The tree is filled from the store's view, so the rows have to be saved first.
        f->Fill();
        // Shown in this order: Folder, Child1, Child2, Note, Link, Trash.
    }
    void cleanup() { f.reset(); }

    // The selected labels are listed in the order shown, not the order clicked.
    void rules_data() {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("selected");
        QTest::addColumn<QString>("focus");
        QTest::newRow("a click on a label selects only that node")
            << QStringList{"label:Folder", "label:Note"} << QStringList{"Note"} << "Note";
        QTest::newRow("ctrl and a label adds")
            << QStringList{"label:Folder", "ctrl-label:Note"} << QStringList{"Folder", "Note"} << "Note";
        // Selection and focus are separate: Note ends up focused but unselected.
        QTest::newRow("ctrl on a selected node takes it away, the focus stays")
            << QStringList{"label:Folder", "ctrl-label:Note", "ctrl-label:Note"} << QStringList{"Folder"} << "Note";
        QTest::newRow("shift and an icon: the range from the focus")
            << QStringList{"label:Child1", "shift-icon:Link"} << QStringList{"Child1", "Child2", "Note", "Link"}
            << "Link";
        // The anchor stays at Child1 although the first range moved the focus to Link, so the
        // second range runs from Child1 to Child2 and drops Note and Link.
        QTest::newRow("shift again: a new range from the same anchor")
            << QStringList{"label:Child1", "shift-icon:Link", "shift-icon:Child2"} << QStringList{"Child1", "Child2"}
            << "Child2";
        // The range starts at Note, the last node clicked, so Child1 and Child2 stay out while
        // Folder is kept.
        QTest::newRow("ctrl and shift: the range is added")
            << QStringList{"label:Folder", "ctrl-label:Note", "ctrl-shift-icon:Link"}
            << QStringList{"Folder", "Note", "Link"} << "Link";
        QTest::newRow("an icon click in a selection: only that node once the button is up")
            << QStringList{"label:Folder", "ctrl-label:Note", "icon:Note"} << QStringList{"Note"} << "Note";
        QTest::newRow("shift on a label is a plain click")
            << QStringList{"label:Folder", "shift-label:Note"} << QStringList{"Note"} << "Note";
        QTest::newRow("down moves the selection")
            << QStringList{"label:Folder", "key:Down"} << QStringList{"Child1"} << "Child1";
        QTest::newRow("shift and down extend it") << QStringList{"label:Child1", "shift-key:Down", "shift-key:Down"}
                                                  << QStringList{"Child1", "Child2", "Note"} << "Note";
        // From the anchor Child2 the range grows to Note, shrinks back to Child2 alone, then grows
        // upwards to Child1.
        QTest::newRow("shift and up come back past the anchor")
            << QStringList{"label:Child2", "shift-key:Down", "shift-key:Up", "shift-key:Up"}
            << QStringList{"Child1", "Child2"} << "Child1";
        // The key moves on from the focus, Child2, to Note; counting from the anchor Child1 would
        // give Child2.
        QTest::newRow("down after a range starts over")
            << QStringList{"label:Child1", "shift-key:Down", "key:Down"} << QStringList{"Note"} << "Note";
        QTest::newRow("end goes to the last node shown, home to the first")
            << QStringList{"label:Child1", "key:End"} << QStringList{"Trash"} << "Trash";
        QTest::newRow("home goes to the first node") << QStringList{"label:Link", "key:Home"} << QStringList{"Folder"}
                                                     << "Folder";
        QTest::newRow("left on a child goes to its folder")
            << QStringList{"label:Child2", "key:Left"} << QStringList{"Folder"} << "Folder";
        QTest::newRow("escape clears the selection, not the focus")
            << QStringList{"label:Note", "ctrl-label:Link", "key:Escape"} << QStringList{} << "Link";
        QTest::newRow("ctrl and A select every node shown")
            << QStringList{"label:Note", "ctrl-key:A"}
            << QStringList{"Folder", "Child1", "Child2", "Note", "Link", "Trash"} << "Note";
    }
    void rules() {
        QFETCH(QStringList, steps);
        QFETCH(QStringList, selected);
        QFETCH(QString, focus);
        for (const QString& step : steps)
            Do(step);
        QCOMPARE(f->Selected(), selected);
        QCOMPARE(f->Focused(), focus);
    }

    // Deleting passes the focus to a sibling, and to the parent once none is left. Child2 being
    // the last node shown at the end means that the Trash is unfolded and that Child1, deleted
    // later, stands before it.
    void theFolderTakesTheFocusFromItsLastChildGoneToTheTrash() {
        Do("label:Child2");
        Do("key:Delete"); // its sibling takes the focus
        QCOMPARE(f->Focused(), QStringLiteral("Child1"));
        Do("key:Delete"); // no sibling left
        QCOMPARE(f->Selected(), QStringList{"Folder"});
        QCOMPARE(f->Focused(), QStringLiteral("Folder"));
        Do("key:End"); // the keys go on from there, down into the trash
        QCOMPARE(f->Focused(), QStringLiteral("Child2"));
    }

    void theHostHearsOfEveryChange() {
        Do("label:Folder");
        Do("ctrl-label:Note");
        const std::string noteId = f->Model().Node(f->Node("Note")).uuid.str();
        QCOMPARE(f->host.selected.back(), noteId);
        QCOMPARE(f->tree->SelectedItem()->uuid, noteId);
        // Folder is still selected here, yet the host gets an empty id: the report does not fall
        // back to what is left of the selection.
        Do("ctrl-label:Note");
        QCOMPARE(f->host.selected.back(), std::string()); // only deselected: no item
        QVERIFY(!f->tree->SelectedItem());
        Do("label:Trash");
        QCOMPARE(f->host.selected.back(), std::string());
    }

    // Folding a folder unselects the nodes it hides. With only Child2 selected, nothing stays
    // selected or focused; with Folder selected too, Folder stays and takes the focus from Child1.
    void collapsingTakesTheSelectionInside() {
        Do("label:Child2");
        QTest::mouseClick(f->Surface(), Qt::LeftButton, {}, f->ButtonPoint(f->Node("Folder")));
        QCOMPARE(f->Selected(), QStringList());
        QVERIFY(!f->tree->FocusedNode().isValid());

        // Unfolds the folder again, since Child1 must be shown to be clicked.
        QTest::mouseClick(f->Surface(), Qt::LeftButton, {}, f->ButtonPoint(f->Node("Folder")));
        Do("label:Folder");
        Do("ctrl-label:Child1");
        QTest::mouseClick(f->Surface(), Qt::LeftButton, {}, f->ButtonPoint(f->Node("Folder")));
        QCOMPARE(f->Selected(), QStringList{"Folder"});
        QCOMPARE(f->Focused(), QStringLiteral("Folder"));
    }

    void theSelectionRectangle() {
        QWidget* surface = f->Surface();
        const int right = surface->width() - 4;
        const int noteY = f->tree->visualRect(f->Node("Note")).center().y();
        const int child1Y = f->tree->visualRect(f->Node("Child1")).center().y();
        // Link lies outside the rectangle drawn below, so it shows both when the old selection is
        // still kept and when it is replaced.
        Do("label:Link");
        // From the empty space right of the labels up and to the left.
        QTest::mousePress(surface, Qt::LeftButton, {}, QPoint(right, noteY));
        // Three pixels of movement in all, too little to count as a drag, so neither a rectangle
        // nor a cleared selection may result.
        QTest::mouseMove(surface, QPoint(right - 2, noteY - 1));
        QCOMPARE(f->Selected(), QStringList{"Link"}); // not yet beyond the drag distance
        QTest::mouseMove(surface, QPoint(4, child1Y));
        QVERIFY(f->tree->RubberBandShown());
        QCOMPARE(f->Selected(), QStringList({"Child1", "Child2", "Note"}));
        // Nodes the rectangle leaves go back to how they were.
        QTest::mouseMove(surface, QPoint(4, f->tree->visualRect(f->Node("Child2")).center().y()));
        QCOMPARE(f->Selected(), QStringList({"Child2", "Note"}));
        // The button comes up at Child1's height without a move there first, and the selection
        // stays as the last move left it.
        QTest::mouseRelease(surface, Qt::LeftButton, {}, QPoint(4, child1Y));
        QVERIFY(!f->tree->RubberBandShown());
        QCOMPARE(f->Selected(), QStringList({"Child2", "Note"}));

        // With ctrl, nodes selected before turn unselected inside the rectangle.
        QTest::mousePress(surface, Qt::LeftButton, Qt::ControlModifier, QPoint(right, noteY));
        // The rectangle now spans Folder to Note. Child2 and Note were selected and turn off;
        // Folder and Child1 were not and turn on.
        QTest::mouseMove(surface, QPoint(4, f->tree->visualRect(f->Node("Folder")).center().y()));
        QCOMPARE(f->Selected(), QStringList({"Folder", "Child1"}));
        // Escape clears the selection and ends the rectangle.
        f->Key(Qt::Key_Escape);
        QVERIFY(!f->tree->RubberBandShown());
        QCOMPARE(f->Selected(), QStringList());
        // The button is still held after Escape, so it is released before the next click presses
        // it again.
        QTest::mouseRelease(surface, Qt::LeftButton, Qt::ControlModifier, QPoint(4, 4));

        // A click on empty space clears the selection.
        Do("label:Note");
        QTest::mouseClick(surface, Qt::LeftButton, {}, QPoint(right, noteY));
        QCOMPARE(f->Selected(), QStringList());
    }

    void theRectangleScrollsWhileTheMouseIsOutside() {
        for (int i = 0; i < 80; ++i)
            f->NewItem("Extra " + std::to_string(100 + i));
        // The new items are only in the store so far; filling again brings them into the tree.
        f->Fill();
        QWidget* surface = f->Surface();
        QScrollBar* bar = f->tree->verticalScrollBar();
        QCOMPARE(bar->value(), 0);
        QTest::mousePress(surface, Qt::LeftButton, {}, QPoint(surface->width() - 4, 10));
        // This one move below the lower edge must scroll at once. After it the mouse rests, so the
        // further scrolling waited for below has to come from the tree itself.
        QTest::mouseMove(surface, QPoint(4, surface->height() + 20));
        const int first = bar->value();
        QVERIFY(first > 0);
        QVERIFY(WaitUntil([&] { return bar->value() > first + 2; }));
        QTest::mouseRelease(surface, Qt::LeftButton, {}, QPoint(4, surface->height() + 20));
        const int stopped = bar->value();
        QVERIFY(f->tree->SelectedCount() > surface->height() / 28);
        // This wait is meant to run out: once the button is up, the bar must hold its position.
        QVERIFY(!WaitUntil([&] { return bar->value() != stopped; }, 300));
    }

    // An empty menu path only notes the entries and closes the menu, so no command runs and any
    // change of selection comes from the right click itself.
    void aRightClickSelectsAnUnselectedNodeOnly() {
        Do("label:Folder");
        Do("ctrl-label:Child1");
        // Right-clicking a node of the selection keeps it.
        f->ChooseFromMenu("Child1", {});
        QCOMPARE(f->Selected(), QStringList({"Folder", "Child1"}));
        f->ChooseFromMenu("Note", {});
        QCOMPARE(f->Selected(), QStringList{"Note"});
        QCOMPARE(f->Focused(), QStringLiteral("Note"));
    }
};

// The class is defined in this source file alone, so others get it as a QObject; Qt Test finds its
// slots through the meta-object.
std::unique_ptr<QObject> MakeTreeSelectionTest() {
    return std::make_unique<TreeSelectionTest>();
}

} // namespace velkin::testing

#include "TreeSelectionTest.moc"
