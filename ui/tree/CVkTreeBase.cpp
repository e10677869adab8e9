/*
 * Turns menu picks, keys, double clicks and finished label edits on tree nodes into changes of the
 * item store. Menu entries carry a command number and an argument to RunCommand, which works on
 * the current node; some keys take the same way and so meet the same checks. An edit is written to
 * the store first and shown in the tree once the store took it, so a refused write leaves the
 * stored values on screen and ReportWriteFailure tells the user. Creating, trashing, restoring and
 * moving by key are left to the derived tree. The host hears of what concerns the rest of the
 * panel.
 */
#include "ui/tree/CVkTreeBase.h"

#include "app/WorkMessages.h"
#include "base/Utf8.h"
#include "capture/BrowserRegistry.h"
#include "config/AppSettings.h"
#include "config/LangMessage.h"
#include "config/LangText.h"
#include "store/ItemStore.h"
#include "store/records/FilterSettings.h"
#include "store/records/ItemBlock.h"
#include "ui/OpenAddress.h"
#include "ui/Pictures.h"
#include "ui/WriteFailureBox.h"
#include "ui/dialogs/CDataPwdModify.h"
#include "ui/dialogs/CPropDlg.h"
#include "ui/dialogs/CTagAddDlg.h"
#include "ui/tree/TreeCommands.h"
#include "ui/tree/TreeRowDelegate.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>

#include <array>

namespace velkin {

// Edits a label: the editor starts with the title (without its shortcut suffix) and writes it
// back only when the user changed it.
class LabelDelegate : public TreeRowDelegate {
public:
    explicit LabelDelegate(CVkTreeBase* tree) : TreeRowDelegate(tree), m_tree(tree) {}

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const override {
        auto* edit = new QLineEdit(parent);
        // LabelEditor looks the open editor up by this object name, so the two strings have to
        // stay the same.
        edit->setObjectName(QStringLiteral("labelEditor"));
        edit->setAccessibleName(QString::fromStdString(LoadLangText(12, lang::kMenu)));
        edit->setFrame(true);
        return edit;
    }
    void setEditorData(QWidget* editor, const QModelIndex& index) const override {
        auto* edit = static_cast<QLineEdit*>(editor);
        edit->setText(index.data(Qt::EditRole).toString());
        // setModelData goes by the modified flag, so it has to be false until the user types.
        edit->setModified(false);
        edit->selectAll();
    }
    // The text does not go through the model passed in: LabelEdited writes it to the store first
    // and changes the node afterwards.
    void setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex& index) const override {
        auto* edit = static_cast<QLineEdit*>(editor);
        if (edit->isModified())
            m_tree->LabelEdited(index, edit->text());
    }

private:
    CVkTreeBase* m_tree;
};

namespace {

QString Menu(int number) {
    return QString::fromStdString(LoadLangText(number, lang::kMenu));
}

// Copied from the settings at each call, so that labels and menus built after a change of the hot
// keys name the new ones. The settings must not hold more than kHotKeySlots entries, the room of
// the array.
std::array<HotKey, kHotKeySlots> CurrentHotKeys() {
    std::array<HotKey, kHotKeySlots> keys{};
    std::copy(std::begin(Settings().hotKeys), std::end(Settings().hotKeys), keys.begin());
    return keys;
}

// Pictures of the dialog entries of the menu.
constexpr int kTagsPicture = 21, kPasswordPicture = 14, kPropertiesPicture = 17;

// An image of 0 gives an entry without an icon. The data is a list of two numbers, command and
// argument; ShowContextMenu runs nothing for data of another length.
QAction* AddCommand(QMenu* menu, int number, int command, int image, int argument = 0) {
    QAction* action = menu->addAction(Menu(number));
    if (image > 0)
        action->setIcon(ImageListIcon(image));
    action->setData(QList<QVariant>{command, argument});
    return action;
}

} // namespace

