#pragma once

#include "app/DropController.h"

#include <QObject>

class QMimeData;
class QWidget;

namespace velkin {

class CVkWorkWnd;

// The drop target of the float basket and the main panel: accepts links, files and text
// dragged in from other programs (with the copy action), tells the work window when a drag
// enters and leaves, and hands a drop over as WM_VK_DROP whatever it parses to. Drags that
// start inside this program (the tree's own moves) are left to the window.
class COleDropTargetEx : public QObject {
    Q_OBJECT
public:
    COleDropTargetEx(QWidget* window, CVkWorkWnd* work);

    // The dragged data as the drop intake reads it: every format and its bytes.
    static DropData DataOf(const QMimeData& mime);

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    CVkWorkWnd* m_work;
};

} // namespace velkin
