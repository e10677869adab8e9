// Drag and drop in the item tree with the mouse: the drop cursors, where nodes land, what the
// store holds afterwards (read back by filling the tree again), the trash, the drag image, the
// 80 ms guard and the scrolling at the edges.

#include "tests/ui/tree/TreeFixture.h"
#include "tests/ui/tree/TreeTests.h"

#include <QScrollBar>

namespace velkin::testing {

// Drives the item tree with synthetic mouse events and compares the drop cursor, the order of the
// nodes, and the rows and item states left in the store. init() builds a new fixture before each
// test function and each data row: Folder holds Child1 and Child2, Note and Link follow at the
// root, and the Trash node comes last. Tests find nodes by title, turn them into mouse positions
// and run a press, two moves and a release. The live shape has to be compared before Stored() is
// called, because Stored() refills the tree.
class TreeDragTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TreeFixture> f;
    // Ids handed out by NewItem() in init(). Rows and states are looked up by these, while mouse
    // positions are looked up by title.
    std::string folder, child1, child2, note, link;

    // Replaces what the tree shows with what the store holds, so a move that was made only in the
    // model would show up as a different shape. Model indexes taken before this call should not be
    // used after it.
    QString Stored() {
        f->Fill();
        return f->Shape();
    }
    // Gives -1 for an item that is not found, so a comparison with 0 or 2 fails instead of
    // dereferencing null.
    int StateOf(const std::string& uuid) { return f->Item(uuid) ? f->Item(uuid)->state : -1; }

    // Presses at `from`, moves beyond the drag distance after `afterMs`, then to `to`.
    void StartDrag(QPoint from, QPoint to, int afterMs = 100, Qt::KeyboardModifiers mods = {}) {
        // The button stays down when StartDrag() returns, so tests can look at the drag in
        // progress; the caller has to send the release. The modifiers apply to the press only.
        QTest::mousePress(f->Surface(), Qt::LeftButton, mods, from);
        // QTest waits afterMs before it sends this move. The default of 100 ms lies beyond the 80
        // ms guard, and the second move follows without a further delay.
        QTest::mouseMove(f->Surface(), from + QPoint(12, 0), afterMs);
        QTest::mouseMove(f->Surface(), to);
    }
    // Both points are worked out by the caller before the press, so they belong to the layout as
    // it was before the drag.
    void Drag(QPoint from, QPoint to, int afterMs = 100) {
        StartDrag(from, to, afterMs);
        QTest::mouseRelease(f->Surface(), Qt::LeftButton, {}, to);
    }
    // The point is looked up at the moment of the call, so it has to be asked for again once nodes
    // have moved.
    QPoint Label(const char* title) { return f->LabelPoint(f->Node(title)); }
    QPoint Icon(const char* title) { return f->IconPoint(f->Node(title)); }

private slots:
    void init() {
        f = std::make_unique<TreeFixture>();
        folder = f->NewItem("Folder");
        child1 = f->NewItem("Child1");
        child2 = f->NewItem("Child2");
        note = f->NewItem("Note");
        link = f->NewItem("Link");
        // Each row gives the id, the parent, the previous sibling, the number of children and
        // whether the node is expanded. An empty parent means the root and an empty previous id
        // means the first child. Folder is expanded so that its children have positions to click.
        f->SaveRows({{folder, "", "", 2, true},
                     {child1, folder, ""},
                     {child2, folder, child1},
                     {note, "", folder},
                     {link, "", note}});
        f->Fill();
    }
    void cleanup() { f.reset(); }

