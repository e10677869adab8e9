/*
 * Asks for a new password twice and, depending on the use, for the old one and a tip. The three
 * public constructors delegate to one private constructor that builds all boxes and hides the rows
 * a use does not need. OK writes item and database passwords straight to the store and closes only
 * when the store took them; for a new database it just keeps the password until TakePassword
 * fetches it. One static pointer tracks the open dialog.
 */
#include "ui/dialogs/CDataPwdModify.h"

#include "config/LangMessage.h"
#include "config/LangText.h"
#include "config/Placeholders.h"
#include "store/ItemStore.h"
#include "ui/Pictures.h"
#include "ui/WriteFailureBox.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace velkin {
namespace {

QString Panel(int number) {
    return QString::fromStdString(LoadLangText(number, lang::kPanel));
}

constexpr int kTipLimit = 127; // bytes, as the store keeps it

} // namespace

// A QPointer turns null by itself when the dialog is destroyed, so Current() cannot return a dead
// dialog even if done() never ran.
QPointer<CDataPwdModify> CDataPwdModify::s_current;

CDataPwdModify::CDataPwdModify(const std::string& databaseFileName, QWidget* parent)
    : CDataPwdModify(Use::CreateDatabase, nullptr, {}, false, databaseFileName, parent) {}

CDataPwdModify::CDataPwdModify(ItemStore& store, const std::string& itemUuid, bool itemProtected, QWidget* parent)
    : CDataPwdModify(Use::ItemPassword, &store, itemUuid, itemProtected, {}, parent) {
    m_itemProtected = itemProtected;
    // The tip is read with an empty password, since the old one is not known yet. If the item
    // cannot be loaded the tip box just stays empty.
    if (itemProtected)
        if (const auto item = store.LoadItem(itemUuid, {}))
            m_tip->setText(QString::fromStdString(item->pwdTip));
}

CDataPwdModify::CDataPwdModify(ItemStore& store, const std::string& databaseFileName, QWidget* parent)
    : CDataPwdModify(Use::ChangeDatabasePassword, &store, {}, true, databaseFileName, parent) {}

CDataPwdModify::CDataPwdModify(Use use, ItemStore* store, std::string uuid, bool askOld, const std::string& title,
                               QWidget* parent)
    : QDialog(parent), m_use(use), m_store(store), m_uuid(std::move(uuid)) {
    setWindowIcon(ImageListIcon(0));
    setWindowTitle(
        QString::fromStdString(FillPlaceholder(LoadLangText(18, lang::kPanel), placeholder::kDatabase, title)));

    m_new = new QLineEdit(this);
    m_confirm = new QLineEdit(this);
    m_old = new QLineEdit(this);
    m_tip = new QLineEdit(this);
    for (QLineEdit* e : {m_new, m_confirm, m_old}) {
        e->setEchoMode(QLineEdit::Password);
        e->setMinimumWidth(220);
    }
    m_new->setAccessibleName(Panel(15));
    m_confirm->setAccessibleName(Panel(16));
    m_old->setAccessibleName(Panel(17));
    m_tip->setAccessibleName(Panel(13));
    m_tip->setMaxLength(kTipLimit);
    auto* form = new QFormLayout;
    form->addRow(Panel(15), m_new);
    form->addRow(Panel(16), m_confirm);
    form->addRow(Panel(17), m_old);
    form->addRow(Panel(13), m_tip);
    // A hidden box still exists and stays empty, so OnOk can read it in every use: an unprotected
    // item hands the store an empty old password.
    form->setRowVisible(m_old, askOld);
    form->setRowVisible(m_tip, use == Use::ItemPassword);
    m_ok = new QPushButton(Panel(150), this);
    auto* cancel = new QPushButton(Panel(151), this);
    m_ok->setDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_ok);
    buttons->addWidget(cancel);
    m_note = new QLabel(Panel(askOld ? 20 : 19), this);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_note);
    layout->addLayout(form);
    layout->addLayout(buttons);
    connect(m_ok, &QPushButton::clicked, this, &CDataPwdModify::OnOk);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // A dialog built while another is registered leaves that one in place; done() likewise clears
    // the pointer only if it is its own.
    if (!s_current)
        s_current = this;
}

CDataPwdModify::~CDataPwdModify() {
    EmptyBoxes();
}

CDataPwdModify* CDataPwdModify::Current() {
    return s_current.data();
}

bool CDataPwdModify::RaiseCurrent() {
    if (!s_current)
        return false;
    // The owner goes up first and the dialog after it, so the dialog ends on top.
    if (QWidget* owner = s_current->parentWidget())
        owner->window()->raise();
    s_current->raise();
    s_current->activateWindow();
    return true;
}

// The swap leaves m_password empty, so a second call returns an empty string.
std::string CDataPwdModify::TakePassword() {
    std::string password;
    password.swap(m_password);
    return password;
}

void CDataPwdModify::EmptyBoxes() {
    for (QLineEdit* e : {m_new, m_confirm, m_old})
        e->setText(QString()); // setText also drops the undo history that would keep the old text
}

// Accept and reject both pass through here, so the boxes are already empty when the caller gets
// control back; a new database's password must come from TakePassword, not from the edit. The
// pointer is released before QDialog::done, whose signals may lead to another dialog being opened.
void CDataPwdModify::done(int result) {
    EmptyBoxes();
    if (s_current == this)
        s_current = nullptr;
    QDialog::done(result);
}

// Only the old password is emptied; the new one, its confirmation and the tip stay for the next
// try.
void CDataPwdModify::Refused() {
    ShowLangMessage(this, 5);
    m_old->setText(QString());
    m_old->setFocus();
}

void CDataPwdModify::OnOk() {
    // Compared before the store is touched. Two empty boxes match as well, which for an item means
    // removing its password.
    if (m_new->text() != m_confirm->text()) {
        ShowLangMessage(this, 3);
        return;
    }
    const std::string next = m_new->text().toStdString();
    const std::string old = m_old->text().toStdString();
    switch (m_use) {
    case Use::CreateDatabase:
        m_password = next;
        break;
    case Use::ItemPassword:
        if (!m_store->SetItemPassword(m_uuid, old, next, m_tip->text().toStdString())) {
            // A wrong old password (or the old one again), or a store that did not take the
            // right one: each is told as what it is.
            const auto item = m_store->LoadItem(m_uuid, old);
            // With old "a" and new "b", an item that unlocks with "a" proves the password right,
            // so the write must have failed. With "a" in both boxes the refusal is shown without
            // that conclusion.
            if (old != next && item && item->unlocked)
                ShowWriteFailure(this, *m_store);
            else
                Refused();
            return;
        }
        m_itemProtected = !next.empty();
        break;
    case Use::ChangeDatabasePassword:
        if (!m_store->ChangePassword(old, next)) {
            // The old password is tested only after a failed change, to tell a failed write from a
            // wrong password.
            if (m_store->VerifyPassword(old))
                ShowWriteFailure(this, *m_store);
            else
                Refused();
            return;
        }
        break;
    }
    accept();
}

} // namespace velkin
