/*
 * Puts the work window's requests on the desktop: message numbers, picture indexes and UTF-8
 * strings go into Qt windows, and plain answers such as a path, a password or a bool come back.
 * Attach comes first, since it builds the tray and the float basket; until then the calls for
 * those two have no window to act on. CreatePanel adds the main panel later, on request. Open
 * dialogs are tracked by two pointers, one for the password dialog and one shared by the options
 * dialog, the panel's dialogs and the sync UI; CancelInteraction rejects the shared one.
 */
#include "ui/DesktopUi.h"

#include "app/OptionsController.h"
#include "app/WorkMessages.h"
#include "config/LangMessage.h"
#include "config/LangText.h"
#include "config/Profile.h"
#include "config/XdgPaths.h"
#include "store/ItemStore.h"
#include "ui/CNotifyDlg.h"
#include "ui/CVkTrayWnd.h"
#include "ui/OpenAddress.h"
#include "ui/Pictures.h"
#include "ui/basket/CFloatDlg.h"
#include "ui/basket/COleDropTargetEx.h"
#include "ui/dialogs/CCommentDlg.h"
#include "ui/dialogs/CDataPwdModify.h"
#include "ui/dialogs/CLocalPwdInputDlg.h"
#include "ui/dialogs/CStartupDlg.h"
#include "ui/dialogs/options/COptionFrameDlg.h"
#include "ui/dialogs/sync/DesktopSyncUi.h"
#include "ui/tree/CVkTree.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QMenu>
#include <QMessageBox>

#include <filesystem>

