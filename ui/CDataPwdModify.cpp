/*
 * Asks for a password twice and closes as accepted only when both entries agree. The constructor
 * builds the fields and buttons with texts from the language table, OnOk compares the entries, and
 * the caller reads Password() after acceptance.
 */
#include "ui/CDataPwdModify.h"

#include "config/LangMessage.h"
#include "config/LangText.h"
#include "config/Placeholders.h"
#include "ui/Pictures.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace velkin {
namespace {

// Fetches a panel text by its number; the numbers used below must exist in the language table.
QString Panel(int number) { return QString::fromStdString(LoadLangText(number, lang::kPanel)); }

} // namespace

CDataPwdModify::CDataPwdModify(const std::string& databaseFileName) {
    setWindowIcon(ImageListIcon(0));
    setWindowTitle(QString::fromStdString(
        FillPlaceholder(LoadLangText(18, lang::kPanel), placeholder::kDatabase, databaseFileName)));

    m_new = new QLineEdit(this);
    m_confirm = new QLineEdit(this);
    for (QLineEdit* e : {m_new, m_confirm}) {
        e->setEchoMode(QLineEdit::Password);
        e->setMinimumWidth(220);
    }
    // The fields show no text of their own to a screen reader, so they take the same texts as
    // their labels.
    m_new->setAccessibleName(Panel(15));
    m_confirm->setAccessibleName(Panel(16));
    auto* form = new QFormLayout;
    form->addRow(Panel(15), m_new);
    form->addRow(Panel(16), m_confirm);
    m_ok = new QPushButton(Panel(150), this);
    auto* cancel = new QPushButton(Panel(151), this);
    m_ok->setDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_ok);
    buttons->addWidget(cancel);
    // Becomes the dialog's layout; adding the form and button rows hands their ownership to it.
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(Panel(19), this));
    layout->addLayout(form);
    layout->addLayout(buttons);
    connect(m_ok, &QPushButton::clicked, this, &CDataPwdModify::OnOk);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

std::string CDataPwdModify::Password() const { return m_new->text().toStdString(); }

// Only equality is checked. On a mismatch message 3 appears and the dialog stays open with both
// entries kept.
void CDataPwdModify::OnOk() {
    if (m_new->text() != m_confirm->text()) {
        ShowLangMessage(this, 3);
        return;
    }
    accept();
}

} // namespace velkin
