#pragma once

#include <QDialog>

class QCheckBox;

namespace velkin {

// The welcome dialog of the first start (mode 1: offers autostart and a launcher on the
// desktop, both ticked) and the About box (mode 0).
class CStartupDlg : public QDialog {
    Q_OBJECT
public:
    explicit CStartupDlg(int mode);

    QCheckBox* autostartBox() const { return m_autostart; }
    QCheckBox* shortcutBox() const { return m_shortcut; }
    // The start button: writes what is ticked, then closes.
    void Start();

private:
    int m_mode;
    QCheckBox* m_autostart = nullptr;
    QCheckBox* m_shortcut = nullptr;
};

} // namespace velkin
