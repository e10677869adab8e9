#pragma once

#include <QSplitter>

#include <string>

namespace velkin {

class CNoteEditDlg;
class ItemStore;
class ItemTreeView;
struct TreeItemInfo;

// The panel's body: the item tree on the left, the note editor on the right. In simple view the
// right pane is hidden and keeps what it showed (its changes written first).
class CVkDataPanel : public QSplitter {
    Q_OBJECT
public:
    static constexpr int kDefaultTreeWidth = 250;

    explicit CVkDataPanel(ItemStore& store, QWidget* parent = nullptr);

    // The tree goes into the left pane (the panel owns the tree itself); the editor reports its
    // changes to it and runs its commands through it.
    void SetTree(ItemTreeView* tree);
    QWidget* TreeWidget() const { return m_tree; }

    void ShowItem(const TreeItemInfo* item);
    // A title the tree's label editing stored for `uuid`.
    void TitleEdited(const std::string& uuid, const std::string& title);
    // The editor's changes written, then the editor emptied (before the tree is filled anew);
    // changes the store does not take keep their item in the editor instead.
    void ClearItem();
    // The editor's changes written; with `lock`, an opened protected item is locked again.
    // False when a change could not be written: the editor keeps it and says why.
    bool SaveEdits(bool lock);

    bool SimpleView() const { return m_simple; }
    // Simple view hides the right pane; full view shows it with the tree at least `treeWidth`.
    void SetSimpleView(bool simple, int treeWidth);
    // The tree pane's width while both panes show, else 0.
    int TreePaneWidth() const;

    CNoteEditDlg* Editor() const { return m_editor; }

private:
    QWidget* m_tree = nullptr;
    CNoteEditDlg* m_editor = nullptr;
    bool m_simple = false;
};

} // namespace velkin
