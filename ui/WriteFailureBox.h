#pragma once

#include "app/WorkMessages.h"
#include "app/WriteFailure.h"

#include <QMessageBox>
#include <QString>
#include <QWidget>

#include <string>

namespace velkin {

// A failure text of WriteFailureText in a message box over `owner`, modal like the program's
// other messages.
inline void ShowWriteFailureText(QWidget* owner, const std::string& text) {
    QMessageBox::warning(owner, QString::fromUtf8(kProductTitle.data(), static_cast<qsizetype>(kProductTitle.size())),
                         QString::fromStdString(text));
}

// A change the store did not take, told at once: what was not saved and why.
inline void ShowWriteFailure(QWidget* owner, const ItemStore& store, int number = kMessageNotSaved) {
    ShowWriteFailureText(owner, WriteFailureText(store, number));
}

} // namespace velkin
