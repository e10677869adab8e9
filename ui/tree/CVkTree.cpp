/*
 * Fills the tree from blocks of items and carries the user's changes to the model, the store and
 * the stored order. Fill builds all nodes at once, while FillPaged shows a first page and
 * RestArrived appends what a worker thread reads. Creating and trashing ask the store first;
 * places then reach m_order, which WriteOrder saves. In a hierarchical view SyncRow copies places
 * from the rows, while a flat list loads the order through EnsureOrder and edits it directly.
 * While m_quiet is set, selection and expansion changes reach neither the host nor the order.
 */
#include "ui/tree/CVkTree.h"

#include "config/LangText.h"
#include "store/ItemStore.h"
#include "store/records/ItemBlock.h"
#include "store/sql/CppSQLite3DB.h"
#include "ui/tree/TreeCommands.h"

#include <QKeyEvent>
#include <QScrollBar>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <unordered_map>

namespace velkin {
namespace {

ItemNode NodeOf(const BlockItem& item) {
    ItemNode n;
    n.uuid = item.row.uuid;
    n.state = item.row.n8State;
    n.isProtected = item.row.isProtected;
    n.conflict = item.row.n8Conflict;
    n.browser = item.row.n8Browser;
    n.openKey = item.row.n8OpenUrlKey;
    n.pasteKey = item.row.n8PasteKey;
    n.hasChildren = item.row.hasChildren;
    n.title = item.title;
    n.url = item.url;
    return n;
}

struct UuidLess {
    bool operator()(const UuidText& a, const UuidText& b) const { return a.view() < b.view(); }
};

std::string Today() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", &local);
    return text;
}

} // namespace

CVkTree::CVkTree(ItemStore& store, ItemTreeHost& host, QWidget* parent) : CVkTreeBase(store, host, parent) {
    connect(&m_rest, &QFutureWatcherBase::finished, this, &CVkTree::RestArrived);
    setObjectName(QStringLiteral("itemTree"));
    setAccessibleName(QString::fromStdString(LoadLangText(275, lang::kPanel)));
    ItemTreeModel::Texts texts = m_model->texts();
    texts.trashLabel = QString::fromStdString(LoadLangText(2, lang::kLabel));
    texts.localCopy = QString::fromStdString(LoadLangText(206, lang::kPanel));
    m_model->SetTexts(std::move(texts));
    connect(this, &QTreeView::expanded, this, [this](const QModelIndex& n) { OnExpansion(n, true); });
    connect(this, &QTreeView::collapsed, this, [this](const QModelIndex& n) { OnExpansion(n, false); });
    // A node's folder picture follows its children, whatever moved them.
    connect(m_model, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex& parent) { RefreshNode(parent, true); });
    connect(m_model, &QAbstractItemModel::rowsRemoved, this,
            [this](const QModelIndex& parent) { RefreshNode(parent, true); });
    connect(m_model, &QAbstractItemModel::rowsMoved, this,
            [this](const QModelIndex& from, int, int, const QModelIndex& to) {
                RefreshNode(from, true);
                RefreshNode(to, true);
            });
}

CVkTree::~CVkTree() {
    m_quiet = true;
}

// Empty for an invalid index and for the Trash node, which SyncRow relies on when a node has no
// parent or no sibling above it.
std::string_view CVkTree::UuidOf(const QModelIndex& node) const {
    return IsItem(node) ? m_model->Node(node).uuid.view() : std::string_view();
}

// ---- Filling and emptying ----

void CVkTree::Clear() {
    // First of all, so that rows read for the old contents cannot be appended to the empty tree.
    StopPaging();
    m_quiet = true;
    m_model->Clear();
    m_order.Clear();
    m_orderLoaded = false;
    m_quiet = false;
}

// Returns the id to select again later, empty when the focus is on no item. The id is copied and
// the scroll position taken before Clear, which destroys the nodes both come from.
std::string CVkTree::Empty() {
    const QModelIndex focused = currentIndex();
    std::string selected = IsItem(focused) ? std::string(UuidOf(focused)) : std::string();
    // The remembered item has not arrived yet and the user chose no other: it stays remembered.
    if (m_paging.active && !m_paging.remembered.empty() && m_model->IdOf(focused) == m_paging.chosen)
        selected = m_paging.remembered.str();
    Scroll& scroll = m_scroll[static_cast<size_t>(m_view)];
    scroll.horizontal = horizontalScrollBar()->value();
    scroll.vertical = verticalScrollBar()->value();
    scroll.known = true;
    Clear();
    return selected;
}

