#pragma once

#include "ui/dialogs/options/CVkInsideDlg.h"

class QLabel;

namespace velkin {

class CKeyEdit;

// The hot key page: one CKeyEdit per slot; the note grab's combination is shown but fixed.
class COptionHotkeyDlg : public CVkInsideDlg {
    Q_OBJECT
public:
    COptionHotkeyDlg(const OptionValues& values, QWidget* parent);
    QString Title() const override;
    void OnOK(OptionValues& values) override;
    // Refuses two actions on one combination, saying which two under the boxes.
    bool CanApply() override;
    CKeyEdit* Edit(int slot) const { return m_edits[slot]; }
    // The way the hot keys reach the program, and what the session cannot do.
    QLabel* SessionNote() const { return m_session; }
    // Why OK was refused; empty until it is.
    QLabel* ProblemNote() const { return m_problem; }

private:
    QString Label(int slot) const;

    CKeyEdit* m_edits[kHotKeySlots] = {};
    QLabel* m_session = nullptr;
    QLabel* m_problem = nullptr;
};

} // namespace velkin
