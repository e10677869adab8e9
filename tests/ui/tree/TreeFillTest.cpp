// Filling the item tree from view blocks made by hand (damaged orders, items without rows, the
// trash) and from the store, and what the fill writes back.

#include "tests/ui/tree/TreeFixture.h"
#include "tests/ui/tree/TreeTests.h"
#include "ui/tree/ItemIcons.h"

#include <QAccessible>

namespace velkin::testing {
namespace {

// Feeds the tree with view blocks and checks the nodes it builds, the selection, labels and icons,
// and the rows the fill writes to correct the stored order. Most tests describe items and rows by
// hand, pack them with Block() and pass the result to Fill() with a remembered id and a flag that
// folds the trash. Hand-made blocks bypass the store, so the rows found there afterwards are those
// the fill wrote. This depends on a new fixture for each data row. The last test starts from items
// in the store instead.
const std::string A = Id("a"), B = Id("b"), C = Id("c"), D = Id("d"), E = Id("e"), N = Id("n"), N1 = Id("n1"),
                  N2 = Id("n2"), P = Id("p"), Q = Id("q"), T1 = Id("t1"), T2 = Id("t2"), X = Id("x"), Y = Id("y");
// No item has this id, so a row that names it as parent or previous sibling has a broken link.
const std::string Missing = Id("zz-missing");

// The title is the part of the id before the first underscore, in capitals, so Id("n1") shows as
// N1 in the expected shapes. State 0 is an ordinary item, 1 a hot one and 2 one in the trash.
GenItem Item(const std::string& id, int state = 0) {
    GenItem g;
    g.uuid = id;
    g.title = QString::fromStdString(id.substr(0, id.find('_'))).toUpper().toStdString();
    g.state = state;
    return g;
}

// The written rows must be complete: their number is compared as well, so an empty list means that
// the fill must write nothing. Whether a row is expanded is not compared.
struct FillCase {
    const char* name;
    DataView view;
    std::vector<GenItem> items;
    std::vector<GenRow> rows;
    const char* shape;
    // Rows the fill must have written: id, parent, previous, children.
    std::vector<GenRow> written;
};

// In the cycle case P and Q name each other as parent and neither reaches the root. P is moved to
// the root and Q stays below it. Both rows are written: P because its parent is cleared, Q because
// its child count drops from 1 to 0.
const std::vector<FillCase>& Cases() {
    // In the broken chain, A and B are linked, but C names a missing item as its previous one. C
    // and D follow in stored order, and only C is written, now with B as its previous item,
    // because the link from D to C was already right. The list is built on the first call and
    // lives until the program ends, so references to it stay valid.
    static const std::vector<FillCase> cases = {
        {"a chain stored out of order",
         DataView::Tree,
         {Item(A), Item(B), Item(C)},
         {{C, "", B}, {A, "", ""}, {B, "", A}},
         "A,B,C,Trash",
         {}},
        {"a broken chain: the chained rows, then the others in stored order",
         DataView::Tree,
         {Item(A), Item(B), Item(C), Item(D)},
         {{A, "", ""}, {B, "", A}, {C, "", Missing}, {D, "", C}},
         "A,B,C,D,Trash",
         {{C, "", B}}},
        {"items without a row go first at the root by id",
         DataView::Tree,
         {Item(A), Item(N2), Item(B), Item(N1)},
         {{A, "", ""}, {B, "", A}},
         "N1,N2,A,B,Trash",
         {{N1, "", ""}, {N2, "", N1}, {A, "", N2}}},
        {"the empty root row the store reads for an item without one",
         DataView::Tree,
         {Item(A), Item(B), Item(N)},
         {{N, "", ""}, {A, "", ""}, {B, "", A}},
         "N,A,B,Trash",
         {{N, "", ""}, {A, "", N}}},
        {"child counts follow the children found",
         DataView::Tree,
         {Item(A), Item(B), Item(D), Item(E)},
         {{A, "", "", 0, true}, {B, "", A, 3}, {D, A, ""}, {E, B, ""}},
         "A(D),B(E),Trash",
         {{A, "", "", 1}, {B, "", A, 1}}},
        {"an item cut off from the root keeps what is below it",
         DataView::Tree,
         {Item(A), Item(X), Item(Y)},
         {{A, "", ""}, {X, Missing, "", 1}, {Y, X, ""}},
         "X(Y),A,Trash",
         {{X, "", "", 1}, {A, "", X}}},
        {"a cycle of parents ends at the root",
         DataView::Tree,
         {Item(P), Item(Q)},
         {{P, Q, "", 1}, {Q, P, "", 1}},
         "P(Q),Trash",
         {{P, "", "", 1}, {Q, P, "", 0}}},
        {"trashed items under the Trash node by id",
         DataView::Tree,
         {Item(T2, 2), Item(A), Item(T1, 2)},
         {{A, "", ""}},
         "A,Trash(T1,T2)",
         {}},
        {"the help view has no Trash node", DataView::Help, {Item(A), Item(T1, 2)}, {{A, "", ""}}, "A", {}},
        {"a flat view keeps the block's order and names local copies",
         DataView::Hot,
         {Item(B), Item(A),
          [] {
              // A local copy is marked by conflict 2, and the tree adds the suffix to its title.
              GenItem c = Item(C);
              c.conflict = 2;
              return c;
          }()},
         {},
         "B,A,C [Local copy]",
         {}},
    };
    return cases;
}

} // namespace

class TreeFillTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TreeFixture> f;

private slots:
    void init() { f = std::make_unique<TreeFixture>(); }
    void cleanup() { f.reset(); }

