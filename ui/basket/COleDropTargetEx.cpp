/*
 * Lets a window take drops by filtering its events, so the same code can serve different windows
 * without subclassing them. Drags are judged by their formats alone; on the drop itself the data
 * is copied into a record and posted to the work window.
 */
#include "ui/basket/COleDropTargetEx.h"

#include "app/CVkWorkWnd.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QWidget>

namespace velkin {
namespace {

std::vector<std::string> FormatsOf(const QMimeData* mime) {
    std::vector<std::string> formats;
    if (mime)
        for (const QString& format : mime->formats())
            formats.push_back(format.toStdString());
    return formats;
}

} // namespace

// The window is also the parent, so the filter lives until the window is destroyed and nobody else
// need delete it.
COleDropTargetEx::COleDropTargetEx(QWidget* window, CVkWorkWnd* work) : QObject(window), m_work(work) {
    window->setAcceptDrops(true);
    window->installEventFilter(this);
}

DropData COleDropTargetEx::DataOf(const QMimeData& mime) {
    DropData data;
    for (const QString& format : mime.formats()) {
        // The size is passed along because the bytes may contain zeros, which would cut a plain C
        // string short.
        const QByteArray bytes = mime.data(format);
        data.push_back({format.toStdString(), std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()))});
    }
    return data;
}

bool COleDropTargetEx::eventFilter(QObject* watched, QEvent* e) {
    switch (e->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto* drag = static_cast<QDragMoveEvent*>(e);
        // source() is set when the drag began inside this program, and such drags are left to the
        // window itself.
        if (drag->source() || !m_work || !DropAcceptable(FormatsOf(drag->mimeData())))
            return false;
        // Moves share this branch since each needs accepting, but the entry is reported just once.
        if (e->type() == QEvent::DragEnter)
            m_work->Drops().DragEntered();
        drag->setDropAction(Qt::CopyAction);
        drag->accept();
        return true;
    }
    case QEvent::DragLeave:
        if (m_work)
            m_work->Drops().DragLeft();
        return false;
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(e);
        if (drop->source() || !m_work || !drop->mimeData())
            return false;
        // Qt's mime data is valid only during the event, so DataOf copies it before the record is
        // posted.
        m_work->PostDrop(m_work->Drops().MakeRecord(DataOf(*drop->mimeData())));
        drop->setDropAction(Qt::CopyAction);
        drop->accept();
        return true;
    }
    default:
        return QObject::eventFilter(watched, e);
    }
}

} // namespace velkin
