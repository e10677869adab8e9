#pragma once

#include "capture/HotKeyCapture.h"
#include "capture/KeyCaptureTarget.h"
#include "config/HotKey.h"

#include <QLineEdit>

namespace velkin {

// Private messages of the hot key edit: a key press captured anywhere on the desktop (first
// parameter the virtual-key code, second the function keys down), and a refused key (first
// parameter the number of the message that says why).
enum KeyEditMessage : int { WM_VK_KEYCAPTURE = 0x570, WM_VK_KEYREFUSED = 0x571 };

// The hot key edit control: shows a hot key by its name and, while it has the keyboard focus,
// takes the next combination pressed (the detector hands it every key press, and no hot key
// acts meanwhile). What is typed into it is discarded; only captured combinations change it,
// and a refused key leaves the combination it held before, never a part of the new one.
class CKeyEdit : public QLineEdit, public KeyCaptureTarget {
    Q_OBJECT
public:
    explicit CKeyEdit(QWidget* parent = nullptr);
    ~CKeyEdit() override;

    void SetValue(const HotKey& value);
    const HotKey& Value() const { return m_value; }
    // A combination box by default; a prefix box holds function keys only.
    void SetBoxKind(HotKeyBoxKind kind) { m_kind = kind; }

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
    void OnRefused(int message);
    void Show(const HotKey& value);

    HotKey m_value;
    HotKeyBoxKind m_kind = HotKeyBoxKind::Combination;
    // In a prefix box each function key pressed is taken at once; this is what the box held
    // before the keys now down began, for a refusal to go back to.
    HotKey m_beforeChord;
};

} // namespace velkin
