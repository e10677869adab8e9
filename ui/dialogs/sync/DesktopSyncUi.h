#pragma once

#include "app/SyncDialogs.h"

#include <functional>

class QDialog;
class QWidget;

namespace velkin {

class CVelkinDlg;

// The desktop's windows of a sync: the sign-in dialog, the notebook list with its title
// dialog, and the panel's sync button.
class DesktopSyncUi : public SyncDialogs {
public:
    // `panel` gives the main panel when there is one; `cancellable` is told of each dialog while
    // it is open (and of none after it), so that the lock can cancel it.
    explicit DesktopSyncUi(std::function<CVelkinDlg*()> panel, std::function<void(QDialog*)> cancellable = {});

    std::optional<SyncSignIn> AskSignIn(const SyncSignIn& shown) override;
    std::optional<NotebookChoice> ChooseNotebook(const std::vector<sync::NotebookEntry>& notebooks) override;
    void SetPanelSyncAnimation(bool running) override;

private:
    QWidget* Owner() const;
    int Run(QDialog& dialog);

    std::function<CVelkinDlg*()> m_panel;
    std::function<void(QDialog*)> m_cancellable;
};

} // namespace velkin
