#pragma once

#include "ui/dialogs/options/CVkInsideDlg.h"

class QCheckBox;
class QLabel;
class QSpinBox;

namespace velkin {

// The general options: automatic lock and its minutes, autostart, grab notices, sign-in on
// every sync.
class COptionOptionDlg : public CVkInsideDlg {
    Q_OBJECT
public:
    COptionOptionDlg(const OptionValues& values, QWidget* parent);
    QString Title() const override;
    void OnOK(OptionValues& values) override;

private:
    void EnableMinutes();

    QCheckBox* m_autoLock;
    QSpinBox* m_minutes;
    QLabel* m_minutesLabel;
    QCheckBox* m_autostart;
    QCheckBox* m_notice;
    QCheckBox* m_login;
};

} // namespace velkin