CVkTreeBase::CVkTreeBase(ItemStore& store, ItemTreeHost& host, QWidget* parent)
    : CSTreeCtrl(parent), m_store(store), m_host(host), m_model(new ItemTreeModel(this)) {
    // The callbacks keep no state: they work out label, icon and overlay from the node each time
    // the model calls them. An edit therefore changes the node's fields and then announces the
    // node with RefreshNode.
    ItemTreeModel::Texts texts;
    texts.label = [](const ItemNode& n) {
        return QString::fromStdString(ItemLabel(n.title, n.pasteKey, n.openKey, CurrentHotKeys()));
    };
    texts.image = [](const ItemNode& n) {
        return ItemImage(n.hasChildren != 0, !n.url.empty(), TheBrowserRegistry().BrowserIcon(n.browser));
    };
    texts.overlay = [](const ItemNode& n) { return OverlayImage(n.conflict, n.state, n.isProtected != 0); };
    // The texts are set before the view gets the model, so the view never asks a model without
    // them.
    m_model->SetTexts(std::move(texts));
    setModel(m_model);
    setItemDelegate(new LabelDelegate(this));
}

CVkTreeBase::~CVkTreeBase() = default;

// Looks at the last top-level node alone, as the Trash node stands at the bottom. An empty tree,
// or one that ends in an ordinary item, gives an invalid index, which callers must expect.
QModelIndex CVkTreeBase::TrashNode() const {
    const auto& top = m_model->TopLevel();
    if (top.empty())
        return {};
    const QModelIndex last = m_model->IndexOf(top.back());
    return m_model->Node(last).trashNode ? last : QModelIndex();
}

// Title and address are copied into strings of their own, so the result stays usable when the node
// changes or goes.
TreeItemInfo CVkTreeBase::InfoOf(const ItemNode& n) {
    TreeItemInfo info;
    info.uuid = n.uuid.str();
    info.title = std::string(n.title);
    info.url = std::string(n.url);
    info.state = n.state;
    info.browser = n.browser;
    info.isProtected = n.isProtected != 0;
    info.conflict = n.conflict;
    return info;
}

// The limit counts bytes, not characters, and the cut keeps a UTF-8 character whole: a two-byte
// character at offsets 174 and 175 is left out, and 174 bytes remain. The view returned points
// into text the model keeps, so it can be put into a node.
std::string_view CVkTreeBase::KeepTitle(std::string_view title) {
    constexpr size_t kTitleLimit = 175;
    return m_model->Keep(std::string(utf8::CutAtCharBoundary(title, kTitleLimit)));
}

// With checkChildren the node's hasChildren mark is first set again from its rows, which is needed
// after children came or went because the icon depends on it. Other changes need just the notice
// to the view.
void CVkTreeBase::RefreshNode(const QModelIndex& node, bool checkChildren) {
    if (!node.isValid())
        return;
    if (checkChildren && IsItem(node))
        m_model->Node(node).hasChildren = m_model->rowCount(node) > 0 ? 1 : 0;
    m_model->Changed(node);
}

bool CVkTreeBase::Confirm(int messageNumber) {
    QMessageBox box(QMessageBox::Question, QString::fromUtf8(kProductTitle.data(), qsizetype(kProductTitle.size())),
                    QString::fromStdString(LangMessageText(messageNumber)), QMessageBox::Ok | QMessageBox::Cancel,
                    window());
    // Cancel is the default, so a hasty Enter does not delete anything.
    box.setDefaultButton(QMessageBox::Cancel);
    return box.exec() == QMessageBox::Ok;
}

void CVkTreeBase::ReportWriteFailure(bool refill) {
    // The box waits for the event loop, so it does not open in the middle of a label edit or
    // another tree operation, and a refill cannot pull nodes away from the caller. The failure
    // text is made now, at the time of the failure. With refill the panel is renewed first, so the
    // tree behind the box is already up to date. If the tree is destroyed before then, Qt drops
    // the call.
    QMetaObject::invokeMethod(
        this,
        [this, refill, text = WriteFailureText(m_store)] {
            if (refill)
                m_host.RefreshPanel();
            ShowWriteFailureText(window(), text);
        },
        Qt::QueuedConnection);
}