// An unreadable block leaves the tree empty and the view kind unchanged. Building and expanding
// run under m_quiet; the selection at the end does not, so the host hears of the first selected
// item.
void CVkTree::Fill(std::string_view block, std::string_view remembered, bool foldTrash) {
    Clear();
    m_quiet = true;
    m_model->BeginBuild();
    const auto parsed = ItemBlock::Read(m_model->Keep(std::string(block)));
    if (parsed)
        m_model->Reserve(parsed->items.size() + 1);
    int32_t select = -1;
    std::vector<int32_t> toExpand;
    if (parsed) {
        m_view = parsed->view;
        // Screen readers name the tree after its view (PANEL 275 to 279; the help view is a tree).
        const int name = m_view == DataView::Help ? 275 : 275 + static_cast<int>(m_view);
        setAccessibleName(QString::fromStdString(LoadLangText(name, lang::kPanel)));
        if (Hierarchical())
            FillHierarchy(*parsed, remembered, foldTrash, select, toExpand);
        else
            FillFlat(*parsed, remembered, select);
    }
    m_model->EndBuild();
    setRootIsDecorated(Hierarchical());
    // The ids were gathered while building and have to wait for EndBuild. OnExpansion is still
    // muted, so states just read from the order are not written back to it.
    for (int32_t id : toExpand)
        expand(m_model->IndexOf(id));
    m_quiet = false;
    if (!parsed)
        return;
    if (select < 0 && !m_model->TopLevel().empty())
        select = m_model->TopLevel().front();
    const QModelIndex selected = m_model->IndexOf(select);
    if (selected.isValid())
        SetNodeState(selected, Focus | Select);
    // Saves what FillHierarchy mended or added in the order.
    WriteOrder();
    // The view's scroll position of this run, once the rows are laid out.
    executeDelayedItemsLayout();
    const Scroll& scroll = m_scroll[static_cast<size_t>(m_view)];
    if (scroll.known) {
        // The layout is forced above because a scroll bar clamps to its current range, which would
        // still be that of the old rows.
        horizontalScrollBar()->setValue(scroll.horizontal);
        verticalScrollBar()->setValue(scroll.vertical);
    } else if (selected.isValid()) {
        scrollTo(selected);
    }
}

void CVkTree::SetPaging(int firstPage) {
    m_paging.firstPage = std::max(firstPage, 1);
}

// Drops a pending read and everything known about the page shown. The page size is a setting
// rather than state, so it is carried over.
void CVkTree::StopPaging() {
    // Watching nothing, the watcher reports no dropped read.
    m_rest.setFuture(QFuture<std::optional<std::string>>());
    const int firstPage = m_paging.firstPage;
    m_paging = PageState();
    m_paging.firstPage = firstPage;
}

// Fill clears the paging state, so the state is set up after it. A short page is the whole list:
// with a page of 100, 80 rows end here, while 100 start the second read, even if it brings
// nothing.
void CVkTree::FillPaged(const PageReader& read, std::string_view remembered) {
    const auto block = read(0, m_paging.firstPage);
    Fill(block ? std::string_view(*block) : std::string_view(), remembered, false);
    if (!block || Hierarchical() || m_model->NodeCount() < m_paging.firstPage)
        return;
    m_paging.active = true;
    for (int32_t id : m_model->TopLevel())
        m_paging.shown.push_back(m_model->NodeAt(id).uuid);
    std::sort(m_paging.shown.begin(), m_paging.shown.end(), UuidLess{});
    const QModelIndex focused = currentIndex();
    m_paging.chosen = focused.isValid() ? m_model->IdOf(focused) : -1;
    if (remembered.size() == kUuidLength && UuidOf(focused) != remembered)
        m_paging.remembered = remembered;
    const Scroll& scroll = m_scroll[static_cast<size_t>(m_view)];
    // The first page can be too short for the old position. With 4000 wanted and the bar stopping
    // at 1500, scroll is 4000 and scrollAt 1500, and a later bar value other than 1500 shows that
    // the user has scrolled.
    if (scroll.known && verticalScrollBar()->value() != scroll.vertical) {
        m_paging.scroll = scroll.vertical;
        m_paging.scrollAt = verticalScrollBar()->value();
    }
    // The lambda holds its own copies of the reader and the page size, so the worker needs nothing
    // from m_paging, which may be reset meanwhile.
    m_rest.setFuture(QtConcurrent::run(&m_readers, [read, first = m_paging.firstPage] { return read(first, 0); }));
}