    // The shape lists siblings separated by commas, with children in brackets after their parent.
    // Dropping Note on the label of Link therefore gives Link(Note), while dropping Link on the
    // icon of Folder gives Link,Folder(...). The last two rows expect the starting shape, since a
    // node can go neither onto itself nor below itself.
    void dropsWhereTheCursorSays_data() {
        QTest::addColumn<QString>("dragged");
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("onIcon");
        QTest::addColumn<QString>("shape");
        QTest::newRow("on a label: first child") << "Note"
                                                 << "Link" << false << "Folder(Child1,Child2),Link(Note),Trash";
        QTest::newRow("on an icon: before it") << "Link"
                                               << "Folder" << true << "Link,Folder(Child1,Child2),Note,Trash";
        QTest::newRow("out of a folder, before a root node")
            << "Child2"
            << "Note" << true << "Folder(Child1),Child2,Note,Link,Trash";
        QTest::newRow("a folder into another node") << "Folder"
                                                    << "Link" << false << "Note,Link(Folder(Child1,Child2)),Trash";
        QTest::newRow("onto itself: nothing") << "Note"
                                              << "Note" << false << "Folder(Child1,Child2),Note,Link,Trash";
        QTest::newRow("into its own child: nothing") << "Folder"
                                                     << "Child1" << false << "Folder(Child1,Child2),Note,Link,Trash";
    }
    void dropsWhereTheCursorSays() {
        QFETCH(QString, dragged);
        QFETCH(QString, target);
        QFETCH(bool, onIcon);
        QFETCH(QString, shape);
        const QModelIndex to = f->Node(target);
        Drag(f->LabelPoint(f->Node(dragged)), onIcon ? f->IconPoint(to) : f->LabelPoint(to));
        QVERIFY(!f->tree->Dragging());
        // The model is compared first and the store second. In the other order the refill would
        // hide a wrong live tree.
        QCOMPARE(f->Shape(), shape);
        QCOMPARE(Stored(), shape);
    }

    void theCursors_data() {
        QTest::addColumn<QString>("dragged");
        QTest::addColumn<QString>("over");
        QTest::addColumn<QString>("part");
        QTest::addColumn<int>("cursor");
        using C = CSTreeCtrl::DropCursor;
        QTest::newRow("a label") << "Note"
                                 << "Link"
                                 << "label" << int(C::MakeChild);
        QTest::newRow("an icon") << "Note"
                                 << "Link"
                                 << "icon" << int(C::InsertBefore);
        QTest::newRow("an indent") << "Note"
                                   << "Child1"
                                   << "indent" << int(C::InsertBefore);
        QTest::newRow("right of a label") << "Note"
                                          << "Link"
                                          << "right" << int(C::MakeChild);
        // A folder must not end up below itself, so both the dragged node and its descendants
        // refuse the drop, whichever part of the row the mouse is over.
        QTest::newRow("the dragged node") << "Folder"
                                          << "Folder"
                                          << "label" << int(C::NoDrop);
        QTest::newRow("inside the dragged node") << "Folder"
                                                 << "Child2"
                                                 << "icon" << int(C::NoDrop);
        // The icon of an ordinary node means "insert before", but the Trash node takes the drop as
        // a child even there.
        QTest::newRow("the Trash node") << "Note"
                                        << "Trash"
                                        << "icon" << int(C::MakeChild);
        // Over an item that is already in the trash even the label means "insert before", so
        // trashed items get no children of their own.
        QTest::newRow("in the trash") << "Note"
                                      << "Child1"
                                      << "label" << int(C::InsertBefore);
        // A node that comes from the trash is refused by the Trash node and by the items under it,
        // but an ordinary node takes it as a child.
        QTest::newRow("from the trash to the Trash node") << "Child1"
                                                          << "Trash"
                                                          << "label" << int(C::NoDrop);
        QTest::newRow("from the trash into the trash") << "Child1"
                                                       << "Child2"
                                                       << "label" << int(C::NoDrop);
        QTest::newRow("from the trash to a node") << "Child1"
                                                  << "Link"
                                                  << "label" << int(C::MakeChild);
        QTest::newRow("nowhere") << "Note"
                                 << ""
                                 << "" << int(C::NoDrop);
    }
    void theCursors() {
        QFETCH(QString, dragged);
        QFETCH(QString, over);
        QFETCH(QString, part);
        QFETCH(int, cursor);
        // Child1 and Child2 are in the trash for the rows that say so.
        if (QString(QTest::currentDataTag()).contains("trash")) {
            f->ClickLabel("Child2");
            f->Key(Qt::Key_Delete);
            f->ClickLabel("Child1");
            f->Key(Qt::Key_Delete);
        }
        // Default for the row with an empty target: a point near the bottom edge, below the few
        // nodes of the fixture. Positions are taken after the deletions, which move the rows.
        QPoint at(f->Surface()->width() / 2, f->Surface()->height() - 5);
        if (!over.isEmpty()) {
            const QModelIndex n = f->Node(over);
            if (part == "label")
                at = f->LabelPoint(n);
            else if (part == "icon")
                at = f->IconPoint(n);
            else if (part == "indent")
                at = QPoint(3, f->tree->visualRect(n).center().y());
            else
                at = QPoint(f->tree->LabelRect(n).right() + 30, f->tree->visualRect(n).center().y());
        }
        StartDrag(f->LabelPoint(f->Node(dragged)), at);
        // Checked for the NoDrop rows as well: a refused target changes the cursor but does not
        // end the drag.
        QVERIFY(f->tree->Dragging());
        QCOMPARE(int(f->tree->CurrentDropCursor()), cursor);
        QTest::keyClick(f->tree.get(), Qt::Key_Shift); // nothing ends a drag but the button
        QVERIFY(f->tree->Dragging());
        QTest::mouseRelease(f->Surface(), Qt::LeftButton, {}, at);
    }