    void fillsGeneratedBlocks_data() {
        // The column holds just an index into Cases(), which spares FillCase from being registered
        // as a Qt meta type.
        QTest::addColumn<int>("index");
        for (size_t i = 0; i < Cases().size(); ++i)
            QTest::newRow(Cases()[i].name) << static_cast<int>(i);
    }
    void fillsGeneratedBlocks() {
        QFETCH(int, index);
        const FillCase& c = Cases()[size_t(index)];
        f->tree->Fill(Block(c.view, c.items, c.rows), {}, false);
        QCOMPARE(f->Shape(), QString::fromLatin1(c.shape));
        // The block did not come from the store, so a row found here was written by this fill.
        const auto stored = f->StoredRows();
        // Catches needless writes, which the loop below would not notice because it looks only for
        // the expected rows.
        QCOMPARE(stored.size(), c.written.size());
        for (const GenRow& w : c.written) {
            // Checked before at(), so that a missing row fails with its id instead of throwing an
            // exception.
            QVERIFY2(stored.count(w.uuid), w.uuid.c_str());
            const TreeRow& r = stored.at(w.uuid);
            QCOMPARE(r.parentUuid.str(), w.parent);
            QCOMPARE(r.previousUuid.str(), w.previous);
            QCOMPARE(r.nChildren, w.children);
        }
    }

    void expandsByTheRowsAndFoldsTheTrashWhenAsked() {
        // Both A and B have a child, so the different flags in their rows make a visible
        // difference.
        const std::string block = Block(DataView::Tree, {Item(A), Item(B), Item(D), Item(E), Item(T1, 2)},
                                        {{A, "", "", 1, true}, {B, "", A, 1, false}, {D, A, ""}, {E, B, ""}});
        f->tree->Fill(block, {}, false);
        QVERIFY(f->tree->isExpanded(f->Node("A")));
        QVERIFY(!f->tree->isExpanded(f->Node("B")));
        QVERIFY(f->tree->isExpanded(f->Node("Trash")));
        // The same block with only the flag changed: the Trash node was open after the first fill
        // and must be closed after this one.
        f->tree->Fill(block, {}, true);
        QVERIFY(!f->tree->isExpanded(f->Node("Trash")));
    }

