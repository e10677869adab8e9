#include "ui/panel/CVkDataPanel.h"

#include "ui/editor/CNoteEditDlg.h"
#include "ui/tree/ItemTreeView.h"

#include <algorithm>

namespace velkin {

CVkDataPanel::CVkDataPanel(ItemStore& store, QWidget* parent) : QSplitter(Qt::Horizontal, parent) {
    setObjectName(QStringLiteral("dataPanel"));
    setAccessibleName(QStringLiteral("Items"));
    setChildrenCollapsible(false);
    m_editor = new CNoteEditDlg(store, this);
    addWidget(m_editor);
}

void CVkDataPanel::SetTree(ItemTreeView* tree) {
    m_editor->SetTree(tree);
    m_tree = tree ? tree->Widget() : nullptr;
    if (!m_tree)
        return;
    insertWidget(0, m_tree);
    setStretchFactor(0, 0);
    setStretchFactor(1, 1);
    setSizes({kDefaultTreeWidth, std::max(1, width() - kDefaultTreeWidth)});
}

void CVkDataPanel::ShowItem(const TreeItemInfo* item) {
    // In simple view the right pane keeps the item it showed, but not a protected item opened
    // once the selection has moved from it.
    if (m_simple) {
        if (!item || item->uuid != m_editor->ShownItem().uuid)
            m_editor->LockItem();
        return;
    }
    m_editor->ShowItem(item);
}

void CVkDataPanel::TitleEdited(const std::string& uuid, const std::string& title) {
    m_editor->TitleEdited(uuid, title);
}

void CVkDataPanel::ClearItem() {
    m_editor->Clear(); // on failure the editor keeps its item and shows why
}

bool CVkDataPanel::SaveEdits(bool lock) {
    return lock ? m_editor->LockItem() : m_editor->Save();
}

void CVkDataPanel::SetSimpleView(bool simple, int treeWidth) {
    m_editor->Save(); // the panel does not go to simple view with changes unsaved (its caller checks)
    m_simple = simple;
    m_editor->setVisible(!simple);
    if (simple || !m_tree)
        return;
    const int tree = std::max(treeWidth, m_tree->minimumSizeHint().width());
    setSizes({tree, std::max(1, width() - tree)});
    m_tree->setFocus();
}

int CVkDataPanel::TreePaneWidth() const {
    if (!m_tree || m_simple || m_editor->isHidden())
        return 0;
    return sizes().value(0);
}

} // namespace velkin
