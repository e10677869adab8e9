#include "ui/dialogs/options/COptionHotkeyDlg.h"

#include "config/LangText.h"
#include "ui/dialogs/options/CKeyEdit.h"

#include <QGridLayout>
#include <QLabel>

namespace velkin {
namespace {

// The rows from the top: the slot and its label.
struct HotKeyRow {
    int slot;
    int text;
    bool digits; // a prefix: the digit keys follow it
};
constexpr HotKeyRow kRows[] = {
    {kGrabLink, 512, false},       {kGrabNote, 513, false},      {kOpenPanel, 514, false},
    {kLock, 515, false},           {kPasteLogin, 516, false},    {kPastePassword, 517, false},
    {kPasteNotePrefix, 518, true}, {kOpenLinkPrefix, 519, true},
};

QString Panel(int number) {
    return QString::fromStdString(LoadLangText(number, lang::kPanel));
}

} // namespace

COptionHotkeyDlg::COptionHotkeyDlg(const OptionValues& values, QWidget* parent) : CVkInsideDlg(parent) {
    auto* grid = new QGridLayout(this);
    auto* hint = new QLabel(Panel(511), this);
    hint->setWordWrap(true);
    grid->addWidget(hint, 0, 0, 1, 3);
    int row = 1;
    for (const HotKeyRow& r : kRows) {
        grid->addWidget(new QLabel(Panel(r.text), this), row, 0);
        auto* edit = new CKeyEdit(this);
        edit->setObjectName(QStringLiteral("hotKey%1").arg(r.slot));
        edit->SetValue(values.hotKeys[r.slot]);
        // The note grab always uses Ctrl+LWin+C; it is shown, not edited.
        edit->setEnabled(r.slot != kGrabNote);
        m_edits[r.slot] = edit;
        grid->addWidget(edit, row, 1);
        if (r.digits)
            grid->addWidget(new QLabel(QStringLiteral("+1,2,3...0"), this), row, 2);
        ++row;
    }
    auto* rule = new QLabel(Panel(510), this);
    rule->setWordWrap(true);
    grid->addWidget(rule, row, 0, 1, 3);
    // Plain text, so that a screen reader reads the same as the eye.
    QStringList session{
        QStringLiteral("Hot keys reach Velkin through: %1").arg(QString::fromStdString(values.actionWay))};
    for (const std::string& lack : values.sessionLacks)
        session << QString::fromStdString(lack);
    m_session = new QLabel(session.join(QLatin1Char('\n')), this);
    m_session->setObjectName(QStringLiteral("actionWay"));
    m_session->setTextFormat(Qt::PlainText);
    m_session->setWordWrap(true);
    m_session->setAccessibleName(m_session->text());
    grid->addWidget(m_session, ++row, 0, 1, 3);
    grid->setRowStretch(row + 1, 1);
}

QString COptionHotkeyDlg::Title() const {
    return Panel(502);
}

void COptionHotkeyDlg::OnOK(OptionValues& values) {
    for (int slot = 0; slot < kHotKeySlots; ++slot)
        if (slot != kGrabNote)
            values.hotKeys[slot] = m_edits[slot]->Value();
}

} // namespace velkin
