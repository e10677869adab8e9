/*
 * Shows the password entry for a protected item and reports an attempt through Submitted; it does
 * not check the password itself. Prepare clears the last entry, sets the tip and takes the focus.
 * The owner then reads TypedPassword, and calls Refuse to empty the box and shake it. The shake
 * runs on a timer and shares m_step and m_boxLeft between Refuse and timerEvent.
 */
#include "ui/editor/CDataPwdInput.h"

#include "config/LangText.h"
#include "ui/Pictures.h"
#include "ui/tree/ItemLabels.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTimerEvent>
#include <QToolButton>

namespace velkin {
namespace {

QString Panel(int number) {
    return QString::fromStdString(LoadLangText(number, lang::kPanel));
}

} // namespace

CDataPwdInput::CDataPwdInput(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("itemPasswordEntry"));
    setAccessibleName(Panel(14));
    auto* icon = new QLabel(this);
    icon->setPixmap(ImageListIcon(21).pixmap(32, 32));
    icon->setAccessibleName(Panel(14));
    m_text = new QLabel(Panel(11), this);
    m_text->setAccessibleName(m_text->text());
    m_box = new QLineEdit(this);
    m_box->setObjectName(QStringLiteral("itemPasswordBox"));
    m_box->setEchoMode(QLineEdit::Password);
    m_box->setAccessibleName(Panel(15)); // "Password"
    m_box->setMinimumWidth(180);
    m_open = new QToolButton(this);
    m_open->setText(QStringLiteral(">"));
    m_open->setToolTip(Panel(14));
    m_open->setAccessibleName(Panel(14));
    m_remove = new QCheckBox(Panel(12), this);
    m_remove->setAccessibleName(Panel(12));
    m_tip = new QLabel(this);
    m_tip->setAccessibleName(Panel(13));
    m_text->setBuddy(m_box);

    auto* grid = new QGridLayout(this);
    grid->addWidget(icon, 0, 0, 2, 1, Qt::AlignTop);
    grid->addWidget(m_text, 0, 1, 1, 2);
    grid->addWidget(m_box, 1, 1);
    grid->addWidget(m_open, 1, 2);
    grid->addWidget(m_remove, 2, 1, 1, 2);
    grid->addWidget(m_tip, 3, 1, 1, 2);
    setFixedSize(sizeHint());

    // The button and Enter in the box send the same signal, which carries the state of the remove
    // box but not the password.
    connect(m_open, &QToolButton::clicked, this, [this] { emit Submitted(RemoveWhenOpened()); });
    connect(m_box, &QLineEdit::returnPressed, this, [this] { emit Submitted(RemoveWhenOpened()); });
}

CDataPwdInput::~CDataPwdInput() {
    m_shake.stop();
}

void CDataPwdInput::Prepare(const std::string& tip) {
    Forget();
    // Without a tip the label is blank, so no lone caption and colon remain.
    m_tip->setText(tip.empty() ? QString() : Panel(13) + QStringLiteral(" : ") + QString::fromStdString(tip));
    show();
    m_box->setFocus();
}

void CDataPwdInput::Forget() {
    m_box->clear();
    m_box->setText(QString()); // setText drops the box's undo history
    m_remove->setChecked(false);
}

void CDataPwdInput::Refuse() {
    m_box->setText(QString());
    m_box->setFocus();
    // The resting place is taken only when no shake is running. If the box rests at 40 and a
    // second refusal comes while it is at 35, m_boxLeft stays 40 and the box does not drift.
    if (!m_shake.isActive())
        m_boxLeft = m_box->x();
    m_box->move(m_boxLeft, m_box->y());
    m_step = 0;
    m_shake.start(kShakeInterval, this);
}

std::string CDataPwdInput::TypedPassword() const {
    return m_box->text().toStdString();
}

bool CDataPwdInput::RemoveWhenOpened() const {
    return m_remove->isChecked();
}

void CDataPwdInput::timerEvent(QTimerEvent* e) {
    if (e->timerId() != m_shake.timerId()) {
        QWidget::timerEvent(e);
        return;
    }
    // Even steps go 5 pixels left and odd ones 5 right, so a box at 40 moves to 35, 40, 35 and so
    // on.
    m_box->move(m_box->x() + (m_step % 2 == 0 ? -5 : 5), m_box->y());
    if (++m_step >= kShakeSteps) {
        m_shake.stop();
        // Puts the box back exactly, whether the number of steps was odd or even.
        m_box->move(m_boxLeft, m_box->y());
    }
}

void CDataPwdInput::keyPressEvent(QKeyEvent* e) {
    // Escape empties the box and stops here, so it does not also reach the parent.
    if (e->key() == Qt::Key_Escape) {
        m_box->setText(QString());
        e->accept();
        return;
    }
    // Submitting is left to the box's returnPressed; accepting the key here only keeps it from
    // travelling on to the parent.
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        e->accept();
        return;
    }
    QWidget::keyPressEvent(e);
}

} // namespace velkin