    void selectsTheRememberedItem_data() {
        QTest::addColumn<QString>("remembered");
        QTest::addColumn<QString>("selected");
        QTest::newRow("an item below a folder") << QString::fromStdString(D) << "D";
        QTest::newRow("an item in the trash") << QString::fromStdString(T1) << "T1";
        // An id that is not in the block is treated like an empty one, and the selection falls
        // back to the first node.
        QTest::newRow("an unknown id: the first node") << QString::fromStdString(Missing) << "A";
        QTest::newRow("no id: the first node") << QString() << "A";
    }
    void selectsTheRememberedItem() {
        QFETCH(QString, remembered);
        QFETCH(QString, selected);
        // The row of A says it is folded. When D is remembered, the fill therefore has to open A,
        // or the selected node would stay hidden.
        f->tree->Fill(Block(DataView::Tree, {Item(A), Item(D), Item(T1, 2)}, {{A, "", "", 1, false}, {D, A, ""}}),
                      remembered.toStdString(), false);
        QCOMPARE(f->Selected(), QStringList{selected});
        QCOMPARE(f->Focused(), selected);
        QVERIFY(f->tree->IsShown(f->tree->FocusedNode()));
        // The host must have been told about the selection too: the last id it received has to be
        // that of the focused node.
        QCOMPARE(QString::fromStdString(f->host.selected.back()),
                 QString::fromStdString(Model().Node(f->tree->FocusedNode()).uuid.str()));
    }

    void aDamagedBlockFillsNothing_data() {
        QTest::addColumn<QByteArray>("block");
        // Each row damages a copy of this valid block in one way, so the failure can come only
        // from that damage.
        const std::string good = Block(DataView::Tree, {Item(A)}, {{A, "", ""}});
        QTest::newRow("shorter than its header") << QByteArray::fromStdString(good.substr(0, 19));
        std::string marker = good;
        marker[6] = 1;
        QTest::newRow("a wrong marker") << QByteArray::fromStdString(marker);
        QTest::newRow("cut short") << QByteArray::fromStdString(good.substr(0, good.size() - 3));
    }
    void aDamagedBlockFillsNothing() {
        QFETCH(QByteArray, block);
        // One node is put in first. The count of 0 afterwards shows that a damaged block also
        // clears the old contents, and that not even a Trash node is left.
        f->tree->Fill(Block(DataView::Tree, {Item(B)}, {}), {}, false);
        // The length is passed explicitly, since a view made from the pointer alone would end at
        // the first zero byte.
        f->tree->Fill(std::string_view(block.constData(), size_t(block.size())), {}, false);
        QCOMPARE(f->tree->NodeCount(), 0);
    }

    void labelsCarryTheShortcutKeys_data() {
        QTest::addColumn<int>("paste");
        QTest::addColumn<int>("open");
        QTest::addColumn<QString>("label");
        // A key of 0 means that no shortcut is set. With both set, the paste key comes first and a
        // semicolon separates the two.
        QTest::newRow("none") << 0 << 0 << "Plan";
        QTest::newRow("paste") << 3 << 0 << "Plan ( Paste: Ctrl + 3 )";
        QTest::newRow("open, key 10 is the digit 0") << 0 << 10 << "Plan ( Open: Alt + 0 )";
        QTest::newRow("both") << 1 << 9 << "Plan ( Paste: Ctrl + 1 ; Open: Alt + 9 )";
    }
    void labelsCarryTheShortcutKeys() {
        QFETCH(int, paste);
        QFETCH(int, open);
        QFETCH(QString, label);
        GenItem plan = Item(A);
        plan.title = "Plan";
        plan.pasteKey = paste;
        plan.openKey = open;
        f->tree->Fill(Block(DataView::Tree, {plan}, {{A, "", ""}}), {}, false);
        const QModelIndex node = f->Node("Plan");
        QCOMPARE(Model().data(node).toString(), label);
        // The edit role carries the bare title, so the shortcut text does not get into the title
        // when a node is renamed.
        QCOMPARE(Model().data(node, Qt::EditRole).toString(), QStringLiteral("Plan"));
        // Screen readers read the label of each node.
        QAccessibleInterface* view = QAccessible::queryAccessibleInterface(f->tree.get());
        QVERIFY(view);
        QStringList names;
        for (int i = 0; i < view->childCount(); ++i)
            names << view->child(i)->text(QAccessible::Name);
        // On failure the message lists the names that were found.
        QVERIFY2(names.contains(label), qPrintable(names.join('|')));
        QVERIFY(!view->text(QAccessible::Name).isEmpty());
    }