// The fallback counts only when the removal left no current node. With neither, the host is told
// that nothing is selected, so that it does not hold on to the removed item.
void CVkTreeBase::SelectAfterRemoval(const QModelIndex& fallback) {
    // Qt moves the focus to a sibling of a removed node; a node that was the last of its
    // folder leaves none, and the folder takes it, so that the keys go on from there.
    const QModelIndex now = currentIndex().isValid() ? currentIndex() : fallback;
    ClearVisibleSelection();
    if (now.isValid())
        SetNodeState(now, Focus | Select);
    else
        m_host.OnItemSelected(nullptr);
}

QWidget* CVkTreeBase::LabelEditor() const {
    if (state() != QAbstractItemView::EditingState)
        return nullptr;
    // A closed editor lingers hidden until it is deleted.
    for (QLineEdit* edit : viewport()->findChildren<QLineEdit*>(QStringLiteral("labelEditor")))
        if (edit->isVisible())
            return edit;
    return nullptr;
}

// ---- Commands ----

void CVkTreeBase::RunCommand(int cmd, int argument) {
    // Commands act on the current node, so a caller that means another node has to make it current
    // first, as ShowContextMenu does.
    const QModelIndex node = currentIndex();
    using namespace command;
    // The ten commands of a range stand for keys 1 to 10: the first command gives key 1, the one
    // nine further key 10. Key 0 is kept for removing a shortcut.
    if (cmd >= kPasteKeyFirst && cmd < kPasteKeyFirst + 10) {
        SetShortcut(node, KeyKind::Paste, cmd - kPasteKeyFirst + 1);
        return;
    }
    if (cmd >= kOpenKeyFirst && cmd < kOpenKeyFirst + 10) {
        SetShortcut(node, KeyKind::Open, cmd - kOpenKeyFirst + 1);
        return;
    }
    if (cmd >= kOpenLinkDefault && cmd < kOpenLinkDefault + 256) {
        std::string executable;
        // The browser menu is built again to find which browser the command stands for. Without a
        // match, or with code 0, no executable is named, and OpenLink is called all the same.
        for (const BrowserMenuItem& b : TheBrowserRegistry().BrowserMenu(LoadLangText))
            if (b.command == cmd && b.code != 0)
                executable = TheBrowserRegistry().BrowserExecutable(b.code);
        OpenLink(node, executable);
        return;
    }
    switch (cmd) {
    case kCreateRoot:
        // A root item needs no reference node, so this works in an empty tree too; the other
        // places are relative to an item.
        CreateItemAt(QModelIndex(), kAtRoot);
        break;
    case kCreatePrevious:
        if (IsItem(node))
            CreateItemAt(node, kBefore);
        break;
    case kCreateNext:
        if (IsItem(node))
            CreateItemAt(node, kAfter);
        break;
    case kCreateChild:
        if (IsItem(node))
            CreateItemAt(node, kFirstChild);
        break;
    case kEdit:
        EditLabel(node);
        break;
    case kToggleHot:
        ToggleHot(node);
        break;
    case kTrashOrDelete:
        TrashOrDelete(node);
        break;
    case kRestore:
        // State 2 marks a trashed item throughout this code, and only such an item can be
        // restored.
        if (IsItem(node) && m_model->Node(node).state == 2)
            RestoreItem(node);
        break;
    case kEmptyTrash:
        EmptyTheTrash();
        break;
    case kViewConflict:
        if (IsItem(node))
            m_host.ViewConflict(m_model->Node(node).uuid.str());
        break;
    case kSolveConflict:
        if (IsItem(node))
            m_host.SolveConflict(m_model->Node(node).uuid.str());
        break;
    case kTags:
        ShowTags(node);
        break;
    case kProperties:
        ShowProperties(node);
        break;
    case kItemPassword:
        ChangeItemPassword(node);
        break;
    case kRemovePasteKey:
        SetShortcut(node, KeyKind::Paste, 0);
        break;
    case kRemoveOpenKey:
        SetShortcut(node, KeyKind::Open, 0);
        break;
    case kRemoveAllKeys:
        // The argument is the KeyKind that AddShortcutMenu stored with the entry.
        RemoveAllShortcuts(static_cast<KeyKind>(argument));
        break;
    default:
        break;
    }
}