// Runs when the worker is done. A failed read, an unreadable block or one of another view ends the
// paging with the first page as it stands.
void CVkTree::RestArrived() {
    if (!m_paging.active || m_rest.isCanceled())
        return;
    const std::optional<std::string> block = m_rest.result();
    const auto rest = block ? ItemBlock::Read(m_model->Keep(*block)) : std::nullopt;
    if (!rest || rest->view != m_view) {
        StopPaging();
        return;
    }
    std::vector<ItemNode> nodes;
    nodes.reserve(rest->items.size());
    for (const BlockItem& item : rest->items) {
        // A row the first page showed already (the store's order moved under it) comes once.
        if (std::binary_search(m_paging.shown.begin(), m_paging.shown.end(), item.row.uuid, UuidLess{}))
            continue;
        ItemNode n = NodeOf(item);
        n.localCopy = n.conflict == 2;
        nodes.push_back(n);
    }
    const int32_t firstId = m_model->NodeSlots();
    m_quiet = true;
    m_model->AppendTop(nodes);
    m_quiet = false;

    const QModelIndex focused = currentIndex();
    // The remembered item takes the selection only if the focus is where FillPaged left it; a user
    // who has chosen something else meanwhile keeps that choice.
    const bool untouched = (focused.isValid() ? m_model->IdOf(focused) : -1) == m_paging.chosen;
    if (!m_paging.remembered.empty() && untouched) {
        for (int32_t id = firstId; id < m_model->NodeSlots(); ++id)
            if (m_model->NodeAt(id).uuid == m_paging.remembered) {
                const QModelIndex node = m_model->IndexOf(id);
                ClearVisibleSelection();
                SetNodeState(node, Focus | Select);
                if (m_paging.scroll < 0)
                    scrollTo(node);
                break;
            }
    }
    // Back to where the view was left, unless the user scrolled the first page meanwhile.
    QScrollBar* bar = verticalScrollBar();
    if (m_paging.scroll >= 0 && bar->value() == m_paging.scrollAt) {
        executeDelayedItemsLayout();
        bar->setValue(m_paging.scroll);
    }
    StopPaging();
    m_host.RefreshInfoLine();
}

void CVkTree::FillFlat(const ItemBlock& block, std::string_view remembered, int32_t& select) {
    for (const BlockItem& item : block.items) {
        ItemNode n = NodeOf(item);
        n.localCopy = n.conflict == 2;
        const int32_t id = m_model->Append(-1, n);
        if (select < 0 && remembered.size() == kUuidLength && n.uuid.view() == remembered)
            select = id;
    }
}