    void severalNodesArriveReversedAndExpanded() {
        // Three nodes dropped together on a label become its first three children, reversed.
        f->ClickLabel("Child2");
        // Ctrl adds to the selection, which now holds Child2, Note and Link in tree order.
        f->ClickIcon("Note", Qt::ControlModifier);
        f->ClickIcon("Link", Qt::ControlModifier);
        // The press comes without Ctrl on a node that is already selected. It must not reduce the
        // selection to that node, or only Note would be dragged.
        StartDrag(Icon("Note"), Label("Child1"));
        QVERIFY(f->tree->SeveralDragged());
        QVERIFY(!f->tree->IsDropHighlighted(f->Node("Child1"))); // no highlight with several
        // One picture row per dragged node.
        const int rows = f->tree->DragPixmap().height();
        QTest::mouseRelease(f->Surface(), Qt::LeftButton, {}, Label("Child1"));
        // The tree order Child2, Note, Link arrives as Link, Note, Child2.
        QCOMPARE(f->Shape(), QStringLiteral("Folder(Child1(Link,Note,Child2)),Trash"));
        QVERIFY(f->tree->isExpanded(f->Node("Child1")));
        QCOMPARE(Stored(), QStringLiteral("Folder(Child1(Link,Note,Child2)),Trash"));
        const auto stored = f->Rows();
        // Both parents have to be updated: Child1 goes from 0 to 3 children, and Folder from 2 to
        // 1 because Child2 left it.
        QCOMPARE(stored.at(child1).nChildren, 3u);
        QCOMPARE(stored.at(folder).nChildren, 1u);

        // A plain click leaves Note alone in the selection, so the next drag carries a single node
        // and the target is highlighted.
        f->ClickLabel("Note");
        StartDrag(Label("Note"), Label("Folder"));
        QVERIFY(!f->tree->SeveralDragged());
        QVERIFY(f->tree->IsDropHighlighted(f->Node("Folder")));
        // With one row per node, the height of this image times three has to equal the height
        // measured with three nodes.
        QCOMPARE(f->tree->DragPixmap().height() * 3, rows);
        QTest::mouseRelease(f->Surface(), Qt::LeftButton, {}, Label("Folder"));
    }

