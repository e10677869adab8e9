#pragma once

// The item tree as the panel holds it, over a real item store (a database file with the page
// codec in a temporary folder), with the English texts, on the offscreen platform. The host
// records what the tree tells the panel.

#include "config/AppSettings.h"
#include "config/LangText.h"
#include "config/Profile.h"
#include "store/ItemStore.h"
#include "store/records/ItemListBuffer.h"
#include "store/sql/CppSQLite3DB.h"
#include "tests/support/ModalDriver.h"
#include "tests/support/TempDir.h"
#include "tests/support/Version5Writer.h"
#include "ui/tree/CVkTree.h"

#include <QAbstractButton>
#include <QMenu>
#include <QMessageBox>
#include <QtTest>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velkin::testing {

struct RecordingHost : ItemTreeHost {
    std::vector<std::string> selected; // each OnItemSelected: the item's id, or "" for none
    std::vector<std::pair<std::string, std::string>> titles;
    int infoLine = 0;
    int createRequests = 0;
    int simpleView = 0;
    std::vector<std::string> viewConflict;
    std::vector<std::string> solveConflict;
    int refreshPanel = 0;

    void OnItemSelected(const TreeItemInfo* item) override { selected.push_back(item ? item->uuid : std::string()); }
    void OnTitleEdited(const std::string& uuid, const std::string& title) override { titles.emplace_back(uuid, title); }
    void RefreshInfoLine() override { ++infoLine; }
    void CreateNewItemRequested() override { ++createRequests; }
    void ToggleSimpleView() override { ++simpleView; }
    void ViewConflict(const std::string& uuid) override { viewConflict.push_back(uuid); }
    void SolveConflict(const std::string& uuid) override { solveConflict.push_back(uuid); }
    void RefreshPanel() override { ++refreshPanel; }
};

// A stored item's row as a test writes it straight into a generated view block.
struct GenItem {
    std::string uuid;
    std::string title;
    int state = 0;
    std::string url;
    int conflict = 0;
    int pasteKey = 0;
    int openKey = 0;
    bool isProtected = false;
};
inline GenItem Gen(const std::string& uuid, const std::string& title, int state = 0) {
    GenItem g;
    g.uuid = uuid;
    g.title = title;
    g.state = state;
    return g;
}
struct GenRow {
    std::string uuid, parent, previous;
    uint32_t children = 0;
    bool expand = false;
};

// A 22-character id that sorts by `name`.
inline std::string Id(const std::string& name) {
    std::string id = name.substr(0, 22);
    id.resize(22, '_');
    return id;
}

inline std::string Block(DataView view, const std::vector<GenItem>& items, const std::vector<GenRow>& rows) {
    ItemListBuffer b;
    b.view = view;
    for (const GenItem& g : items) {
        ItemListEntry e;
        e.row.uuid = g.uuid;
        e.row.n8State = static_cast<uint8_t>(g.state);
        e.row.n8Conflict = static_cast<uint8_t>(g.conflict);
        e.row.n8PasteKey = static_cast<uint8_t>(g.pasteKey);
        e.row.n8OpenUrlKey = static_cast<uint8_t>(g.openKey);
        e.row.isProtected = g.isProtected ? 1 : 0;
        e.title = g.title;
        e.url = g.url;
        b.items.push_back(e);
    }
    for (const GenRow& g : rows) {
        TreeRow r;
        r.uuid = g.uuid;
        r.parentUuid = g.parent;
        r.previousUuid = g.previous;
        r.nChildren = g.children;
        r.bExpand = g.expand ? 1 : 0;
        b.tree.push_back(r);
    }
    return b.Build();
}

