#pragma once

#include <QSplitter>

#include <string>

class QLineEdit;
class QLabel;

namespace velkin {

struct TreeItemInfo;

// The panel's body: the item tree on the left; on the right the selected item's title and
// address, read-only. In simple view the right pane is hidden and keeps what it showed.
class CVkDataPanel : public QSplitter {
    Q_OBJECT
public:
    static constexpr int kDefaultTreeWidth = 250;

    explicit CVkDataPanel(QWidget* parent = nullptr);

    // The tree's widget goes into the left pane (the panel owns the tree itself).
    void SetTreeWidget(QWidget* tree);
    QWidget* TreeWidget() const { return m_tree; }

    void ShowItem(const TreeItemInfo* item);
    // A title the tree's label editing stored for `uuid`.
    void TitleEdited(const std::string& uuid, const std::string& title);
    void ClearItem();

    bool SimpleView() const { return m_simple; }
    // Simple view hides the right pane; full view shows it with the tree at least `treeWidth`.
    void SetSimpleView(bool simple, int treeWidth);
    // The tree pane's width while both panes show, else 0.
    int TreePaneWidth() const;

    QLineEdit* TitleBox() const { return m_title; }
    QLineEdit* AddressBox() const { return m_address; }

private:
    QWidget* m_tree = nullptr;
    QWidget* m_detail = nullptr;
    QLineEdit* m_title = nullptr;
    QLineEdit* m_address = nullptr;
    std::string m_shownUuid;
    bool m_simple = false;
};

} // namespace velkin