// Builds the nodes along the stored order, then puts items the order does not reach in front, then
// adds the trash. On the way m_order is corrected to what is shown, and `select` and `toExpand`
// are handed back for Fill to apply after the build.
void CVkTree::FillHierarchy(const ItemBlock& block, std::string_view remembered, bool foldTrash, int32_t& select,
                            std::vector<int32_t>& toExpand) {
    std::unordered_map<UuidText, uint32_t, UuidTextHash, UuidTextEqual> items;
    items.reserve(block.items.size());
    std::vector<uint32_t> trashed;
    for (uint32_t i = 0; i < block.items.size(); ++i) {
        if (block.items[i].row.n8State == 2)
            trashed.push_back(i);
        else
            items.try_emplace(block.items[i].row.uuid, i);
    }
    // Marks items already shown. It gives each item one node and ends any loop in a damaged order.
    std::vector<bool> placed(block.items.size(), false);
    m_order.Load(block.tree.data(), block.tree.size());

    // The store reads an item without a tree row as a first row at the root with nothing
    // below it. Such rows are new items, unless one heads a chain of root rows.
    std::vector<const TreeRow*> rootOrder = m_order.OrderedRows(UuidText());
    std::vector<const TreeRow*> unplaced;
    const auto firstRows =
        std::count_if(rootOrder.begin(), rootOrder.end(), [](const TreeRow* row) { return row->previousUuid.empty(); });
    for (size_t i = 0; i < rootOrder.size() && firstRows > 1; ++i) {
        const TreeRow* row = rootOrder[i];
        const bool heads = i == 0 && rootOrder.size() > 1 && rootOrder[1]->previousUuid == row->uuid;
        if (row->previousUuid.empty() && row->nChildren == 0 && row->bExpand == 0 && !heads)
            unplaced.push_back(row);
    }
    if (!unplaced.empty()) {
        std::sort(unplaced.begin(), unplaced.end());
        std::erase_if(rootOrder,
                      [&](const TreeRow* row) { return std::binary_search(unplaced.begin(), unplaced.end(), row); });
    }

    const bool wantSelect = remembered.size() == kUuidLength;
    // A parent whose children are being placed. `next` keeps the place in `order` while a child's
    // own level is worked through above it on the stack.
    struct Level {
        int32_t node;       // -1: the top
        const TreeRow* row; // the parent's row; null at the top
        std::vector<const TreeRow*> order;
        size_t next = 0;
        UuidText last; // the last child placed
        uint32_t placed = 0;
    };
    // Places the rows of `order` at the top after `after`, and everything below them, without
    // recursion.
    auto build = [&](std::vector<const TreeRow*> order, const UuidText& after) {
        std::vector<Level> stack;
        stack.push_back(Level{-1, nullptr, std::move(order), 0, after, 0});
        while (!stack.empty()) {
            // Valid only until the push_back below, which may move the stack's storage; nothing
            // may use `level` after it.
            Level& level = stack.back();
            // All children are done. The stored child count is replaced by the number really
            // placed, and a node that ended up with none is not expanded.
            if (level.next == level.order.size()) {
                if (level.row) {
                    m_order.SetChildCount(level.row, level.placed);
                    m_model->NodeAt(level.node).hasChildren = level.placed > 0 ? 1 : 0;
                    if (level.row->bExpand && level.placed > 0)
                        toExpand.push_back(level.node);
                    stack.pop_back();
                    // A child with a level of its own is counted here, when that level closes; a
                    // leaf is counted at once below.
                    ++stack.back().placed;
                } else {
                    stack.pop_back();
                }
                continue;
            }
            const TreeRow* row = level.order[level.next++];
            const auto found = items.find(row->uuid);
            // A row whose item is trashed, gone or placed already is passed over with all that
            // hangs below it. Live items lost that way turn up among the leftovers.
            if (found == items.end() || placed[found->second])
                continue;
            placed[found->second] = true;
            ItemNode n = NodeOf(block.items[found->second]);
            n.hasChildren = 0;
            const int32_t nodeId = m_model->Append(level.node, n);
            if (wantSelect && select < 0 && n.uuid.view() == remembered)
                select = nodeId;
            // Links the row to the last one really placed, which closes gaps: from A, X, B with X
            // gone, B comes to follow A.
            m_order.Place(row, level.row ? level.row->uuid : UuidText(), level.last);
            level.last = row->uuid;
            if (row->nChildren > 0 || m_order.HasChildRows(row->uuid)) {
                std::vector<const TreeRow*> children = m_order.OrderedRows(row->uuid);
                stack.push_back(Level{nodeId, row, std::move(children), 0, UuidText(), 0});
            } else {
                ++level.placed;
            }
        }
    };
    build(std::move(rootOrder), UuidText());
    const size_t placedAtTop = m_model->TopLevel().size();
    const UuidText formerFirst = placedAtTop > 0 ? m_model->NodeAt(m_model->TopLevel().front()).uuid : UuidText();

    // Items without a place in the order (new ones, or cut off from the root by a damaged
    // order) go first at the root, by id, each with what it still has below it.
    std::vector<UuidText> leftovers;
    for (const auto& [id, index] : items)
        if (!placed[index])
            leftovers.push_back(id);
    // The map has no order of its own; sorting makes the result the same at each fill.
    std::sort(leftovers.begin(), leftovers.end(), [](auto& a, auto& b) { return a.view() < b.view(); });
    UuidText previous;
    for (const UuidText& id : leftovers) {
        if (placed[items.at(id)])
            continue; // placed below another one meanwhile
        if (!m_order.Find(id))
            m_order.Place(id.view(), {}, previous.view());
        m_order.MarkDirty(id.view()); // a new row, even where the store read an empty one
        build({m_order.Find(id)}, previous);
        previous = id;
    }
    // The old first row now follows the last leftover. With leftovers 5 and 9 ahead of row A, the
    // chain reads 5, 9, A.
    if (!previous.empty() && !formerFirst.empty())
        m_order.Place(formerFirst.view(), {}, previous.view());
    // The leftovers were appended behind the ordered rows: with 3 of those, a b c x y becomes x y
    // a b c.
    m_model->RotateTopLevel(placedAtTop);

    // Added after the rotation, so the Trash node comes last at the top. Its items lie flat
    // beneath it, sorted by id.
    if (m_view == DataView::Tree) {
        ItemNode trash;
        trash.trashNode = true;
        const int32_t trashId = m_model->Append(-1, trash);
        std::sort(trashed.begin(), trashed.end(), [&](uint32_t a, uint32_t b) {
            return block.items[a].row.uuid.view() < block.items[b].row.uuid.view();
        });
        for (uint32_t i : trashed) {
            ItemNode n = NodeOf(block.items[i]);
            n.hasChildren = 0;
            const int32_t id = m_model->Append(trashId, n);
            if (wantSelect && select < 0 && n.uuid.view() == remembered)
                select = id;
        }
        if (!foldTrash)
            toExpand.push_back(trashId);
    }
}

