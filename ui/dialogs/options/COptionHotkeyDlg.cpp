/*
 * Shows one key edit per hot key slot, laid out from the kRows table, with notes on the session
 * below. The edits hold the values while the page is open: CanApply reads them to look for a
 * combination used twice, and OnOK copies them into the option values. A clash is reported in a
 * label on the page rather than in a box, and the focus goes to an edit where it can be resolved.
 */
#include "ui/dialogs/options/COptionHotkeyDlg.h"

#include "capture/HotKeyDetector.h"
#include "config/LangMessage.h"
#include "config/LangText.h"
#include "ui/dialogs/options/CKeyEdit.h"

#include <QGridLayout>
#include <QLabel>

namespace velkin {
namespace {

// The rows from the top: the slot and its label.
struct HotKeyRow {
    // The index into both OptionValues::hotKeys and m_edits; the place in the table decides only
    // the row on screen.
    int slot;
    int text;
    bool digits; // a prefix: the digit keys follow it
};
// Every slot below kHotKeySlots needs a row here, because CanApply and OnOK go through all slots
// and use their edits without a null check.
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
        edit->SetBoxKind(r.digits ? HotKeyBoxKind::Prefix : HotKeyBoxKind::Combination);
        // Filed by slot, not by row, so the table can be reordered without mixing up the values.
        m_edits[r.slot] = edit;
        grid->addWidget(edit, row, 1);
        if (r.digits)
            grid->addWidget(new QLabel(QStringLiteral("+1,2,3...0"), this), row, 2);
        ++row;
    }
    m_problem = new QLabel(this);
    m_problem->setObjectName(QStringLiteral("hotKeyProblem"));
    m_problem->setTextFormat(Qt::PlainText);
    m_problem->setWordWrap(true);
    m_problem->setStyleSheet(QStringLiteral("color: rgb(192, 0, 0);"));
    m_problem->hide();
    // The eight hot keys take grid rows 1 to 8, so this label gets row 9, the rule 10 and the
    // session text 11. Row 12 takes the spare height.
    grid->addWidget(m_problem, row++, 0, 1, 3);
    auto* rule = new QLabel(Panel(510), this);
    rule->setWordWrap(true);
    grid->addWidget(rule, row, 0, 1, 3);
    // Plain text, so that a screen reader reads the same as the eye.
    QStringList session{
        QStringLiteral("Hot keys reach Velkin through: %1").arg(QString::fromStdString(values.actionWay))};
    // Each lack and each combination held elsewhere becomes a line of its own in the one label.
    for (const std::string& lack : values.sessionLacks)
        session << QString::fromStdString(lack);
    // A combination another program took first reaches both programs; the user should know.
    for (const std::string& held : values.heldElsewhere)
        session << QString::fromStdString(LangMessageText(115)).replace(QStringLiteral("<KEYS>"),
                                                                        QString::fromStdString(held));
    m_session = new QLabel(session.join(QLatin1Char('\n')), this);
    m_session->setObjectName(QStringLiteral("actionWay"));
    m_session->setTextFormat(Qt::PlainText);
    m_session->setWordWrap(true);
    m_session->setAccessibleName(m_session->text());
    grid->addWidget(m_session, ++row, 0, 1, 3);
    grid->setRowStretch(row + 1, 1);
}

QString COptionHotkeyDlg::Label(int slot) const {
    for (const HotKeyRow& r : kRows) {
        if (r.slot == slot)
            return Panel(r.text);
    }
    return {};
}

// Compares what the edits hold now, not the stored settings. The disabled note grab is included,
// so a clash with its fixed combination is found as well.
bool COptionHotkeyDlg::CanApply() {
    HotKey combinations[kHotKeySlots] = {};
    for (int slot = 0; slot < kHotKeySlots; ++slot)
        combinations[slot] = m_edits[slot]->Value();
    const std::optional<SharedCombination> shared = FindSharedCombination(combinations);
    // A message from an earlier attempt has to go once the clash is resolved.
    if (!shared) {
        m_problem->clear();
        m_problem->hide();
        return true;
    }
    m_problem->setText(QString::fromStdString(LangMessageText(114))
                           .replace(QStringLiteral("<FIRST>"), Label(shared->firstSlot))
                           .replace(QStringLiteral("<SECOND>"), Label(shared->secondSlot))
                           .replace(QStringLiteral("<KEYS>"), QString::fromStdString(HotKeyName(shared->combination))));
    m_problem->setAccessibleName(m_problem->text());
    m_problem->show();
    // A disabled edit can't take the focus. If the second slot is the note grab, the first one
    // gets it, being the one the user can change.
    CKeyEdit* second = m_edits[shared->secondSlot];
    (second->isEnabled() ? second : m_edits[shared->firstSlot])->setFocus(Qt::OtherFocusReason);
    return false;
}

QString COptionHotkeyDlg::Title() const {
    return Panel(502);
}

// The note grab is left out, so its entry in the values stays as it was. COptionFrameDlg calls
// this only after CanApply has returned true.
void COptionHotkeyDlg::OnOK(OptionValues& values) {
    for (int slot = 0; slot < kHotKeySlots; ++slot)
        if (slot != kGrabNote)
            values.hotKeys[slot] = m_edits[slot]->Value();
}

} // namespace velkin