bool CVkTreeBase::EditLabel(const QModelIndex& node) {
    if (!node.isValid() || !(m_model->flags(node) & Qt::ItemIsEditable))
        return false;
    // The row is brought into view before the editor opens on it. The result tells whether an
    // editor is really open.
    scrollTo(node);
    edit(node);
    return state() == QAbstractItemView::EditingState;
}

void CVkTreeBase::LabelEdited(const QModelIndex& node, const QString& text) {
    if (!IsItem(node))
        return;
    ItemNode& n = m_model->Node(node);
    const std::string title = text.toStdString();
    // The label goes on showing the stored title when the store does not take the new one.
    if (!m_store.SetItemText(ItemChange::Title, n.uuid.view(), std::string_view(title), {})) {
        ReportWriteFailure();
        return;
    }
    // The store was given the whole text, while the node and the host get the title as shortened
    // by KeepTitle.
    n.title = KeepTitle(title);
    RefreshNode(node);
    m_host.OnTitleEdited(n.uuid.str(), std::string(n.title));
}

void CVkTreeBase::ToggleHot(const QModelIndex& node) {
    if (!IsItem(node) || m_model->Node(node).state == 2)
        return;
    ItemNode& n = m_model->Node(node);
    ItemChange change;
    change.uuid = n.uuid;
    // State 1 is hot and 0 is ordinary, so 1 becomes 0 and 0 becomes 1. Trashed items were turned
    // away above, as the change would otherwise take them out of state 2.
    change.state = n.state == 1 ? 0 : 1;
    if (!m_store.UpdateItem(change)) {
        ReportWriteFailure();
        return;
    }
    n.state = static_cast<uint8_t>(change.state);
    RefreshNode(node);
}

// The first removal moves an item to the trash, a second one, on the trashed item, deletes it
// after a question. The conflict view allows neither and says so before the node is even looked
// at.
void CVkTreeBase::TrashOrDelete(const QModelIndex& node) {
    if (m_view == DataView::Conflict) {
        ShowLangMessage(nullptr, 12);
        return;
    }
    if (!IsItem(node))
        return;
    if (m_model->Node(node).state == 2)
        DeleteForGood(node);
    else
        MoveToTrash({node});
}

void CVkTreeBase::DeleteForGood(const QModelIndex& node) {
    if (!Confirm(10))
        return;
    const QPersistentModelIndex kept(node);
    // The parent is noted before the removal, since a removed node can no longer name it; it takes
    // the focus if no other node does.
    const QPersistentModelIndex parent(node.parent());
    if (!kept.isValid())
        return;
    if (!m_store.DeleteItem(m_model->Node(kept).uuid.view(), 0)) {
        ReportWriteFailure();
        return;
    }
    m_model->Remove(kept);
    SelectAfterRemoval(parent);
    m_host.RefreshInfoLine();
}

void CVkTreeBase::EmptyTheTrash() {
    if (!Confirm(20))
        return;
    if (!m_store.EmptyTrash()) {
        ReportWriteFailure();
        return;
    }
    // Every trashed node goes: those under the Trash node, and those of a flat list.
    std::vector<QPersistentModelIndex> gone;
    // The nodes are collected first and removed afterwards, because each removal shifts the rows
    // behind it: once row 0 is gone, the former row 1 is row 0. Persistent indexes follow such
    // shifts. The Trash node itself stays.
    for (int32_t id : m_model->TopLevel()) {
        const QModelIndex top = m_model->IndexOf(id);
        const ItemNode& n = m_model->Node(top);
        if (n.trashNode) {
            for (int r = 0; r < m_model->rowCount(top); ++r)
                gone.emplace_back(m_model->index(r, 0, top));
        } else if (n.state == 2 && !Hierarchical()) {
            gone.emplace_back(top);
        }
    }
    for (const QPersistentModelIndex& n : gone)
        m_model->Remove(n);
    SelectAfterRemoval(TrashNode());
    m_host.RefreshInfoLine();
}