// The focused node counts only if it is selected too. The pointer leads to a member that the next
// call overwrites.
const TreeItemInfo* CVkTree::SelectedItem() const {
    const QModelIndex node = currentIndex();
    if (!IsItem(node) || !IsSelected(node))
        return nullptr;
    m_selectedInfo = InfoOf(m_model->Node(node));
    return &m_selectedInfo;
}

// ---- Selection notices ----

void CVkTree::Notify(const QModelIndex& node, bool selected) {
    if (m_quiet)
        return;
    if (selected && IsItem(node)) {
        // A local: the pointer passed to the host is good only during the call.
        const TreeItemInfo info = InfoOf(m_model->Node(node));
        m_host.OnItemSelected(&info);
    } else {
        m_host.OnItemSelected(nullptr);
    }
}

// Selecting 500 rows at once reaches the host as one notice, from SelectionBatchEnded.
void CVkTree::SelectionChanged(const QModelIndex& node, bool selected) {
    if (!InSelectionBatch())
        Notify(node, selected);
}

void CVkTree::SelectionBatchEnded(const QModelIndex& last, bool selected) {
    Notify(last, selected);
}

void CVkTree::SelectOnly(const QModelIndex& node) {
    ClearVisibleSelection();
    if (node.isValid()) {
        SetNodeState(node, Focus | Select);
        scrollTo(node);
    }
}

// ---- The order ----

void CVkTree::EnsureOrder() {
    // FillHierarchy has loaded the order already; a flat list needs it only once it changes
    // something, and then once for each fill.
    if (Hierarchical() || m_orderLoaded)
        return;
    m_orderLoaded = true;
    const auto db = m_store.Connect();
    std::string rows;
    if (!db || !m_store.ReadTreeRows(*db, rows))
        return;
    // Whole rows only: the division drops a partial one at the end. The bytes are copied because a
    // string's buffer need not be aligned for TreeRow.
    std::vector<TreeRow> parsed(rows.size() / sizeof(TreeRow));
    if (!parsed.empty())
        std::memcpy(parsed.data(), rows.data(), parsed.size() * sizeof(TreeRow));
    m_order.Load(parsed.data(), parsed.size());
}

void CVkTree::WriteOrder() {
    // A save the store refuses stays pending, as Saved is not called, and is tried again with the
    // next one.
    const auto save = m_order.PendingSave();
    if (save && m_store.SaveTree(*save, true))
        m_order.Saved();
}

// Copies a node's shown place into the order. The empty id stands for the root as parent, or for
// first as previous: the first child of P gives Move(node, P, empty).
void CVkTree::SyncRow(const QModelIndex& node) {
    if (!Hierarchical() || !IsItem(node) || m_model->Node(node).state == 2)
        return;
    const QModelIndex parent = node.parent();
    if (parent.isValid() && !IsItem(parent))
        return; // under the Trash node
    const QModelIndex previous = node.row() > 0 ? node.siblingAtRow(node.row() - 1) : QModelIndex();
    // Neighbours shown before they had a row (a grab) get theirs first.
    if (IsItem(parent) && !m_order.Find(UuidOf(parent)))
        SyncRow(parent);
    // The recursion only goes up or back, so it ends at the first row of the root at the latest.
    if (IsItem(previous) && !m_order.Find(UuidOf(previous)))
        SyncRow(previous);
    m_order.Move(UuidOf(node), UuidOf(parent), UuidOf(previous));
}

