#pragma once

#include "app/WorkUi.h"

#include <QPointer>

#include "ui/CLocalPwdInputDlg.h"

#include <memory>

namespace velkin {


class CVkTrayWnd;

// The desktop's windows for the work window: tray, dialogs, message boxes, file choosers.
class DesktopUi : public WorkUi {
public:
    DesktopUi();
    ~DesktopUi() override;

    void Attach(CVkWorkWnd* workWindow) override;

    bool CreateTrayIcon(const std::string& tip) override;
    void SetTrayImage(int image) override;
    void ShowTrayMenu(int form) override;
    void ShowBalloon(const std::string& title, const std::string& text) override;
    void RemoveTrayIcon() override;

    std::optional<std::string> AskNewDatabasePassword(const std::string& fileName) override;
    bool RunPasswordDialog(int mode, const std::string& path, const PasswordCheck& check) override;
    bool PasswordDialogOpen() const override;
    void RaisePasswordDialog() override;
    void ClosePasswordDialog() override;
    void RefreshPasswordDialog() override;

    bool AskYesNo(int messageNumber) override;
    void ShowMessage(int messageNumber) override;
    void ShowText(const std::string& text) override;

    std::string ChooseDatabaseToOpen() override;
    std::string ChooseDatabaseToCreate() override;
    std::string ChooseCsvToSave(const std::string& suggestedName) override;

    void ShowStartupDialog(int mode) override;
    std::string ProgramIconSvg() const override;
    void OpenAddress(const std::string& address) override;

    CVkTrayWnd* tray() const { return m_tray.get(); }
    CLocalPwdInputDlg* passwordDialog() const { return m_passwordDialog; }

private:
    CVkWorkWnd* m_work = nullptr;
    std::unique_ptr<CVkTrayWnd> m_tray;
    QPointer<CLocalPwdInputDlg> m_passwordDialog;
    bool m_creatingDatabase = false;
};

} // namespace velkin
