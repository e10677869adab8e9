/*
 * Builds the general options page from the OptionValues it is given and writes the widgets' state
 * back when OnOK is called. Until then nothing outside the page changes. The idle minutes can be
 * edited only while the automatic lock box is ticked.
 */
#include "ui/dialogs/options/COptionOptionDlg.h"

#include "config/LangText.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QSpinBox>

namespace velkin {
namespace {

QString Panel(int number) {
    return QString::fromStdString(LoadLangText(number, lang::kPanel));
}

} // namespace

COptionOptionDlg::COptionOptionDlg(const OptionValues& values, QWidget* parent) : CVkInsideDlg(parent) {
    auto* grid = new QGridLayout(this);
    m_autoLock = new QCheckBox(this);
    m_autoLock->setObjectName(QStringLiteral("autoLock"));
    m_autoLock->setChecked(values.autoLock);
    // Whole minutes only; zero would lock at the first idle second.
    m_minutes = new QSpinBox(this);
    m_minutes->setObjectName(QStringLiteral("idleMinutes"));
    // The range must come before the value: a QSpinBox starts with a maximum of 99, so 120 minutes
    // would be cut to 99.
    m_minutes->setRange(1, 9999);
    m_minutes->setValue(values.idleMinutes > 0 ? values.idleMinutes : 1);
    m_minutesLabel = new QLabel(Panel(530), this);
    grid->addWidget(m_autoLock, 0, 0);
    grid->addWidget(m_minutes, 0, 1);
    grid->addWidget(m_minutesLabel, 0, 2);
    // Builds one full-width check box; the object name is how the widget can be found from
    // outside.
    auto box = [this, grid](const char* name, int text, bool checked, int row) {
        auto* check = new QCheckBox(QStringLiteral("  ") + Panel(text), this);
        check->setObjectName(QLatin1String(name));
        check->setChecked(checked);
        grid->addWidget(check, row, 0, 1, 3);
        return check;
    };
    m_autostart = box("autostart", 531, values.autostart, 1);
    m_notice = box("grabNotice", 532, values.grabNotice, 2);
    m_login = box("loginEverySync", 533, values.loginEverySync, 3);
    grid->setColumnStretch(2, 1);
    grid->setRowStretch(4, 1);
    connect(m_autoLock, &QCheckBox::toggled, this, [this] { EnableMinutes(); });
    // The box was set before toggled was connected, so the first state has to be applied by hand.
    EnableMinutes();
}

QString COptionOptionDlg::Title() const {
    return Panel(503);
}

void COptionOptionDlg::EnableMinutes() {
    m_minutes->setEnabled(m_autoLock->isChecked());
    m_minutesLabel->setEnabled(m_autoLock->isChecked());
}

void COptionOptionDlg::OnOK(OptionValues& values) {
    values.autoLock = m_autoLock->isChecked();
    // Written even with the lock off, so the number is kept for later.
    values.idleMinutes = m_minutes->value();
    values.autostart = m_autostart->isChecked();
    values.grabNotice = m_notice->isChecked();
    values.loginEverySync = m_login->isChecked();
}

} // namespace velkin