    void picturesAndOverlays_data() {
        QTest::addColumn<int>("state");
        QTest::addColumn<bool>("isProtected");
        QTest::addColumn<int>("conflict");
        QTest::addColumn<bool>("link");
        QTest::addColumn<int>("image");
        QTest::addColumn<int>("overlay");
        QTest::newRow("note") << 0 << false << 0 << false << 17 << 0;
        QTest::newRow("link of an unknown browser") << 0 << false << 0 << true << 18 << 0;
        QTest::newRow("encrypted") << 0 << true << 0 << false << 17 << 14;
        QTest::newRow("hot") << 1 << false << 0 << false << 17 << 13;
        // Hot alone gives 13 and encrypted alone 14, while the two together have an overlay of
        // their own, 15. In the next row the item is hot and encrypted too, but the conflict wins
        // and gives 9.
        QTest::newRow("hot and encrypted") << 1 << true << 0 << false << 17 << 15;
        QTest::newRow("with a conflict copy") << 1 << true << 1 << false << 17 << 9;
        QTest::newRow("in the trash") << 2 << false << 0 << false << 17 << 16;
    }
    void picturesAndOverlays() {
        QFETCH(int, state);
        QFETCH(bool, isProtected);
        QFETCH(int, conflict);
        QFETCH(bool, link);
        QFETCH(int, image);
        QFETCH(int, overlay);
        GenItem g = Item(A, state);
        g.isProtected = isProtected;
        g.conflict = conflict;
        g.url = link ? "example.org" : "";
        f->tree->Fill(Block(DataView::Tree, {g, Item(B)}, {{B, "", ""}, {A, "", B}}), {}, false);
        const QIcon shown = Model().data(f->Node("A"), Qt::DecorationRole).value<QIcon>();
        // QIcon has no equality operator, so the cache keys are compared. They match only if
        // ItemIcon() hands out the same shared icon each time it is asked for the same pair of
        // numbers.
        QCOMPARE(shown.cacheKey(), ItemIcon(image, overlay).cacheKey());
        // A node with children shows the folder.
        f->tree->Fill(Block(DataView::Tree, {Item(B), Item(D)}, {{B, "", "", 1}, {D, B, ""}}), {}, false);
        QCOMPARE(Model().data(f->Node("B"), Qt::DecorationRole).value<QIcon>().cacheKey(), ItemIcon(20, 0).cacheKey());
    }