// Asks the store and not the tree, as the view on screen may not show every holder. Key 0 stands
// for any key: an item holding 3 is found with key 0 and with key 3, but not with key 4. A block
// that is absent or cannot be read adds nothing.
std::vector<std::string> CVkTreeBase::ItemsHolding(KeyKind kind, int key) const {
    std::vector<std::string> uuids;
    auto collect = [&](const std::optional<std::string>& block) {
        const auto items = block ? ItemBlock::Read(*block) : std::nullopt;
        if (!items)
            return;
        for (const BlockItem& item : items->items) {
            const int held = kind == KeyKind::Paste ? item.row.n8PasteKey : item.row.n8OpenUrlKey;
            if (key == 0 ? held > 0 : held == key)
                uuids.push_back(item.row.uuid.str());
        }
    };
    // The shortcut-key view lists the live items; trashed items still answer their keys.
    collect(m_store.FillView(kViewItems, DataView::ShortcutKey));
    FilterSettings trashed;
    trashed.state = 2;
    collect(m_store.FillView(kViewItems, DataView::List, &trashed));
    return uuids;
}

void CVkTreeBase::SetShortcut(const QModelIndex& node, KeyKind kind, int key) {
    if (!IsItem(node))
        return;
    ItemNode& target = m_model->Node(node);
    // The two helpers pick the paste or the open key, one in the change for the store and one in
    // the node, so the same steps serve both kinds.
    auto field = [kind](ItemChange& c) -> int32_t& { return kind == KeyKind::Paste ? c.pasteKey : c.openUrlKey; };
    auto held = [kind](ItemNode& n) -> uint8_t& { return kind == KeyKind::Paste ? n.pasteKey : n.openKey; };
    if (key > 0) {
        // One item per key: whoever held it, shown or not, gives it up. Should one not, the
        // key stays where it was: two items never hold it.
        bool released = false;
        for (const std::string& uuid : ItemsHolding(kind, key)) {
            // The target may hold the key already and must not be made to give it up.
            if (uuid == target.uuid.view())
                continue;
            ItemChange release;
            release.uuid = uuid;
            field(release) = 0;
            if (!m_store.UpdateItem(release)) {
                ReportWriteFailure(released); // what was given up already shows after a refill
                return;
            }
            released = true;
        }
        // Nodes on screen that showed the key lose it as well, since their labels name it. The
        // loop runs over all node slots, and some of them may have no valid index.
        for (int32_t id = 0; id < m_model->NodeSlots(); ++id) {
            const QModelIndex other = m_model->IndexOf(id);
            if (!other.isValid() || other == node || m_model->Node(other).trashNode)
                continue;
            if (held(m_model->Node(other)) == key) {
                held(m_model->Node(other)) = 0;
                RefreshNode(other);
            }
        }
    }
    // The target gets the key only after the other holders gave it up, so at no moment do two
    // items hold it. Key 0 skips that part and comes straight here to clear the target's own key.
    ItemChange change;
    change.uuid = target.uuid;
    field(change) = key;
    if (!m_store.UpdateItem(change)) {
        ReportWriteFailure();
        return;
    }
    held(m_model->Node(node)) = static_cast<uint8_t>(key);
    RefreshNode(node);
}

