#pragma once

#include "app/OptionsController.h"

#include <QWidget>

class QKeyEvent;

namespace velkin {

// A page of the options dialog: a borderless child that swallows Enter and Escape (they belong
// to the dialog's buttons, not to the page) and, on OK, writes its values into the copy the
// dialog applies.
class CVkInsideDlg : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

    virtual QString Title() const = 0;
    virtual void OnOK(OptionValues& values) = 0;
    // Before OK: false when the page's values cannot be taken; the page has said why.
    virtual bool CanApply() { return true; }

protected:
    void keyPressEvent(QKeyEvent* e) override;
};

} // namespace velkin
