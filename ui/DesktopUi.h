#pragma once

#include "app/WorkUi.h"

#include <QPointer>

#include "ui/dialogs/CLocalPwdInputDlg.h"
#include "ui/panel/CVelkinDlg.h"

#include <memory>

class QDialog;
class QWidget;

namespace velkin {

class CFloatDlg;
class COleDropTargetEx;
class CVkTrayWnd;
class DesktopSyncUi;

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
    void StartTrayAnimation() override;
    void StopTrayAnimation() override;
    void FlashGrabPicture(int image) override;

    PanelWindow* CreatePanel(PanelHost& host, ItemStore& store) override;
    bool PanelVisible() const override;
    bool BasketVisible() const override;
    void ShowPanel(bool show) override;
    void ShowBasket(bool show) override;
    void CancelInteraction() override;
    void ShowNotice(int image, const std::string& caption, const std::string& text) override;
    void HideNotice() override;

    std::optional<std::string> AskNewDatabasePassword(const std::string& fileName) override;
    // The open database's password change (the database option page's button): the password
    // dialog re-keys the file on OK, then MESSAGE 11. False when cancelled or another
    // password dialog is open (that one is raised).
    bool ChangeDatabasePassword(ItemStore& store, QWidget* owner = nullptr);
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
    // The options dialog; refused (the open one raised) while another settings-type dialog is
    // open.
    void RunOptionsDialog(OptionsController& options) override;
    std::string ProgramIconSvg() const override;
    void OpenAddress(const std::string& address) override;
    void ShowAnnouncement(const std::string& caption, const std::string& text, int kind,
                          const std::string& address) override;
    std::optional<CommentText> RunCommentDialog() override;
    void ShowUpdateProgress(int percent) override;
    SyncDialogs* SyncUi() override;

    CVkTrayWnd* tray() const { return m_tray.get(); }
    // The picture the tray icon was last given, by its image-list index.
    int trayImage() const { return m_trayImage; }
    CLocalPwdInputDlg* passwordDialog() const { return m_passwordDialog; }
    CVelkinDlg* mainPanel() const { return m_mainPanel.get(); }
    CFloatDlg* floatBasket() const { return m_floatBasket.get(); }
    // What makes the main panel's item tree (the real one unless replaced); set before the
    // work window is created.
    void SetTreeFactory(CVelkinDlg::TreeFactory factory) { m_treeFactory = std::move(factory); }

    // The windows the lock hides and shows again, handed over by whoever makes them.
    void SetPanelWindow(QWidget* panel) { m_panel = panel; }
    void SetBasketWindow(QWidget* basket) { m_basket = basket; }
    // The options or the filter dialog while it is open (the one such dialog): the lock
    // cancels it.
    void SetCancellableDialog(QDialog* dialog) { m_cancellable = dialog; }

private:
    CVkWorkWnd* m_work = nullptr;
    std::unique_ptr<CVkTrayWnd> m_tray;
    CVelkinDlg::TreeFactory m_treeFactory;
    std::unique_ptr<CVelkinDlg> m_mainPanel;
    std::unique_ptr<CFloatDlg> m_floatBasket;
    ItemStore* m_store = nullptr;
    QPointer<CLocalPwdInputDlg> m_passwordDialog;
    QPointer<QWidget> m_panel;
    QPointer<QWidget> m_basket;
    QPointer<QDialog> m_cancellable;
    int m_trayImage = 0;
    std::unique_ptr<DesktopSyncUi> m_syncUi;
};

} // namespace velkin