void CVkTreeBase::RemoveAllShortcuts(KeyKind kind) {
    bool removed = true;
    // Key 0 finds the holders of any key of this kind, trashed items included. The first refused
    // write ends the loop, and the items after it keep their keys.
    for (const std::string& uuid : ItemsHolding(kind, 0)) {
        ItemChange change;
        change.uuid = uuid;
        (kind == KeyKind::Paste ? change.pasteKey : change.openUrlKey) = 0;
        if (!m_store.UpdateItem(change)) {
            removed = false;
            break;
        }
    }
    // The panel shows the keys as stored, those the store kept included.
    m_host.RefreshPanel();
    if (!removed)
        ReportWriteFailure();
}

void CVkTreeBase::OpenLink(const QModelIndex& node, const std::string& executable) {
    if (!IsItem(node))
        return;
    std::string link(m_model->Node(node).url);
    // An item without a link opens its label for editing instead.
    if (link.empty()) {
        EditLabel(node);
        return;
    }
    // A link without any colon is taken to lack a scheme and gets the one for web pages; something
    // like mailto:name already has one and passes unchanged.
    if (link.find(':') == std::string::npos)
        link = "http://" + link;
    OpenAddress(link, executable);
}

// ---- Dialogs ----

void CVkTreeBase::ShowTags(const QModelIndex& node) {
    if (!IsItem(node) || m_model->Node(node).state == 2)
        return;
    // The node is read only before exec: the dialog runs an event loop, during which the tree may
    // change and the reference go stale.
    const ItemNode& n = m_model->Node(node);
    CTagAddDlg dialog(m_store, m_model->data(node).toString().toStdString(), n.uuid.str(), window());
    dialog.exec();
}

void CVkTreeBase::ShowProperties(const QModelIndex& node) {
    if (!IsItem(node))
        return;
    CPropDlg dialog(m_store, m_model->data(node).toString().toStdString(), m_model->Node(node).uuid.str(), window());
    dialog.exec();
}

void CVkTreeBase::ChangeItemPassword(const QModelIndex& node) {
    // When RaiseCurrent returns true, a password dialog is already open and no second one is made.
    if (!IsItem(node) || m_model->Node(node).state == 2 || CDataPwdModify::RaiseCurrent())
        return;
    // The tree may change while the dialog is open; the persistent index follows the node if it
    // moves and turns invalid if it goes, which is checked before the node is touched again.
    const QPersistentModelIndex kept(node);
    CDataPwdModify dialog(m_store, m_model->Node(node).uuid.str(), m_model->Node(node).isProtected != 0, window());
    if (dialog.exec() != QDialog::Accepted || !kept.isValid())
        return;
    ItemNode& n = m_model->Node(kept);
    n.isProtected = dialog.ItemProtected() ? 1 : 0;
    RefreshNode(kept);
    // The editor shows the item anew: locked behind its new password, or open without one. The
    // selection is reported gone first, as a password changed from one to another leaves the node
    // as it was, and the editor would keep the old password.
    if (kept == currentIndex() && IsSelected(kept)) {
        const TreeItemInfo info = InfoOf(n);
        m_host.OnItemSelected(nullptr);
        m_host.OnItemSelected(&info);
    }
}

// ---- Menus ----

void CVkTreeBase::AddShortcutMenu(QMenu* menu, const ItemNode& n, KeyKind kind) {
    const bool paste = kind == KeyKind::Paste;
    QMenu* sub = menu->addMenu(ImageListIcon(picture::kShortcutKey), Menu(paste ? 50 : 52));
    const int current = paste ? n.pasteKey : n.openKey;
    // The entry for removing the key appears only when the item holds one.
    if (current > 0) {
        AddCommand(sub, 54, paste ? command::kRemovePasteKey : command::kRemoveOpenKey, 0);
        sub->addSeparator();
    }
    const std::array<HotKey, kHotKeySlots> keys = CurrentHotKeys();
    for (int key = 1; key <= 10; ++key) {
        QAction* a = sub->addAction(QString::fromStdString(ShortcutKeyName(keys, kind, key)));
        // Key 5 is sent as the first command of the range plus 4, which RunCommand turns back into
        // 5.
        a->setData(QList<QVariant>{(paste ? command::kPasteKeyFirst : command::kOpenKeyFirst) + key - 1, 0});
        a->setCheckable(true);
        a->setChecked(key == current);
    }
    sub->addSeparator();
    // This entry is there even if the item has no key, because it clears the keys of this kind on
    // all items. The kind travels as the argument.
    AddCommand(sub, paste ? 51 : 53, command::kRemoveAllKeys, 0, static_cast<int>(kind));
}

