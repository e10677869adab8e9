#pragma once

#include "ui/options/CVkInsideDlg.h"

namespace velkin {

class CKeyEdit;

// The hot key page: one CKeyEdit per slot; the note grab's combination is shown but fixed.
class COptionHotkeyDlg : public CVkInsideDlg {
    Q_OBJECT
public:
    COptionHotkeyDlg(const OptionValues& values, QWidget* parent);
    QString Title() const override;
    void OnOK(OptionValues& values) override;
    CKeyEdit* Edit(int slot) const { return m_edits[slot]; }

private:
    CKeyEdit* m_edits[kHotKeySlots] = {};
};

} // namespace velkin
