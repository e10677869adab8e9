/*
 * Composes item pictures from the image list and keeps each picture and overlay pair, so asking
 * for it again costs only a hash lookup.
 */
#include "ui/tree/ItemIcons.h"

#include "ui/Pictures.h"

#include <QHash>
#include <QPainter>

namespace velkin {

QIcon ItemIcon(int image, int overlay) {
    static QHash<qint64, QIcon> made;
    // The picture fills the high 32 bits and the overlay the low; quint32 stops a negative
    // overlay's sign bits from overwriting the picture.
    const qint64 key = (qint64(image) << 32) | quint32(overlay);
    const auto found = made.constFind(key);
    if (found != made.constEnd())
        return *found;
    const QIcon base = ImageListIcon(image);
    QIcon icon;
    if (overlay <= 0) {
        icon = base;
    } else {
        const QIcon over = ImageListIcon(overlay);
        for (int size : {16, 32}) {
            QPixmap pixmap(size, size);
            pixmap.fill(Qt::transparent);
            QPainter painter(&pixmap);
            base.paint(&painter, pixmap.rect());
            over.paint(&painter, pixmap.rect());
            painter.end();
            icon.addPixmap(pixmap);
        }
    }
    made.insert(key, icon);
    return icon;
}

} // namespace velkin
