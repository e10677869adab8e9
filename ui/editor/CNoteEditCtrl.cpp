/*
 * Shows a note as plain text, with a CHyperLink on its document to mark the addresses. Mouse moves
 * and releases both ask LinkAtPoint, so the hand cursor appears over the same characters that a
 * click opens.
 */
#include "ui/editor/CNoteEditCtrl.h"

#include "ui/editor/CHyperLink.h"

#include <QKeyEvent>
#include <QMouseEvent>

namespace velkin {

CNoteEditCtrl::CNoteEditCtrl(QWidget* parent) : QPlainTextEdit(parent) {
    m_links = new CHyperLink(document());
    setTabChangesFocus(false);
    QPalette p = palette();
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        p.setColor(group, QPalette::Base, Qt::white);
    setPalette(p);
    viewport()->setMouseTracking(true);
}

QString CNoteEditCtrl::LinkAtPoint(const QPoint& viewportPoint) const {
    // The gap nearest the point; the character after it is the one under the point's left half.
    return CHyperLink::LinkAt(document(), cursorForPosition(viewportPoint).position());
}

void CNoteEditCtrl::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Escape || (e->key() == Qt::Key_S && (e->modifiers() & Qt::ControlModifier))) {
        e->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(e);
}

void CNoteEditCtrl::mouseMoveEvent(QMouseEvent* e) {
    QPlainTextEdit::mouseMoveEvent(e);
    // With a button held the user may be dragging a selection, so the cursor shape is left alone.
    if (e->buttons() == Qt::NoButton)
        viewport()->setCursor(LinkAtPoint(e->position().toPoint()).isEmpty() ? Qt::IBeamCursor
                                                                             : Qt::PointingHandCursor);
}

void CNoteEditCtrl::mouseReleaseEvent(QMouseEvent* e) {
    // The base class goes first, so that the selection is settled before it is tested below.
    QPlainTextEdit::mouseReleaseEvent(e);
    if (e->button() != Qt::LeftButton || textCursor().hasSelection())
        return;
    const QString link = LinkAtPoint(e->position().toPoint());
    if (!link.isEmpty())
        CHyperLink::Open(link);
}

} // namespace velkin
