#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

class QWidget;

namespace velkin {

// The item shown by a node of the item tree, as the panel and the note editor see it.
struct TreeItemInfo {
    std::string uuid;
    std::string title; // without the shortcut suffix
    std::string url;   // empty for a note or folder
    int state = 0;     // 0 normal, 1 hot, 2 in the trash
    int browser = 0;
    bool isProtected = false;
    int conflict = 0; // 1 has a conflict copy, 2 is one
};

// What the item tree asks of the panel around it. All calls come on the user-interface thread.
class ItemTreeHost {
public:
    // A node's selection changed: the newly selected item, or nothing when a node was only
    // deselected (or the Trash node was selected).
    virtual void OnItemSelected(const TreeItemInfo* item) = 0;
    // A label edit changed an item's title and the store took it.
    virtual void OnTitleEdited(const std::string& uuid, const std::string& title) = 0;
    // The number of items changed (created, deleted, trash emptied): the information line.
    virtual void RefreshInfoLine() = 0;
    // Insert on the tree: the panel's "Create a new item".
    virtual void CreateNewItemRequested() = 0;
    // F3 on the tree: simple and full view.
    virtual void ToggleSimpleView() = 0;
    // "View conflict" (the panel enters conflicted mode for the item) and "Use this to solve
    // conflict" (the work window resolves the conflict with this version).
    virtual void ViewConflict(const std::string& uuid) = 0;
    virtual void SolveConflict(const std::string& uuid) = 0;
    // "Remove all shortcut keys to …": the whole panel is filled again.
    virtual void RefreshPanel() = 0;

protected:
    ~ItemTreeHost() = default;
};

// The item tree as the main panel uses it: filled from a view's ItemListBuffer, emptied before
// the next fill, told about items stored elsewhere. Every change the user makes in it is written
// to the item store at once.
class ItemTreeView {
public:
    virtual ~ItemTreeView() = default;

    virtual QWidget* Widget() = 0;

    // Fills the tree from a view block of ItemStore::FillView (the view code is in its header;
    // a damaged block fills nothing), selecting the item `remembered` (else the first node) and
    // restoring the scroll positions the view had in this run. `foldTrash`: the Trash node of
    // the tree view starts collapsed.
    virtual void Fill(std::string_view block, std::string_view remembered, bool foldTrash) = 0;
    // The view block of `count` rows of a flat view from row `first` on (count 0: all the rest),
    // or nothing when it cannot be read. It may be called from another thread.
    using PageReader = std::function<std::optional<std::string>(int first, int count)>;
    // Fills a flat view page by page: the first page is shown at once and the rest, read in the
    // background, is appended when it arrives; the next Fill, FillPaged or Empty drops what has not arrived yet.
    virtual void FillPaged(const PageReader& read, std::string_view remembered) {
        const auto block = read(0, 0);
        Fill(block ? std::string_view(*block) : std::string_view(), remembered, false);
    }
    // Empties the tree; the uuid of the item that was selected, to be remembered for the view
    // it showed (empty for none and for the Trash node). The view's scroll positions are kept
    // for this run by the tree itself.
    virtual std::string Empty() = 0;
    // Nodes in the tree, the Trash node included.
    virtual int NodeCount() const = 0;
    // The item of the selected node, or nothing.
    virtual const TreeItemInfo* SelectedItem() const = 0;

    // An item the store has just added elsewhere (a grab, a drop): one node first at the root,
    // selected and scrolled into view, without refilling the tree.
    virtual void ShowNewItem(const TreeItemInfo& item) = 0;
    // The panel's "Create a new item": a new item first at the root.
    virtual void CreateNewItem() = 0;
    // Whether a label is being edited (the panel then passes Enter and Escape to it).
    virtual bool EditingLabel() const = 0;

    // A command of the tree (command::k…) on the selected item, as the note editor's toolbar
    // asks for it: move to the trash or delete, restore, hot, tags, properties, item password.
    virtual void RunItemCommand(int command) = 0;
    // What the note editor stored for an item: ItemEdit bits say which of the title, the
    // picture (protection or link) and the link with its browser the node takes from `item`.
    enum ItemEdit : int { kEditedTitle = 1, kEditedPicture = 2, kEditedLink = 4 };
    virtual void ItemEdited(const TreeItemInfo& item, int edited) = 0;
};

} // namespace velkin
