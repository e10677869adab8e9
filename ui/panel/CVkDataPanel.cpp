#include "ui/panel/CVkDataPanel.h"

#include "config/LangText.h"
#include "ui/panel/ItemTreeView.h"

#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>

#include <algorithm>

namespace velkin {
namespace {

QString Text(int number, std::string_view section) {
    return QString::fromStdString(LoadLangText(number, section));
}

QLineEdit* ReadOnlyBox(const QString& name, QWidget* parent) {
    auto* box = new QLineEdit(parent);
    box->setReadOnly(true);
    box->setAccessibleName(name);
    box->setFrame(false);
    return box;
}

} // namespace

CVkDataPanel::CVkDataPanel(QWidget* parent) : QSplitter(Qt::Horizontal, parent) {
    setObjectName(QStringLiteral("dataPanel"));
    setAccessibleName(QStringLiteral("Items"));
    setChildrenCollapsible(false);
    m_detail = new QWidget(this);
    m_detail->setObjectName(QStringLiteral("itemDetail"));
    auto* form = new QFormLayout(m_detail);
    const QString titleName = Text(272, lang::kPanel);   // "Title"
    const QString addressName = Text(273, lang::kPanel); // "Link"
    m_title = ReadOnlyBox(titleName, m_detail);
    m_address = ReadOnlyBox(addressName, m_detail);
    auto* titleLabel = new QLabel(titleName, m_detail);
    auto* addressLabel = new QLabel(addressName, m_detail);
    titleLabel->setBuddy(m_title);
    addressLabel->setBuddy(m_address);
    form->addRow(titleLabel, m_title);
    form->addRow(addressLabel, m_address);
    addWidget(m_detail);
}

void CVkDataPanel::SetTreeWidget(QWidget* tree) {
    m_tree = tree;
    if (!tree)
        return;
    insertWidget(0, tree);
    setStretchFactor(0, 0);
    setStretchFactor(1, 1);
    setSizes({kDefaultTreeWidth, std::max(1, width() - kDefaultTreeWidth)});
}

void CVkDataPanel::ShowItem(const TreeItemInfo* item) {
    // In simple view the right pane keeps the item it showed.
    if (m_simple)
        return;
    if (!item) {
        ClearItem();
        return;
    }
    m_shownUuid = item->uuid;
    m_title->setText(QString::fromStdString(item->title));
    m_address->setText(QString::fromStdString(item->url));
    m_title->setCursorPosition(0);
    m_address->setCursorPosition(0);
}

void CVkDataPanel::TitleEdited(const std::string& uuid, const std::string& title) {
    if (uuid == m_shownUuid && !m_detail->isHidden())
        m_title->setText(QString::fromStdString(title));
}

void CVkDataPanel::ClearItem() {
    m_shownUuid.clear();
    m_title->clear();
    m_address->clear();
}

void CVkDataPanel::SetSimpleView(bool simple, int treeWidth) {
    m_simple = simple;
    m_detail->setVisible(!simple);
    if (simple || !m_tree)
        return;
    const int tree = std::max(treeWidth, m_tree->minimumSizeHint().width());
    setSizes({tree, std::max(1, width() - tree)});
    m_tree->setFocus();
}

int CVkDataPanel::TreePaneWidth() const {
    if (!m_tree || m_simple || m_detail->isHidden())
        return 0;
    return sizes().value(0);
}

} // namespace velkin