void CVkTree::OnExpansion(const QModelIndex& node, bool expanded) {
    // Expansions made by the code, in a fill or after a drop, are not stored; only those that come
    // from within keyPressEvent pass.
    if (m_quiet || !m_userExpansion || !IsItem(node))
        return;
    m_order.SetExpanded(UuidOf(node), expanded);
}

void CVkTree::ItemButtonClicked(const QModelIndex& node, HitPart part) {
    if (part != HitButton || !IsItem(node) || !Hierarchical())
        return;
    m_order.SetExpanded(UuidOf(node), isExpanded(node));
    WriteOrder();
}

void CVkTree::keyPressEvent(QKeyEvent* event) {
    // Keys that expand or collapse nodes store the new state as a click on the button does.
    m_userExpansion = Hierarchical();
    // The expanded and collapsed signals come from within this call, which is why the flag is up
    // just around it; one save then covers them all.
    CVkTreeBase::keyPressEvent(event);
    m_userExpansion = false;
    WriteOrder();
}

// ---- Creating, trashing, restoring, moving ----

void CVkTree::CreateItemAt(const QModelIndex& reference, int position) {
    using namespace command;
    // An invalid reference means the top of the list. The Trash node and trashed items are refused
    // before the store creates anything.
    if (reference.isValid() && (!IsItem(reference) || m_model->Node(reference).state == 2))
        return;
    const std::string title = Today();
    const auto uuid = m_store.CreateItem(title, {});
    if (!uuid) {
        ReportWriteFailure();
        return;
    }
    if (uuid->size() != kUuidLength)
        return;
    ItemNode n;
    n.uuid = *uuid;
    n.title = KeepTitle(title);
    QModelIndex parent;
    int row = 0;
    if (reference.isValid()) {
        if (position == kFirstChild && Hierarchical()) {
            parent = reference;
        } else {
            // Before row 4 is 4, after it is 5. A flat list cannot show a child, so there
            // kFirstChild puts the row right after the reference, and the order below makes it a
            // child all the same.
            parent = reference.parent();
            row = position == kBefore ? reference.row() : reference.row() + 1;
        }
    }
    const QPersistentModelIndex node = m_model->Insert(parent, row, n);
    if (parent.isValid() && Hierarchical()) {
        m_quiet = true;
        expand(parent);
        m_quiet = false;
    }
    if (Hierarchical()) {
        SyncRow(node);
    } else {
        // A flat list shows no order: the row goes where the command says.
        EnsureOrder();
        const std::string ref(UuidOf(reference));
        // Null when the order has no row for the reference; before and after then fall back to
        // first at the root. The ids are passed to Move as copies, since refRow points into the
        // order that Move changes.
        const TreeRow* refRow = m_order.Find(ref);
        if (!reference.isValid())
            m_order.Move(*uuid, {}, {});
        else if (position == kFirstChild)
            m_order.Move(*uuid, ref, {});
        else if (position == kBefore && refRow)
            m_order.Move(*uuid, refRow->parentUuid.str(), refRow->previousUuid.str());
        else if (refRow)
            m_order.Move(*uuid, refRow->parentUuid.str(), ref);
        else
            m_order.Move(*uuid, {}, {});
    }
    WriteOrder();
    SelectOnly(node);
    m_host.RefreshInfoLine();
    if (position != kFirstChild)
        EditLabel(node);
}

void CVkTree::ItemEdited(const TreeItemInfo& item, int edited) {
    const QModelIndex node = m_model->Find(item.uuid);
    if (!IsItem(node))
        return;
    // Only the fields named by the bits in `edited` are taken over. Texts are kept in the tree's
    // own storage because `item` belongs to the caller.
    ItemNode& n = m_model->Node(node);
    if (edited & kEditedTitle)
        n.title = KeepTitle(item.title);
    if (edited & kEditedLink) {
        n.url = m_model->Keep(item.url);
        n.browser = static_cast<uint8_t>(item.browser);
    }
    if (edited & kEditedPicture)
        n.isProtected = item.isProtected ? 1 : 0;
    RefreshNode(node);
}

