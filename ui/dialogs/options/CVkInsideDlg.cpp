/*
 * Accepts Enter and Escape without acting, so they stop here; other keys go to QWidget.
 */
#include "ui/dialogs/options/CVkInsideDlg.h"

#include <QKeyEvent>

namespace velkin {

void CVkInsideDlg::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Escape) {
        e->accept();
        return;
    }
    QWidget::keyPressEvent(e);
}

} // namespace velkin