// Gives null for no node and in the help view; otherwise the caller deletes the menu after use.
// The order of the cases matters: the Trash node comes first, then trashed items, so a trashed
// item gets the restore menu even in the conflict view.
QMenu* CVkTreeBase::MakeContextMenu(const QModelIndex& node) {
    if (!node.isValid() || m_view == DataView::Help)
        return nullptr;
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("itemMenu"));
    menu->setAccessibleName(m_model->data(node).toString());
    const ItemNode& n = m_model->Node(node);
    using namespace command;
    if (n.trashNode) {
        AddCommand(menu, 30, kEmptyTrash, picture::kTrash);
    } else if (n.state == 2) {
        AddCommand(menu, 19, kRestore, picture::kRestore);
        AddCommand(menu, 18, kTrashOrDelete, picture::kTrash);
        AddCommand(menu, 17, kProperties, kPropertiesPicture);
        menu->addSeparator();
        AddCommand(menu, 30, kEmptyTrash, picture::kTrash);
    } else if (m_view == DataView::Conflict) {
        AddCommand(menu, 12, kEdit, picture::kNote);
        AddCommand(menu, 17, kProperties, kPropertiesPicture);
        menu->addSeparator();
        AddCommand(menu, 40, kSolveConflict, picture::kConflict);
    } else {
        QMenu* create = menu->addMenu(ImageListIcon(picture::kNewItem), Menu(60));
        AddCommand(create, 61, kCreateRoot, 0);
        AddCommand(create, 62, kCreatePrevious, 0);
        AddCommand(create, 63, kCreateNext, 0);
        AddCommand(create, 64, kCreateChild, 0);
        // The entry's text follows the state: one for a hot item, another for the rest. The
        // command is the same and toggles.
        AddCommand(menu, n.state == 1 ? 11 : 10, kToggleHot, picture::kHot);
        AddShortcutMenu(menu, n, KeyKind::Paste);
        AddShortcutMenu(menu, n, KeyKind::Open);
        AddCommand(menu, 13, kTrashOrDelete, picture::kTrash);
        if (n.conflict == 1)
            AddCommand(menu, 20, kViewConflict, picture::kConflict);
        if (!n.url.empty()) {
            QMenu* open = menu->addMenu(ImageListIcon(picture::kGenericBrowser), Menu(21));
            for (const BrowserMenuItem& b : TheBrowserRegistry().BrowserMenu(LoadLangText)) {
                QAction* a = open->addAction(ImageListIcon(b.image), QString::fromStdString(b.text));
                // The command number comes from the browser registry; RunCommand finds the browser
                // by it when the entry is picked.
                a->setData(QList<QVariant>{b.command, 0});
            }
        }
        menu->addSeparator();
        AddCommand(menu, 14, kTags, kTagsPicture);
        AddCommand(menu, n.isProtected ? 16 : 15, kItemPassword, kPasswordPicture);
        menu->addSeparator();
        AddCommand(menu, 17, kProperties, kPropertiesPicture);
    }
    return menu;
}

void CVkTreeBase::ShowContextMenu(const QModelIndex& node, QPoint globalPos) {
    QMenu* menu = MakeContextMenu(node);
    if (!menu)
        return;
    const QPersistentModelIndex kept(node);
    QAction* chosen = menu->exec(globalPos);
    // The chosen action belongs to the menu, so its data is copied before the menu is deleted. A
    // menu closed without a choice leaves an empty list, and nothing runs.
    const QList<QVariant> data = chosen ? chosen->data().toList() : QList<QVariant>();
    delete menu;
    if (data.size() == 2 && kept.isValid()) {
        // RunCommand works on the current node, so the node under the menu is made current first.
        // It may have gone while the menu was open, hence the persistent index.
        SetNodeState(kept, Focus);
        RunCommand(data[0].toInt(), data[1].toInt());
    }
}