void CVkTree::ShowNewItem(const TreeItemInfo& item) {
    if (item.uuid.size() != kUuidLength)
        return;
    // Only the id, the title and a link's browser and address: the rest shows at the next fill.
    ItemNode n;
    n.uuid = item.uuid;
    n.title = KeepTitle(item.title);
    if (!item.url.empty()) {
        n.url = m_model->Keep(item.url);
        n.browser = static_cast<uint8_t>(item.browser);
    }
    SelectOnly(m_model->Insert(QModelIndex(), 0, n));
}

void CVkTree::CreateNewItem() {
    CreateItemAt(QModelIndex(), command::kFirstChild);
}

// Trashes the nodes with everything below them. An item the store refuses stays where it is with
// its subtree, while the others go on, and the failure is reported once at the end.
void CVkTree::MoveToTrash(const std::vector<QModelIndex>& nodes) {
    EnsureOrder();
    const QPersistentModelIndex trash(TrashNode());
    const bool trashWasEmpty = trash.isValid() && m_model->rowCount(trash) == 0;
    std::vector<QPersistentModelIndex> kept(nodes.begin(), nodes.end());
    QPersistentModelIndex fallback;
    bool refused = false;
    for (const QPersistentModelIndex& node : kept) {
        // A node removed along with an earlier one of the list is invalid by now and is skipped.
        if (!IsItem(node) || m_model->Node(node).state == 2)
            continue;
        // The item itself goes to the trash in the store before anything moves; the items below
        // it follow through the order's save, which carries their trash state as well and is
        // tried again until the store takes it.
        ItemChange top;
        top.uuid = m_model->Node(node).uuid;
        top.state = 2;
        if (!m_store.UpdateItem(top)) {
            refused = true;
            continue;
        }
        // The item, then everything below it: shown below it, or (in a flat list) in the order.
        std::vector<ItemNode> subtree;
        std::vector<QModelIndex> pending{node};
        while (!pending.empty()) {
            const QModelIndex n = pending.back();
            pending.pop_back();
            subtree.push_back(m_model->Node(n));
            for (int r = m_model->rowCount(n) - 1; r >= 0; --r)
                pending.push_back(m_model->index(r, 0, n));
        }
        if (!Hierarchical()) {
            // `below` grows while it is walked, which takes an index: for A with child B and
            // grandchild C it becomes A, B, C.
            std::vector<UuidText> below{subtree.front().uuid};
            for (size_t i = 0; i < below.size(); ++i)
                for (const UuidText& child : m_order.ChildIds(below[i].view()))
                    below.push_back(child);
            for (size_t i = 1; i < below.size(); ++i) {
                // The bare id is enough, as a flat view has no Trash node to show the copy under.
                ItemNode n;
                n.uuid = below[i];
                subtree.push_back(n);
            }
        }
        for (ItemNode& n : subtree) {
            if (&n != &subtree.front()) {
                ItemChange change;
                change.uuid = n.uuid;
                change.state = 2;
                (void)m_store.UpdateItem(change); // else written with the order below
            }
            m_order.Remove(n.uuid.view());
            n.state = 2;
            n.hasChildren = 0;
            n.children.clear();
            if (trash.isValid())
                m_model->Insert(trash, 0, n);
        }
        // Read before Remove, after which the index has no parent to give.
        fallback = node.parent();
        m_model->Remove(node);
        if (!Hierarchical()) {
            // The flat list may show items that went along.
            for (size_t i = 1; i < subtree.size(); ++i)
                m_model->Remove(m_model->Find(subtree[i].uuid.view()));
        }
    }
    WriteOrder();
    // Opens the Trash node for its first items only; otherwise it stays as the user left it.
    if (trashWasEmpty && m_model->rowCount(trash) > 0) {
        m_quiet = true;
        expand(trash);
        m_quiet = false;
    }
    SelectAfterRemoval(fallback);
    if (refused)
        ReportWriteFailure();
}

// The store comes first; if it refuses, nothing changes on screen or in the order. A restored item
// goes first at the root, whatever place it had before.
void CVkTree::RestoreItem(const QModelIndex& node) {
    ItemChange change;
    change.uuid = m_model->Node(node).uuid;
    change.state = 0;
    if (!m_store.UpdateItem(change)) {
        ReportWriteFailure();
        return;
    }
    const QPersistentModelIndex kept(node);
    m_model->Node(node).state = 0;
    if (kept.parent().isValid() || kept.row() != 0)
        m_model->moveRow(kept.parent(), kept.row(), QModelIndex(), 0);
    EnsureOrder();
    m_order.Move(UuidOf(kept), {}, {});
    WriteOrder();
    RefreshNode(kept);
    SelectOnly(kept);
}