    void fillsAHundredThousandItems() {
        // 100 folders of 997 items, each folder's chain broken once; 200 items without rows.
        std::vector<GenItem> items;
        std::vector<GenRow> rows;
        items.reserve(100000);
        auto id = [](char kind, int n) {
            // One letter, six digits and the underscores make 22 characters, and the buffer has
            // one more for the terminating zero. The leading zeros make the order of the ids agree
            // with the order of the numbers.
            char text[23];
            std::snprintf(text, sizeof text, "%c%06d_______________", kind, n);
            return std::string(text, 22);
        };
        std::string previousFolder;
        for (int folder = 0; folder < 100; ++folder) {
            const std::string fid = id('f', folder);
            GenItem fi;
            fi.uuid = fid;
            fi.title = "F" + std::to_string(folder);
            items.push_back(fi);
            // The chain of the folders themselves is intact. Only the first folder is expanded.
            rows.push_back({fid, "", previousFolder, 997, folder == 0});
            previousFolder = fid;
            std::string previous;
            for (int child = 0; child < 997; ++child) {
                // Steps of 1000 keep the numbers unique, as a folder has 997 children: child 500
                // of folder 3 gets 3500.
                const std::string cid = id('i', folder * 1000 + child);
                GenItem ci;
                ci.uuid = cid;
                ci.title = "I" + std::to_string(folder * 1000 + child);
                items.push_back(ci);
                // Child 501 still names child 500 as its previous item, so one row per folder
                // needs correcting, not the whole rest of the chain.
                rows.push_back({cid, fid, child == 500 ? Missing : previous});
                previous = cid;
            }
        }
        // Added from the highest number down and without rows, so N0 can come first only if the
        // fill sorts these items by id.
        for (int n = 199; n >= 0; --n) {
            GenItem ni;
            ni.uuid = id('n', n);
            ni.title = "N" + std::to_string(n);
            items.push_back(ni);
        }
        // 100 folders with 997 children each make 99,800 items, and the 200 without rows complete
        // the number.
        QCOMPARE(items.size(), size_t(100000));
        f->tree->Fill(Block(DataView::Tree, items, rows), id('i', 250), false);

        // One more than the items, for the Trash node.
        QCOMPARE(f->tree->NodeCount(), 100001);
        QCOMPARE(Model().rowCount(), 200 + 100 + 1);
        QCOMPARE(Model().data(Model().index(0, 0)).toString(), QStringLiteral("N0"));
        QCOMPARE(Model().data(Model().index(200, 0)).toString(), QStringLiteral("F0"));
        const QModelIndex first = Model().index(200, 0);
        QCOMPARE(Model().rowCount(first), 997);
        // The chain up to the break, then the rest of the folder in stored order.
        QCOMPARE(Model().data(Model().index(499, 0, first)).toString(), QStringLiteral("I499"));
        QCOMPARE(Model().data(Model().index(500, 0, first)).toString(), QStringLiteral("I500"));
        QCOMPARE(Model().data(Model().index(996, 0, first)).toString(), QStringLiteral("I996"));
        QCOMPARE(f->Focused(), QStringLiteral("I250"));
        QVERIFY(f->tree->isExpanded(first));
        // Written: the 200 new rows, the former first root row, and per folder the broken one.
        const auto written = f->StoredRows();
        // The first folder is among the written rows because it used to start the root level and
        // now follows N199. The other folders keep their previous item and are not written.
        QCOMPARE(written.size(), size_t(200 + 1 + 100));
        QCOMPARE(written.at(id('i', 500)).previousUuid.str(), id('i', 499));
        QCOMPARE(written.at(id('f', 0)).previousUuid.str(), id('n', 199));
    }

    void fillsFromTheStoreAndWritesTheRowsItGave() {
        const std::string a = f->NewItem("Alpha");
        const std::string b = f->NewItem("Beta");
        f->Fill();
        QCOMPARE(Model().rowCount(), 3); // two items and the Trash node
        auto rows = f->Rows();
        // Ids are read from the model because the creation order does not tell which of the two
        // sorts first.
        const std::string firstId = Model().Node(Model().index(0, 0)).uuid.str();
        const std::string secondId = Model().Node(Model().index(1, 0)).uuid.str();
        QCOMPARE(rows.at(firstId).previousUuid.str(), std::string());
        QCOMPARE(rows.at(secondId).previousUuid.str(), firstId);
        // Neither item had a row yet, so the smaller id has to come first, whichever title it
        // belongs to.
        QVERIFY(std::min(a, b) == firstId);
        // Filled again, the same order and nothing new to write.
        const QString shape = f->Shape();
        // This time the order comes from the rows the first fill wrote, so they must describe the
        // same tree.
        f->Fill();
        QCOMPARE(f->Shape(), shape);
    }

private:
    ItemTreeModel& Model() { return f->Model(); }
};

std::unique_ptr<QObject> MakeTreeFillTest() {
    return std::make_unique<TreeFillTest>();
}

} // namespace velkin::testing

#include "TreeFillTest.moc"