void CVkTreeBase::mouseReleaseEvent(QMouseEvent* event) {
    // Clicked is not given a position, so it is noted here, before the base class handles the
    // release.
    m_releasePos = event->position().toPoint();
    CSTreeCtrl::mouseReleaseEvent(event);
}

void CVkTreeBase::Clicked(const QModelIndex& node, HitPart part, Qt::MouseButton button) {
    CSTreeCtrl::Clicked(node, part, button);
    if (button == Qt::RightButton && node.isValid())
        ShowContextMenu(node, viewport()->mapToGlobal(m_releasePos));
}

void CVkTreeBase::contextMenuEvent(QContextMenuEvent* event) {
    // A right click shows its menu when the button comes up; the menu key shows it here.
    event->accept();
    if (event->reason() != QContextMenuEvent::Keyboard || !currentIndex().isValid())
        return;
    const QModelIndex node = currentIndex();
    // The menu key acts on the current node even if it is not selected; selecting it alone makes
    // the highlight agree with what the menu will change.
    if (!IsSelected(node)) {
        ClearVisibleSelection();
        SetNodeState(node, Select);
    }
    ShowContextMenu(node, viewport()->mapToGlobal(LabelRect(node).bottomLeft()));
}

// Counts on the icon, the label and the space to its right, so a double click on other parts, or
// with Ctrl held, opens nothing.
void CVkTreeBase::DoubleClicked(const QModelIndex& node, HitPart part, Qt::KeyboardModifiers modifiers) {
    if (!IsItem(node) || (modifiers & Qt::ControlModifier) || (part != HitIcon && part != HitLabel && part != HitRight))
        return;
    // The browser stored with the item is used here, whereas the menu lets the user pick one.
    OpenLink(node, TheBrowserRegistry().BrowserExecutable(m_model->Node(node).browser));
}

// ---- Keys ----

void CVkTreeBase::keyPressEvent(QKeyEvent* event) {
    // A case that returns has used up the key; one that breaks hands it to the base class, so
    // plain Enter and plain letters keep their usual effect.
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    const QModelIndex node = currentIndex();
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (ctrl) {
            EditLabel(node);
            return;
        }
        break;
    case Qt::Key_Escape:
        // While a rubber band is drawn, Escape goes to the base class and the selection is left
        // alone here.
        if (!RubberBandShown()) {
            ClearVisibleSelection();
            return;
        }
        break;
    case Qt::Key_Insert:
        m_host.CreateNewItemRequested();
        return;
    case Qt::Key_Delete:
        RunCommand(command::kTrashOrDelete);
        return;
    case Qt::Key_A:
        if (ctrl) {
            SelectAllVisible();
            return;
        }
        break;
    case Qt::Key_H:
        if (ctrl) {
            RunCommand(command::kToggleHot);
            return;
        }
        break;
    case Qt::Key_S:
        if (ctrl) {
            setFocus(Qt::ShortcutFocusReason);
            return;
        }
        break;
    case Qt::Key_F3:
        m_host.ToggleSimpleView();
        return;
    case Qt::Key_Left:
    case Qt::Key_Up:
    case Qt::Key_Right:
    case Qt::Key_Down:
        // Ctrl with an arrow is used up even when there is nothing to move, such as a trashed
        // item; otherwise the base class would handle the arrow too.
        if (ctrl) {
            if (IsItem(node) && m_model->Node(node).state != 2)
                MoveByKey(node, event->key());
            return;
        }
        break;
    default:
        break;
    }
    CSTreeCtrl::keyPressEvent(event);
}

} // namespace velkin
