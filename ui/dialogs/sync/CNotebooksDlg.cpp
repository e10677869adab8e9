/*
 * Lets the user pick a notebook from a list or name a new one, and records the pick as an action
 * number with a string. Both paths ask for confirmation, fill m_choice and only then accept, so
 * the choice is complete when exec returns. Cancelling a confirmation or the title dialog leaves
 * the list open.
 */
#include "ui/dialogs/sync/CNotebooksDlg.h"

#include "app/WorkMessages.h"
#include "config/LangMessage.h"
#include "config/LangText.h"
#include "config/Placeholders.h"
#include "ui/dialogs/sync/CTitleDlg.h"

#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace velkin {
namespace {

QString Panel(int number) {
    return QString::fromStdString(LoadLangText(number, lang::kPanel));
}

} // namespace

CNotebooksDlg::CNotebooksDlg(std::vector<sync::NotebookEntry> notebooks, QWidget* parent)
    : QDialog(parent), m_notebooks(std::move(notebooks)) {
    setWindowTitle(Panel(300));
    auto* hint = new QLabel(Panel(301), this);
    m_list = new QListWidget(this);
    m_list->setAccessibleName(Panel(301));
    for (size_t i = 0; i < m_notebooks.size(); ++i) {
        auto* item = new QListWidgetItem(QString::fromStdString(m_notebooks[i].name), m_list);
        // The row carries its index into m_notebooks, so two notebooks with the same name still
        // lead to their own identifiers.
        item->setData(Qt::UserRole, static_cast<qulonglong>(i));
    }
    auto* orLabel = new QLabel(Panel(302), this);
    m_create = new QPushButton(Panel(303), this);
    // Push buttons in a QDialog are auto-default, so Enter in the list could otherwise press this
    // one too.
    m_create->setAutoDefault(false);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(hint);
    layout->addWidget(m_list);
    layout->addWidget(orLabel);
    layout->addWidget(m_create);
    // A double click, or Enter on the keyboard.
    connect(m_list, &QListWidget::itemActivated, this, &CNotebooksDlg::OnNotebook);
    connect(m_create, &QPushButton::clicked, this, &CNotebooksDlg::OnCreate);
}

bool CNotebooksDlg::Confirm(int messageNumber, const std::string& name) {
    const std::string text = FillPlaceholder(LangMessageText(messageNumber), placeholder::kNotebookName, name);
    QMessageBox box(QMessageBox::Warning, QString::fromUtf8(kProductTitle.data(), kProductTitle.size()),
                    QString::fromStdString(text), QMessageBox::Ok | QMessageBox::Cancel, this);
    // Enter pressed by reflex cancels rather than confirms.
    box.setDefaultButton(QMessageBox::Cancel);
    return box.exec() == QMessageBox::Ok;
}

void CNotebooksDlg::OnNotebook(QListWidgetItem* item) {
    // Once a choice is accepted, a further activation must not ask again or replace it.
    if (!item || result() == QDialog::Accepted)
        return;
    const auto& entry = m_notebooks.at(item->data(Qt::UserRole).toULongLong());
    if (!Confirm(101, entry.name))
        return;
    m_choice = {1, entry.uuid};
    accept();
}

void CNotebooksDlg::OnCreate() {
    CTitleDlg title(this);
    if (title.exec() != QDialog::Accepted)
        return;
    if (!Confirm(100, title.Title()))
        return;
    m_choice = {2, title.Title()};
    accept();
}

} // namespace velkin
