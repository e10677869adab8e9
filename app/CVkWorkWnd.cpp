#include "app/CVkWorkWnd.h"

#include "app/WorkMessages.h"
#include "app/WorkUi.h"
#include "config/AppSettings.h"
#include "config/Deployment.h"
#include "config/LangText.h"
#include "config/Profile.h"
#include "config/SettingsStore.h"
#include "config/XdgPaths.h"
#include "store/ItemStore.h"

#include <QCoreApplication>
#include <QTimerEvent>

#include <ctime>
#include <filesystem>

namespace velkin {
namespace {

namespace fs = std::filesystem;

bool IsFile(const std::string& path) {
    std::error_code ec;
    return !path.empty() && fs::is_regular_file(path, ec);
}

std::string FileNameOf(const std::string& path) { return fs::path(path).filename().string(); }

} // namespace

CVkWorkWnd::CVkWorkWnd(WorkUi& ui, ItemStore& store, bool firstRun) : m_ui(ui), m_store(store), m_firstRun(firstRun) {
    // A database made by the store (a new one, or the new file of an upgrade) arrives here
    // as the database-opened message, with the file to import when there is one.
    m_store.SetDatabaseOpenedHandler([this](const std::string& source, const std::string& password) {
        Post(WM_VK_DBOPENED, 0, 0,
             source.empty() ? nullptr : std::make_unique<DbOpenedRecord>(DbOpenedRecord{source, password}));
    });
}

CVkWorkWnd::~CVkWorkWnd() {
    m_store.SetDatabaseOpenedHandler(nullptr);
    Destroy();
}

void CVkWorkWnd::Create() {
    m_ui.CreateTrayIcon(LoadLangText(1, lang::kPanel));
    m_ui.SetTrayImage(kTrayImageNoDatabase);
    if (!m_firstRun)
        Post(WM_VK_DBSTART);
}

void CVkWorkWnd::Destroy() {
    if (m_destroyed)
        return;
    m_destroyed = true;
    m_lockTimer.stop();
    SaveViewState();
    m_ui.RemoveTrayIcon();
    SaveSettings();
}

void CVkWorkWnd::Post(int message, qint64 first, qint64 second, std::unique_ptr<DbOpenedRecord> record) {
    QCoreApplication::postEvent(this, new WorkEvent(message, first, second, std::move(record)));
}

bool CVkWorkWnd::event(QEvent* e) {
    if (e->type() != WorkEvent::Type())
        return QObject::event(e);
    auto* m = static_cast<WorkEvent*>(e);
    switch (m->message) {
    case WM_VK_DBSTART: OnDbStart(); break;
    case WM_VK_DBOPENED: OnDbOpened(m->record.get()); break;
    case WM_VK_PANEL: OnPanel(static_cast<int>(m->first)); break;
    case WM_VK_TRAY:
        if (m->first == kTrayIconId)
            OnTray(static_cast<int>(m->second));
        break;
    case WM_VK_LOCKTIMER: OnLockTimer(m->first, m->second); break;
    case WM_VK_REFRESH: break; // the views that reload arrive with the main panel
    default: break;
    }
    return true;
}

void CVkWorkWnd::timerEvent(QTimerEvent* e) {
    if (e->timerId() != m_lockTimer.timerId())
        return QObject::timerEvent(e);
    // The idle check itself comes with the input layer; the timer keeps its id and period.
}

void CVkWorkWnd::SaveViewState() {
    if (m_store.IsOpen())
        m_store.SaveStateBlock(m_viewState);
}

int CVkWorkWnd::OpenForUi(const std::string& path, const std::string& password) {
    m_viewState = DbStateBlock();
    const int result = m_store.Open(path, password);
    if (result == kOpenOk) {
        m_password = password;
        DbStateBlock stored;
        if (m_store.LoadStateBlock(stored))
            m_viewState = stored;
    }
    return result;
}

PasswordOutcome CVkWorkWnd::ActOnOpenResult(int result, const std::string& path, const std::string& password) {
    switch (result) {
    case kOpenOk:
        m_noDatabase = false;
        Post(WM_VK_DBOPENED);
        return PasswordOutcome::Accept;
    case kOpenNeedsUpgrade:
        if (!m_ui.AskYesNo(23))
            return PasswordOutcome::Stay;
        if (!m_store.UpgradeDatabase(path, password)) {
            // The old file was not touched; say so instead of failing silently.
            m_ui.ShowMessage(25);
            return PasswordOutcome::Stay;
        }
        m_noDatabase = false;
        m_password = password;
        return PasswordOutcome::Cancel; // the store posted the database-opened message
    case kOpenTooNew: m_ui.ShowMessage(28); return PasswordOutcome::Stay;
    default: return PasswordOutcome::Wrong;
    }
}

void CVkWorkWnd::OnDbStart() {
    SaveViewState();
    std::string path = GetProfileString(profile::kConfig, profile::kDataBase);
    if (!IsFile(path)) {
        if (!path.empty())
            WriteProfileString(profile::kConfig, profile::kDataBase, "");
        path = (DataFolder() / "db.velkin").string();
    }
    m_noDatabase = !IsFile(path);
    if (m_noDatabase) {
        CreateDatabaseFlow(path);
        return;
    }
    if (m_store.NeedsPassword(path)) {
        m_ui.RunPasswordDialog(0, path, [this, path](const std::string& password) {
            return ActOnOpenResult(OpenForUi(path, password), path, password);
        });
        return;
    }
    ActOnOpenResult(OpenForUi(path, ""), path, "");
}

void CVkWorkWnd::CreateDatabaseFlow(const std::string& path) {
    const auto password = m_ui.AskNewDatabasePassword(FileNameOf(path));
    if (!password)
        return;
    std::error_code ec;
    fs::create_directories(fs::path(path).parent_path(), ec);
    m_viewState = DbStateBlock();
    if (!m_store.CreateDatabase(path, *password, "")) {
        m_ui.ShowMessage(27); // no database is open
        return;
    }
    m_noDatabase = false;
    m_password = *password;
}

void CVkWorkWnd::OnDbOpened(const DbOpenedRecord* record) {
    if (!m_databaseOpened) {
        m_databaseOpened = true;
        m_ui.SetTrayImage(kTrayImageNormal);
        StartLockTimer(Settings().bAutoLock != 0);
    }
    WriteProfileString(profile::kConfig, profile::kDataBase, m_store.Path());
    if (record && !record->importSource.empty())
        m_store.ImportDatabase(record->importSource, record->password);
    Post(WM_VK_REFRESH);
}

void CVkWorkWnd::OnPanel(int code) {
    if (code == kPanelFirstSlideIn) {
        char body[1200];
        std::snprintf(body, sizeof body, "\n%s\n\n ", LoadLangText(352, lang::kPanel).c_str());
        m_ui.ShowBalloon(LoadLangText(350, lang::kPanel), body);
    }
}

void CVkWorkWnd::OnTray(int mouse) {
    if (mouse == kTrayLeftUp || mouse == kTrayLeftDoubleClick) {
        // Before the first database is open the click (re)starts the database; once it is,
        // the click shows the main panel, which arrives with its own change.
        if (!m_databaseOpened && !m_firstRun)
            OnCommand(ID_OPEN_DATABASE);
        return;
    }
    if (mouse == kTrayRightUp) {
        const int form = m_databaseOpened ? (m_locked ? kMenuLocked : kMenuNormal)
                                          : (m_firstRun ? kMenuFirstRun : kMenuNoDatabase);
        m_ui.ShowTrayMenu(form);
    }
}

void CVkWorkWnd::OnLockTimer(qint64 first, qint64 second) {
    if (first == 1)
        StartLockTimer(second != 0);
    else if (first == 2 && Settings().bLoginEverySync)
        m_store.SaveLastLogin("", "", 0);
}

void CVkWorkWnd::StartLockTimer(bool on) {
    if (on)
        m_lockTimer.start(kLockTimerMs, this);
    else
        m_lockTimer.stop();
}

void CVkWorkWnd::ImportFlow(const std::string& path) {
    if (path.empty())
        return;
    std::error_code ec;
    if (fs::equivalent(path, m_store.Path(), ec))
        return; // importing the open database into itself is refused silently
    if (!m_store.NeedsPassword(path)) {
        if (m_store.ImportDatabase(path, "") == kOpenOk)
            Post(WM_VK_DBOPENED);
        return;
    }
    const bool imported = m_ui.RunPasswordDialog(2, path, [this, path](const std::string& password) {
        return m_store.ImportDatabase(path, password) == kOpenOk ? PasswordOutcome::Accept : PasswordOutcome::Wrong;
    });
    if (imported) {
        Post(WM_VK_REFRESH);
        m_ui.ShowMessage(24);
    }
}

void CVkWorkWnd::ExportFlow() {
    char name[64];
    const std::time_t now = std::time(nullptr);
    std::strftime(name, sizeof name, "velkin-%Y-%m-%d.csv", std::localtime(&now));
    const std::string path = m_ui.ChooseCsvToSave(name);
    if (path.empty())
        return;
    if (m_store.ExportCsv(path))
        m_ui.ShowText("Export data successfully!");
}

void CVkWorkWnd::OnCommand(int id) {
    switch (id) {
    case ID_OPEN_DATABASE: OnDbStart(); break;
    case ID_ABOUT: m_ui.ShowStartupDialog(0); break;
    case ID_EXIT: Exit(); break;
    case ID_ONLINE_DOCUMENTATION: m_ui.OpenAddress(BuiltinDeployment().documentationUrl); break;
    case ID_EXPORT_DATA:
        if (m_store.IsOpen())
            ExportFlow();
        break;
    case ID_SELECT_DATABASE: {
        const std::string path = m_ui.ChooseDatabaseToOpen();
        if (path.empty())
            break;
        WriteProfileString(profile::kConfig, profile::kDataBase, path);
        if (m_ui.PasswordDialogOpen())
            m_ui.RefreshPasswordDialog();
        else
            Post(WM_VK_DBSTART);
        break;
    }
    case ID_CREATE_DATABASE: {
        SaveViewState();
        m_ui.ClosePasswordDialog();
        const std::string path = m_ui.ChooseDatabaseToCreate();
        if (!path.empty())
            CreateDatabaseFlow(path);
        break;
    }
    case ID_IMPORT_DATABASE:
        if (m_store.IsOpen())
            ImportFlow(m_ui.ChooseDatabaseToOpen());
        break;
    default: break;
    }
}

void CVkWorkWnd::Exit() {
    m_lockTimer.stop();
    Destroy();
    emit exitRequested();
}

} // namespace velkin
