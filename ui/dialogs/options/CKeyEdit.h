#pragma once

#include "capture/KeyCaptureTarget.h"
#include "config/HotKey.h"

#include <QLineEdit>

namespace velkin {

// Private messages of the hot key edit: a key press captured anywhere on the desktop (first
// parameter the virtual-key code, second the function keys down), and the refusal of Ctrl+A,
// Ctrl+C or Ctrl+V.
enum KeyEditMessage : int { WM_VK_KEYCAPTURE = 0x570, WM_VK_KEYREFUSED = 0x571 };

// The hot key edit control: shows a hot key by its name and, while it has the keyboard focus,
// takes the next combination pressed (the detector hands it every key press, and no hot key
// acts meanwhile). What is typed into it is discarded; only captured combinations change it.
class CKeyEdit : public QLineEdit, public KeyCaptureTarget {
    Q_OBJECT
public:
    explicit CKeyEdit(QWidget* parent = nullptr);
    ~CKeyEdit() override;

    void SetValue(const HotKey& value);
    const HotKey& Value() const { return m_value; }

    void PostKeyCapture(std::uint8_t virtualKey, FunctionKeySet functionKeysDown) override;

protected:
    bool event(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void inputMethodEvent(QInputMethodEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

private:
    void OnKeyCapture(std::uint8_t virtualKey, FunctionKeySet down);
    void OnRefused();

    HotKey m_value;
};

} // namespace velkin