    void aDragWithin80MsOfThePressIsIgnored() {
        // The first move comes after 20 ms, inside the guard, so no drag starts although the mouse
        // travels far enough.
        StartDrag(Label("Note"), Label("Link"), 20);
        QVERIFY(!f->tree->Dragging());
        QTest::mouseRelease(f->Surface(), Qt::LeftButton, {}, Label("Link"));
        QCOMPARE(f->Shape(), QStringLiteral("Folder(Child1,Child2),Note,Link,Trash"));
    }

    void aDropOnTheTrashMovesEverySelectedNodeThere() {
        f->ClickLabel("Folder");
        f->ClickIcon("Link", Qt::ControlModifier);
        Drag(Icon("Link"), Label("Trash"));
        // Folder is not kept as a subtree: its children become separate entries under Trash. The
        // moved nodes Folder, Child1, Child2, Link appear there in reverse.
        QCOMPARE(f->Shape(), QStringLiteral("Note,Trash(Link,Child2,Child1,Folder)"));
        // Child1 and Child2 were not selected themselves but go along with Folder. State 2 marks
        // an item in the trash.
        for (const std::string& uuid : {folder, child1, child2, link})
            QCOMPARE(StateOf(uuid), 2);
        QCOMPARE(StateOf(note), 0);
        // Trashed items lose their rows, so only the row of Note remains.
        QCOMPARE(f->Rows().size(), size_t(1));
    }

    void everyNodeDraggedOutOfTheTrashIsRestored() {
        f->ClickLabel("Note");
        f->Key(Qt::Key_Delete);
        f->ClickLabel("Link");
        f->Key(Qt::Key_Delete);
        QCOMPARE(StateOf(note), 2);
        f->ClickLabel("Note");
        f->ClickIcon("Link", Qt::ControlModifier);
        // The drag starts on Link only, yet both selected nodes must return to state 0 and land
        // before the children Folder already had.
        Drag(Icon("Link"), Label("Folder"));
        QCOMPARE(StateOf(note), 0);
        QCOMPARE(StateOf(link), 0);
        QCOMPARE(f->Shape(), QStringLiteral("Folder(Note,Link,Child1,Child2),Trash"));
        QCOMPARE(Stored(), QStringLiteral("Folder(Note,Link,Child1,Child2),Trash"));
    }

    void scrollsWhileTheMouseIsAboveOrBelow() {
        for (int i = 0; i < 80; ++i)
            f->NewItem("Extra " + std::to_string(100 + i));
        f->Fill();
        QScrollBar* bar = f->tree->verticalScrollBar();
        bar->setValue(20);
        // Taken after the scroll bar is set, because the scroll position decides which node lies
        // in the middle of the surface.
        const QPoint from = f->LabelPoint(f->tree->indexAt(QPoint(80, f->Surface()->height() / 2)));
        StartDrag(from, QPoint(from.x(), -10));
        QVERIFY(f->tree->AutoScrolling());
        // Starting from 20, a value below 18 needs more than a single small step, so the scrolling
        // has to go on while the mouse rests above the surface.
        QVERIFY(WaitUntil([&] { return bar->value() < 18; }));
        QTest::mouseMove(f->Surface(), QPoint(from.x(), f->Surface()->height() + 10));
        const int low = bar->value();
        QVERIFY(WaitUntil([&] { return bar->value() > low + 1; }));
        QTest::mouseMove(f->Surface(), QPoint(from.x(), f->Surface()->height() / 2));
        QVERIFY(!f->tree->AutoScrolling());
        // The shape is kept before the release, since a release outside the surface must leave it
        // as it is.
        const QString shape = f->Shape();
        QTest::mouseRelease(f->Surface(), Qt::LeftButton, {}, QPoint(from.x(), -10)); // nowhere
        QCOMPARE(f->Shape(), shape);
    }
};

std::unique_ptr<QObject> MakeTreeDragTest() {
    return std::make_unique<TreeDragTest>();
}

} // namespace velkin::testing

#include "TreeDragTest.moc"