class TreeFixture {
public:
    TreeFixture() {
        for (const char* v : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
            qputenv(v, QByteArray::fromStdString(home.File(v)));
        ResetSettings();
        WriteProfileString(profile::kConfig, profile::kUiText, VELKIN_LANG_DIR "/english.ini");
        InitLanguage();
        store.SetKeyMaterial(TestKeyMaterial());
        if (!store.CreateDatabase(home.File("items.velkin"), "", ""))
            qFatal("cannot create the test database");
        tree = std::make_unique<CVkTree>(store, host);
        tree->resize(420, 560);
        tree->show();
    }
    ~TreeFixture() {
        CancelPendingAnswers();
        tree.reset();
    }

    // ---- The store ----
    std::string NewItem(const std::string& title) { return store.CreateItem(title, "").value_or(""); }
    std::string NewLink(const std::string& title, const std::string& url, int browser = 0) {
        return store.AddLinkItem(title, url, browser).uuid;
    }
    void SaveRows(const std::vector<GenRow>& rows) {
        TreeSaveBuffer save;
        for (const GenRow& g : rows) {
            TreeRow r;
            r.uuid = g.uuid;
            r.parentUuid = g.parent;
            r.previousUuid = g.previous;
            r.nChildren = g.children;
            r.bExpand = g.expand ? 1 : 0;
            save.rows.push_back(r);
        }
        QVERIFY(store.SaveTree(save, true));
    }
    ItemListBuffer View(DataView view = DataView::Tree) {
        const auto block = store.FillView(kViewItems, view);
        return block ? ItemListBuffer::Parse(*block).value_or(ItemListBuffer{}) : ItemListBuffer{};
    }
    // The tree rows the store holds, as FillView hands them out.
    std::map<std::string, TreeRow> Rows() {
        std::map<std::string, TreeRow> rows;
        for (const TreeRow& r : View().tree)
            rows[r.uuid.str()] = r;
        return rows;
    }
    // Every row of vk_tree, also of items the store does not know (generated blocks).
    std::map<std::string, TreeRow> StoredRows() {
        std::map<std::string, TreeRow> rows;
        auto db = store.Connect();
        CppSQLite3Query q = db->execQuery("SELECT szUuid,szParentUuid,szPreviousUuid,nChildren,bExpand FROM vk_tree");
        for (; !q.eof(); q.nextRow()) {
            TreeRow r;
            r.uuid = q.getStringField(0);
            r.parentUuid = q.getStringField(1);
            r.previousUuid = q.getStringField(2);
            r.nChildren = static_cast<uint32_t>(q.getIntField(3));
            r.bExpand = static_cast<uint8_t>(q.getIntField(4));
            rows[r.uuid.str()] = r;
        }
        return rows;
    }
    std::optional<ItemDetail> Item(const std::string& uuid) { return store.LoadItem(uuid, ""); }

    // ---- The tree ----
    void Fill(DataView view = DataView::Tree, const std::string& remembered = {}, bool foldTrash = false) {
        const auto block = store.FillView(kViewItems, view);
        QVERIFY(block);
        tree->Fill(*block, remembered, foldTrash);
    }
    ItemTreeModel& Model() { return *tree->Model(); }
    // The node showing `title` (the label up to its shortcut suffix), or the Trash node for "Trash".
    QModelIndex Node(const QString& title) {
        std::vector<QModelIndex> pending{QModelIndex()};
        while (!pending.empty()) {
            const QModelIndex p = pending.back();
            pending.pop_back();
            for (int r = 0; r < Model().rowCount(p); ++r) {
                const QModelIndex n = Model().index(r, 0, p);
                if (Model().data(n, Qt::EditRole).toString() == title ||
                    (Model().Node(n).trashNode && title == QStringLiteral("Trash")))
                    return n;
                pending.push_back(n);
            }
        }
        return {};
    }
    // The tree as text: labels, children in brackets, "Trash" for the Trash node.
    QString Shape(const QModelIndex& parent = {}) {
        QStringList parts;
        for (int r = 0; r < Model().rowCount(parent); ++r) {
            const QModelIndex n = Model().index(r, 0, parent);
            QString part = Model().data(n).toString();
            if (Model().rowCount(n) > 0)
                part += "(" + Shape(n) + ")";
            parts << part;
        }
        return parts.join(',');
    }
    // The labels of the selected nodes in the order shown, and the focused node's.
    QStringList Selected() {
        QStringList labels;
        for (const QModelIndex& n : tree->SelectedNodes())
            labels << Model().data(n).toString();
        return labels;
    }
    QString Focused() {
        return tree->FocusedNode().isValid() ? Model().data(tree->FocusedNode()).toString() : QString();
    }

    // ---- The user's hand ----
    QWidget* Surface() { return tree->viewport(); }
    QPoint LabelPoint(const QModelIndex& n) { return tree->LabelRect(n).center(); }
    QPoint IconPoint(const QModelIndex& n) { return tree->IconRect(n).center(); }
    QPoint ButtonPoint(const QModelIndex& n) {
        return tree->visualRect(n).topLeft() + QPoint(-tree->indentation() / 2, 14);
    }
    // A click where the node is shown (scrolled into view first, as the user would).
    void ClickLabel(const QString& title, Qt::KeyboardModifiers mods = {}) {
        tree->scrollTo(Node(title));
        QTest::mouseClick(Surface(), Qt::LeftButton, mods, LabelPoint(Node(title)));
    }
    void ClickIcon(const QString& title, Qt::KeyboardModifiers mods = {}) {
        tree->scrollTo(Node(title));
        QTest::mouseClick(Surface(), Qt::LeftButton, mods, IconPoint(Node(title)));
    }
    // Ends a label edit with `key` (Return commits once events run); false when none was open.
    bool EndEdit(Qt::Key key) {
        QWidget* editor = tree->LabelEditor();
        if (!editor)
            return false;
        QTest::keyClick(editor, key);
        return WaitUntil([this] { return !tree->EditingLabel(); });
    }
    void Key(int key, Qt::KeyboardModifiers mods = {}) { QTest::keyClick(tree.get(), Qt::Key(key), mods); }

    // Opens the context menu of `title` with a right click and chooses the entry along `path`
    // (submenus first), or only notes the entries when `path` is empty and closes the menu.
    QStringList ChooseFromMenu(const QString& title, const QStringList& path) {
        auto seen = std::make_shared<QStringList>();
        Answer(path, seen, 0);
        QTest::mouseClick(Surface(), Qt::RightButton, {}, LabelPoint(Node(title)));
        return *seen;
    }
    // Answers the next message box with `button`, noting its text.
    void AnswerMessageBox(QMessageBox::StandardButton button) {
        WhenModal([this, button](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            if (!box)
                return;
            messages << box->text();
            box->button(button)->click();
        });
    }

    TempDir home;
    ItemStore store;
    RecordingHost host;
    std::unique_ptr<CVkTree> tree;
    QStringList messages;

private:
    static QStringList Texts(QMenu* menu) {
        QStringList texts;
        for (QAction* a : menu->actions())
            texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
        return texts;
    }
    static QAction* Find(QMenu* menu, const QString& text) {
        for (QAction* a : menu->actions())
            if (a->text() == text)
                return a;
        return nullptr;
    }
    void Answer(const QStringList& path, std::shared_ptr<QStringList> seen, int level) {
        const QString next = path.value(level);
        WhenFound(
            [next, level]() -> QMenu* {
                auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                if (!menu || (level > 0 && !Find(menu, next)))
                    return nullptr;
                return menu;
            },
            [this, path, seen, level, next](QMenu* menu) {
                if (level == 0)
                    *seen = Texts(menu);
                QAction* action = next.isEmpty() ? nullptr : Find(menu, next);
                if (!action) {
                    for (QWidget* w = QApplication::activePopupWidget(); w; w = QApplication::activePopupWidget())
                        w->close();
                    return;
                }
                if (action->menu() && level + 1 < path.size())
                    Answer(path, seen, level + 1);
                QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
            },
            5000);
    }
};

} // namespace velkin::testing
