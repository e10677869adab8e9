/*
 * Declares the page that offers three update policies and writes the index of the checked button
 * back on OK.
 */
#pragma once

#include "ui/dialogs/options/CVkInsideDlg.h"

class QLabel;
class QRadioButton;

namespace velkin {

// The update policy page.
class COptionUpdateDlg : public CVkInsideDlg {
    Q_OBJECT
public:
    COptionUpdateDlg(const OptionValues& values, QWidget* parent);
    QString Title() const override;
    void OnOK(OptionValues& values) override;

private:
    QRadioButton* m_policy[3] = {};
};

} // namespace velkin
