#pragma once

#include <QPlainTextEdit>

namespace velkin {

class CHyperLink;

// The note box of the note editor: plain text with its addresses marked as links. A click on a
// link (on release, without a selection made) opens it; Tab inserts a tab, Ctrl+S and Escape
// are swallowed; the background stays white, also while the box is disabled.
class CNoteEditCtrl : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit CNoteEditCtrl(QWidget* parent = nullptr);

    // The address under a point of the viewport, or empty.
    QString LinkAtPoint(const QPoint& viewportPoint) const;

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    CHyperLink* m_links = nullptr;
};

} // namespace velkin