namespace velkin {
namespace {

const QString kCaption = QString::fromUtf8(kProductTitle.data(), static_cast<qsizetype>(kProductTitle.size()));

QString Message(int number) {
    return QString::fromStdString(LangMessageText(number));
}

// mkpath also creates missing parents and accepts a folder that is already there, so the file
// choosers have a place to start in on a first run.
QString DataFolderPath() {
    const QString folder = QString::fromStdString(DataFolder().string());
    QDir().mkpath(folder);
    return folder;
}

// The open and save dialogs start where the databases live and ask for ".velkin" files.
const QString kVelkinFilter = QStringLiteral("Velkin Files(*.velkin);;All Files(*)");

} // namespace

// No panel exists yet here, so the sync UI gets a callback that looks it up when called, not a
// pointer. The tree factory set here is the default that SetTreeFactory replaces.
DesktopUi::DesktopUi()
    : m_treeFactory([](ItemStore& store, ItemTreeHost& host, QWidget* parent) {
          return std::make_unique<CVkTree>(store, host, parent);
      }),
      m_syncUi(std::make_unique<DesktopSyncUi>([this] { return m_mainPanel.get(); },
                                               [this](QDialog* dialog) { SetCancellableDialog(dialog); })) {}

// Defined here because the header only forward declares some of the types held by unique_ptr, and
// deleting them needs the full types.
DesktopUi::~DesktopUi() = default;

void DesktopUi::Attach(CVkWorkWnd* workWindow) {
    m_work = workWindow;
    m_tray = std::make_unique<CVkTrayWnd>(workWindow);
    m_tray->SetBasketVisibleQuery([this] { return BasketVisible(); });
    m_floatBasket = std::make_unique<CFloatDlg>(workWindow, [this](const QPoint& at) {
        if (m_tray)
            m_tray->ShowTrayMenu(kMenuBasket, at);
    });
    // ShowBasket and BasketVisible go through this pointer, so SetBasketWindow can aim them at
    // another window while m_floatBasket keeps ownership.
    m_basket = m_floatBasket.get();
}

bool DesktopUi::CreateTrayIcon(const std::string& tip) {
    return m_tray && m_tray->CreateTrayIcon(ImageListIcon(1), QString::fromStdString(tip));
}

void DesktopUi::SetTrayImage(int image) {
    m_trayImage = image;
    if (m_tray)
        m_tray->SetTrayIcon(ImageListIcon(image));
}

void DesktopUi::ShowTrayMenu(int form) {
    if (m_tray)
        m_tray->ShowTrayMenu(form);
}

void DesktopUi::ShowBalloon(const std::string& title, const std::string& text) {
    if (m_tray)
        m_tray->ShowBalloon(QString::fromStdString(title), QString::fromStdString(text));
}

void DesktopUi::RemoveTrayIcon() {
    if (m_tray)
        m_tray->RemoveTrayIcon();
}

void DesktopUi::FlashGrabPicture(int image) {
    // The basket flashes only while it is on screen, but the tray is told either way, so a grab
    // still shows when the basket is hidden.
    if (m_floatBasket && m_floatBasket->isVisible())
        m_floatBasket->FlashGrabIcon(ImageListIcon(image));
    if (m_tray)
        m_tray->FlashIcon(ImageListIcon(image));
}

void DesktopUi::StartTrayAnimation() {
    if (m_tray)
        m_tray->StartTrayAnimation();
}

void DesktopUi::StopTrayAnimation() {
    if (m_tray)
        m_tray->StopTrayAnimation();
}

// The panel is built once; a later call returns the same one and ignores its arguments, so the
// first host and store stay in use.
PanelWindow* DesktopUi::CreatePanel(PanelHost& host, ItemStore& store) {
    if (!m_mainPanel) {
        // The factory is handed over here, so a SetTreeFactory call after this point has no effect
        // on the panel. The menu callback gives an empty pointer when there is no tray.
        m_mainPanel = std::make_unique<CVelkinDlg>(host, store, m_treeFactory, [this] {
            return m_tray ? m_tray->ApplicationMenu() : std::unique_ptr<QMenu>();
        });
        m_panel = m_mainPanel.get();
        // Kept for RunOptionsDialog, which must work on the panel's store. The drop target made
        // next needs no member: the panel is its QObject parent and deletes it.
        m_store = &store;
        // The panel takes the same drops as the basket.
        new COleDropTargetEx(m_mainPanel.get(), m_work);
        // The panel's dialogs ask here before they open. If a different tracked dialog is still
        // visible, it is brought to the front and the newcomer is refused with false; otherwise
        // the newcomer takes the slot and becomes the one that CancelInteraction rejects.
        m_mainPanel->SetDialogTracker([this](QDialog* dialog) {
            if (m_cancellable && m_cancellable != dialog && m_cancellable->isVisible()) {
                m_cancellable->raise();
                m_cancellable->activateWindow();
                return false;
            }
            m_cancellable = dialog;
            return true;
        });
    }
    return m_mainPanel.get();
}

// m_panel is a QPointer, so it turns null when the window is destroyed and the answer is then
// false.
bool DesktopUi::PanelVisible() const {
    return m_panel && m_panel->isVisible();
}

bool DesktopUi::BasketVisible() const {
    return m_basket && m_basket->isVisible();
}

void DesktopUi::ShowPanel(bool show) {
    if (m_panel)
        m_panel->setVisible(show);
}

void DesktopUi::ShowBasket(bool show) {
    if (m_basket)
        m_basket->setVisible(show);
}

// Clears away what holds the user's input, from the outermost inwards: popups first, then a mouse
// grab, then the tracked dialog. The password dialog is left open; ClosePasswordDialog ends that
// one.
void DesktopUi::CancelInteraction() {
    // Menus close one level at a time; a menu that refuses to close must not hold us here.
    for (int level = 0; level < 8; ++level) {
        QWidget* popup = QApplication::activePopupWidget();
        if (!popup)
            break;
        popup->close();
    }
    if (QWidget* grabber = QWidget::mouseGrabber())
        grabber->releaseMouse();
    // reject() ends the dialog's exec() as if the user had cancelled, so the code waiting in it
    // carries on along its cancel path.
    if (m_cancellable)
        m_cancellable->reject();
}

void DesktopUi::ShowNotice(int image, const std::string& caption, const std::string& text) {
    CNotifyDlg::Instance(m_work)->ShowNotice(ImageListIcon(image), QString::fromStdString(caption),
                                             QString::fromStdString(text));
}

void DesktopUi::HideNotice() {
    // Existing() may give null, in which case there is no notice to close.
    if (CNotifyDlg* notice = CNotifyDlg::Existing())
        notice->close();
}

// An empty optional means either that the user cancelled or that another password dialog was open
// and has been raised; the caller cannot tell the two apart.
std::optional<std::string> DesktopUi::AskNewDatabasePassword(const std::string& fileName) {
    if (CDataPwdModify::RaiseCurrent())
        return std::nullopt; // one password dialog at a time
    CDataPwdModify dialog(fileName);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.TakePassword();
}

bool DesktopUi::ChangeDatabasePassword(ItemStore& store, QWidget* owner) {
    if (CDataPwdModify::RaiseCurrent())
        return false;
    // The dialog gets just the last part of the path: for "/data/work.velkin" that is
    // "work.velkin".
    const std::string name = std::filesystem::path(store.Path()).filename().string();
    CDataPwdModify dialog(store, name, owner);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    ShowLangMessage(owner, 11);
    return true;
}

// exec() runs its own event loop, so other calls reach this object while the dialog is open. The
// pointer is set before exec() for that reason: a second call raises the open dialog and returns
// false, and the raise, refresh and close methods can find it.
bool DesktopUi::RunPasswordDialog(int mode, const std::string& path, const PasswordCheck& check) {
    if (m_passwordDialog) {
        RaisePasswordDialog();
        return false;
    }
    CLocalPwdInputDlg dialog(mode, path, check, m_work);
    m_passwordDialog = &dialog;
    const bool ok = dialog.exec() == QDialog::Accepted;
    m_passwordDialog = nullptr;
    return ok;
}

bool DesktopUi::PasswordDialogOpen() const {
    return !m_passwordDialog.isNull();
}

void DesktopUi::RaisePasswordDialog() {
    if (m_passwordDialog) {
        m_passwordDialog->raise();
        m_passwordDialog->activateWindow();
    }
}

// Makes the waiting RunPasswordDialog return false, the same result as a cancel by the user.
void DesktopUi::ClosePasswordDialog() {
    if (m_passwordDialog)
        m_passwordDialog->reject();
}

void DesktopUi::RefreshPasswordDialog() {
    // The path is read from the profile again, so a caller must have stored the new path there
    // first.
    if (m_passwordDialog)
        m_passwordDialog->SetPath(GetProfileString(profile::kConfig, profile::kDataBase));
}

// Any result but Yes, including closing the box, counts as no.
bool DesktopUi::AskYesNo(int messageNumber) {
    return QMessageBox::question(nullptr, kCaption, Message(messageNumber), QMessageBox::Yes | QMessageBox::No) ==
           QMessageBox::Yes;
}

void DesktopUi::ShowMessage(int messageNumber) {
    ShowText(LangMessageText(messageNumber));
}

void DesktopUi::ShowText(const std::string& text) {
    QMessageBox::warning(nullptr, kCaption, QString::fromStdString(text));
}

// A cancelled chooser gives an empty string, as it does in the two save choosers below.
std::string DesktopUi::ChooseDatabaseToOpen() {
    return QFileDialog::getOpenFileName(nullptr, QString(), DataFolderPath(), kVelkinFilter).toStdString();
}

std::string DesktopUi::ChooseDatabaseToCreate() {
    QFileDialog dialog(nullptr, QString(), DataFolderPath(), kVelkinFilter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // Added when the typed name has no suffix: "work" becomes "work.velkin".
    dialog.setDefaultSuffix(QStringLiteral("velkin"));
    return dialog.exec() == QDialog::Accepted ? dialog.selectedFiles().value(0).toStdString() : std::string();
}

std::string DesktopUi::ChooseCsvToSave(const std::string& suggestedName) {
    // Exports start in the home folder, not the data folder, with the suggested name filled in.
    QFileDialog dialog(nullptr, QString(), QDir::home().filePath(QString::fromStdString(suggestedName)),
                       QStringLiteral("Velkin Data Files(*.csv);;All Files(*)"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(QStringLiteral("csv"));
    return dialog.exec() == QDialog::Accepted ? dialog.selectedFiles().value(0).toStdString() : std::string();
}

void DesktopUi::RunOptionsDialog(OptionsController& options) {
    if (m_cancellable && m_cancellable->isVisible()) {
        m_cancellable->raise();
        m_cancellable->activateWindow();
        return;
    }
    // Before CreatePanel has run there is no panel store, so the shared instance is used.
    ItemStore& store = m_store ? *m_store : ItemStore::Instance();
    COptionFrameDlg dialog(options, store, [this, &store](QWidget* owner) { ChangeDatabasePassword(store, owner); });
    // The dialog lives on the stack. It is tracked just for the length of exec(), so that a lock
    // can cancel it, and released before it is destroyed.
    m_cancellable = &dialog;
    dialog.exec();
    m_cancellable = nullptr;
}

void DesktopUi::ShowStartupDialog(int mode) {
    CStartupDlg dialog(mode);
    dialog.exec();
}

std::string DesktopUi::ProgramIconSvg() const {
    QFile file(QStringLiteral(":/icons/app.svg"));
    return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
}

SyncDialogs* DesktopUi::SyncUi() {
    return m_syncUi.get();
}

void DesktopUi::OpenAddress(const std::string& address) {
    // The qualifier is needed: inside the class the plain name finds this one-argument method, not
    // the free function. The empty executable leaves the address to the desktop's handler.
    velkin::OpenAddress(address, {});
}

void DesktopUi::ShowAnnouncement(const std::string& caption, const std::string& text, int kind,
                                 const std::string& address) {
    CNotifyDlg::Instance(m_work)->ShowAnnouncement(QString::fromStdString(caption), QString::fromStdString(text), kind,
                                                   QString::fromStdString(address));
}

std::optional<CommentText> DesktopUi::RunCommentDialog() {
    CCommentDlg dialog;
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return CommentText{dialog.Title().toStdString(), dialog.Content().toStdString(), dialog.Nickname().toStdString()};
}

void DesktopUi::ShowUpdateProgress(int percent) {
    // A negative percent puts the plain title back; 40 shows the title followed by "40%".
    if (m_tray)
        m_tray->SetToolTip(percent < 0 ? kCaption : QStringLiteral("%1 %2%").arg(kCaption).arg(percent));
}

} // namespace velkin
