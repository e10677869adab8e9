/*
 * Asks for a notebook title and accepts only one that passes both length checks. A refused title
 * shows a message and leaves the dialog open with the text still in the box. The title is stored
 * just before accepting, so it stays empty if the dialog is cancelled.
 */
#include "ui/dialogs/sync/CTitleDlg.h"

#include "config/LangMessage.h"
#include "config/LangText.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace velkin {
namespace {

QString Panel(int number) {
    return QString::fromStdString(LoadLangText(number, lang::kPanel));
}

// Compared with the number of code points: 63 emoji that take two UTF-16 units each, 126 units in
// all, still pass, but a 64th character is refused.
constexpr qsizetype kMaxTitleCharacters = 63;

} // namespace

CTitleDlg::CTitleDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(Panel(304));
    auto* label = new QLabel(Panel(305), this);
    m_edit = new QLineEdit(this);
    m_edit->setAccessibleName(Panel(305));
    auto* buttons = new QDialogButtonBox(this);
    m_ok = buttons->addButton(Panel(150), QDialogButtonBox::AcceptRole);
    m_ok->setDefault(true);
    buttons->addButton(Panel(151), QDialogButtonBox::RejectRole);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label);
    layout->addWidget(m_edit);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &CTitleDlg::OnOk);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

void CTitleDlg::OnOk() {
    const QString title = m_edit->text();
    if (title.isEmpty()) {
        ShowLangMessage(this, 102);
        return;
    }
    // Characters as the user counts them, not UTF-16 units.
    if (title.toUcs4().size() > kMaxTitleCharacters) {
        ShowLangMessage(this, 103);
        return;
    }
    m_title = title.toStdString();
    accept();
}

} // namespace velkin