// Left moves the node out behind its parent, Right makes it the last child of the sibling above,
// Up and Down swap it with a neighbour. When there is no room the key does nothing and nothing is
// saved.
void CVkTree::MoveByKey(const QModelIndex& node, int key) {
    if (!Hierarchical())
        return;
    const QPersistentModelIndex kept(node);
    const QModelIndex parent = node.parent();
    const int row = node.row();
    const int siblings = m_model->rowCount(parent);
    bool moved = false;
    switch (key) {
    case Qt::Key_Left:
        if (parent.isValid())
            moved = m_model->moveRow(parent, row, parent.parent(), parent.row() + 1);
        break;
    case Qt::Key_Up:
        if (row > 0)
            moved = m_model->moveRow(parent, row, parent, row - 1);
        break;
    case Qt::Key_Right:
        if (row > 0 && IsItem(node.siblingAtRow(row - 1))) {
            // It stands above the moved row, so its index holds after the move as well.
            const QModelIndex newParent = node.siblingAtRow(row - 1);
            moved = m_model->moveRow(parent, row, newParent, m_model->rowCount(newParent));
            m_quiet = true;
            expand(newParent);
            m_quiet = false;
        }
        break;
    case Qt::Key_Down:
        // The target row is counted before the move: row 2 goes below row 3 with target 4. The
        // IsItem test keeps a node from passing the Trash node.
        if (row + 1 < siblings && IsItem(node.siblingAtRow(row + 1)))
            moved = m_model->moveRow(parent, row, parent, row + 2);
        break;
    default:
        break;
    }
    if (!moved)
        return;
    SyncRow(kept);
    WriteOrder();
    SelectOnly(kept);
}

// ---- Drag and drop ----

bool CVkTree::MayDrag(const QModelIndex& node) {
    // Asked again for each node of a drop of several, so a selected Trash node stays where it is.
    return Hierarchical() && IsItem(node);
}

void CVkTree::SetDragCursor(const QModelIndex& target, HitPart part) {
    const bool fromTrash = IsItem(DraggedNode()) && m_model->Node(DraggedNode()).state == 2;
    if (target.isValid() && !IsItem(target)) {
        ShowDropCursor(fromTrash ? DropCursor::NoDrop : DropCursor::MakeChild);
        return;
    }
    // Over a trashed item the cursor says insert-before, so FinishDrag passes the item's parent,
    // the Trash node, to Drop, which trashes the nodes rather than placing them.
    if (target.isValid() && target.parent().isValid() && !IsItem(target.parent())) {
        ShowDropCursor(fromTrash ? DropCursor::NoDrop : DropCursor::InsertBefore);
        return;
    }
    CVkTreeBase::SetDragCursor(target, part);
}

void CVkTree::Drop(const QModelIndex& newParent, const QModelIndex& after) {
    // The Trash node as parent, from either cursor, means trashing: the base class's Drop does not
    // run and AfterMove is not called.
    if (newParent.isValid() && !IsItem(newParent)) {
        std::vector<QModelIndex> nodes;
        if (SeveralDragged())
            nodes = SelectedNodes();
        else
            nodes.push_back(DraggedNode());
        MoveToTrash(nodes);
        return;
    }
    m_restoreFailed = false;
    CVkTreeBase::Drop(newParent, after);
    // One save for all moved nodes, whose rows AfterMove has brought up to date.
    WriteOrder();
    // An item the store kept in the trash was dragged out all the same: the panel shows it
    // where it is stored again.
    if (m_restoreFailed)
        ReportWriteFailure(true);
}

// Runs once for each moved node, before Drop saves the order. A trashed item that comes here has
// left the trash, since Drop sends moves into it to MoveToTrash.
void CVkTree::AfterMove(const QModelIndex& node, const QModelIndex&, const QModelIndex&) {
    if (!IsItem(node))
        return;
    ItemNode& n = m_model->Node(node);
    if (n.state == 2) {
        // Out of the trash: every item dragged out is restored, not only the one held.
        ItemChange change;
        change.uuid = n.uuid;
        change.state = 0;
        if (!m_store.UpdateItem(change)) {
            m_restoreFailed = true;
            return; // no order row for an item still in the trash
        }
        n.state = 0;
        RefreshNode(node);
    }
    SyncRow(node);
}

} // namespace velkin
