/*
 * Runs the dialogs of a sync and hands back their results, or nullopt when the user cancels. Each
 * dialog lives on the stack and goes through Run, so its answer is copied out before it is
 * destroyed.
 */
#include "ui/dialogs/sync/DesktopSyncUi.h"

#include "ui/OpenAddress.h"
#include "ui/dialogs/sync/CNotebooksDlg.h"
#include "ui/dialogs/sync/CSyncLoginDlg.h"
#include "ui/panel/CVelkinDlg.h"

namespace velkin {

DesktopSyncUi::DesktopSyncUi(std::function<CVelkinDlg*()> panel, std::function<void(QDialog*)> cancellable)
    : m_panel(std::move(panel)), m_cancellable(std::move(cancellable)) {}

// exec blocks, so the dialog is announced before it and withdrawn straight after it. Otherwise the
// callback's owner could keep a pointer to a dialog that has gone.
int DesktopSyncUi::Run(QDialog& dialog) {
    if (m_cancellable)
        m_cancellable(&dialog);
    const int result = dialog.exec();
    if (m_cancellable)
        m_cancellable(nullptr);
    return result;
}

QWidget* DesktopSyncUi::Owner() const {
    CVelkinDlg* panel = m_panel ? m_panel() : nullptr;
    // A hidden panel is not used as parent; the dialog then opens without one.
    return panel && panel->isVisible() ? panel : nullptr;
}

std::optional<SyncSignIn> DesktopSyncUi::AskSignIn(const SyncSignIn& shown) {
    CSyncLoginDlg dialog(
        shown, [](const std::string& address) { OpenAddress(address, {}); }, Owner());
    dialog.setObjectName(QStringLiteral("syncLogin"));
    if (Run(dialog) != QDialog::Accepted)
        return std::nullopt;
    return dialog.SignIn();
}

std::optional<NotebookChoice> DesktopSyncUi::ChooseNotebook(const std::vector<sync::NotebookEntry>& notebooks) {
    CNotebooksDlg dialog(notebooks, Owner());
    dialog.setObjectName(QStringLiteral("notebooks"));
    if (Run(dialog) != QDialog::Accepted)
        return std::nullopt;
    return dialog.Choice();
}

void DesktopSyncUi::SetPanelSyncAnimation(bool running) {
    if (CVelkinDlg* panel = m_panel ? m_panel() : nullptr)
        panel->SetSyncAnimation(running);
}

} // namespace velkin
