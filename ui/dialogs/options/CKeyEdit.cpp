#include "ui/dialogs/options/CKeyEdit.h"

#include "app/WorkEvent.h"
#include "config/LangMessage.h"

#include <QCoreApplication>
#include <QFocusEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>

namespace velkin {

CKeyEdit::CKeyEdit(QWidget* parent) : QLineEdit(parent) {
    // Pasting and dropping would type into it as surely as the keyboard.
    setContextMenuPolicy(Qt::NoContextMenu);
    setAcceptDrops(false);
    setDragEnabled(false);
}

CKeyEdit::~CKeyEdit() {
    ClearKeyCaptureTarget(this);
}

void CKeyEdit::SetValue(const HotKey& value) {
    m_beforeChord = value;
    Show(value);
}

void CKeyEdit::Show(const HotKey& value) {
    m_value = value;
    setText(QString::fromStdString(HotKeyName(m_value)));
}

void CKeyEdit::PostKeyCapture(std::uint8_t virtualKey, FunctionKeySet functionKeysDown) {
    QCoreApplication::postEvent(this, new WorkEvent(WM_VK_KEYCAPTURE, virtualKey, functionKeysDown.Bits()));
}

bool CKeyEdit::event(QEvent* e) {
    if (e->type() != WorkEvent::Type())
        return QLineEdit::event(e);
    const auto* m = static_cast<const WorkEvent*>(e);
    if (m->message == WM_VK_KEYCAPTURE)
        OnKeyCapture(static_cast<std::uint8_t>(m->first), FunctionKeySet(static_cast<std::uint8_t>(m->second)));
    else if (m->message == WM_VK_KEYREFUSED)
        OnRefused(static_cast<int>(m->first));
    return true;
}

void CKeyEdit::OnKeyCapture(std::uint8_t virtualKey, FunctionKeySet down) {
    // The first key of a new combination: nothing else of the five function keys is down.
    const auto others = static_cast<std::uint8_t>(down.Bits() & ~FunctionKeySet::Of({virtualKey}).Bits());
    if (others == 0)
        m_beforeChord = m_value;
    const KeyCaptureOutcome outcome = CaptureHotKey(virtualKey, down, m_kind);
    switch (outcome.kind) {
    case KeyCaptureOutcome::Kind::Refused:
    case KeyCaptureOutcome::Kind::NotAPrefix:
        // The function keys of the refused combination may have been taken one by one.
        Show(m_beforeChord);
        // Told after this message is done, so that the box does not run inside the capture.
        QCoreApplication::postEvent(
            this, new WorkEvent(WM_VK_KEYREFUSED, outcome.kind == KeyCaptureOutcome::Kind::Refused ? 6 : 113, 0));
        break;
    case KeyCaptureOutcome::Kind::Ignored:
        break;
    case KeyCaptureOutcome::Kind::Captured:
        Show(outcome.value);
        break;
    }
}

void CKeyEdit::OnRefused(int message) {
    ShowLangMessage(nullptr, message);
    selectAll();
}

void CKeyEdit::keyPressEvent(QKeyEvent* e) {
    e->accept();
}

void CKeyEdit::inputMethodEvent(QInputMethodEvent* e) {
    e->accept();
}

void CKeyEdit::mouseReleaseEvent(QMouseEvent* e) {
    QLineEdit::mouseReleaseEvent(e);
    if (e->button() == Qt::LeftButton)
        selectAll(); // the caret goes to the end, which scrolls it into view
}

void CKeyEdit::focusInEvent(QFocusEvent* e) {
    QLineEdit::focusInEvent(e);
    m_beforeChord = m_value; // keys already held as the focus came are no new combination
    SetKeyCaptureTarget(this);
}

void CKeyEdit::focusOutEvent(QFocusEvent* e) {
    ClearKeyCaptureTarget(this);
    QLineEdit::focusOutEvent(e);
}

} // namespace velkin
