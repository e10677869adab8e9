#include "app/CVelkinApp.h"

#include "app/CInstanceChecker.h"
#include "app/CVkWorkWnd.h"
#include "app/ExitOnTermination.h"
#include "app/GlobalShortcutsPortal.h"
#include "app/LockController.h"
#include "app/OptionsController.h"
#include "app/ShellIntegration.h"
#include "app/SleepLock.h"
#include "app/StartupReport.h"
#include "app/WorkMessages.h"
#include "app/WorkUi.h"
#include "config/Deployment.h"
#include "config/LangMessage.h"
#include "config/LangText.h"
#include "config/Profile.h"
#include "config/SettingsStore.h"
#include "config/XdgPaths.h"
#include "platform/DisplayProtocol.h"
#include "platform/InputPlatform.h"
#include "platform/WindowBackends.h"
#include "store/ItemStore.h"
#include "sync/service/Updater.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QSessionManager>
#include <QTimer>

#include <spawn.h>

#include <filesystem>

extern char** environ;

namespace velkin {
namespace {

// A downloaded release waiting from an earlier run is installed and started in place of this
// start; true when this process must end.
bool HandOverToPendingUpdate() {
    std::error_code ec;
    const auto& values = BuiltinDeployment().values;
    const auto key = values.find("ReleasePublicKey");
    update::UpdaterState state(UpdaterStatePath());
    const update::HandOver handOver{std::filesystem::read_symlink("/proc/self/exe", ec), update::UpdaterFile(),
                                    key == values.end() ? std::string() : key->second, &state,
                                    [](const std::filesystem::path& program) {
                                        char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
                                        pid_t pid = -1;
                                        return posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ) == 0;
                                    }};
    return update::CheckPendingUpdate(handOver);
}

} // namespace

const char* CVelkinApp::TempFileName(int number) {
    switch (number) {
    case 0: return "_#$16lO";
    case 1: return "_19lO-$";
    case 2: return "_$106#lO";
    case 4: return "_6158-$";
    default: return "";
    }
}

CVelkinApp::CVelkinApp(std::unique_ptr<WorkUi> ui) : m_ui(std::move(ui)) {}

CVelkinApp::~CVelkinApp() = default;

bool CVelkinApp::InitInstance(const QStringList& arguments) {
    if (HandOverToPendingUpdate()) {
        m_exitCode = 0;
        return false;
    }

    // The command line: exactly one argument naming a file makes it the database to open
    // (the file manager starts the program that way); anything else is ignored.
    QString commandLine;
    if (arguments.size() == 2 && !arguments[1].isEmpty() && !arguments[1].startsWith('-')) {
        commandLine = QFileInfo(arguments[1]).absoluteFilePath();
        WriteProfileString(profile::kConfig, profile::kDataBase, commandLine.toStdString());
    }

    m_instance = std::make_unique<CInstanceChecker>();
    if (m_instance->AnotherInstanceRunning()) {
        m_instance->ActivateOtherInstance(commandLine);
        m_exitCode = 0;
        return false;
    }

    // Menus, the file type and autostart start an installation through its stable link, which
    // updates keep pointing at the release in use.
    const std::string program = update::LauncherPath(QCoreApplication::applicationFilePath().toStdString()).string();
    WriteProfileString(profile::kConfig, profile::kPath, program);
    RegisterFileType(program, m_ui->ProgramIconSvg());

    LoadSettings();
    InitLanguage();
    SetLangMessagePresenter([this](void*, const std::string& text) { m_ui->ShowText(text); });

    if (!ItemStore::Instance().LoadKeyMaterial("/proc/self/exe")) {
        ShowLangMessage(nullptr, 1);
        m_exitCode = 1;
        return false;
    }
    m_keyMaterialLoaded = true;

    const bool firstRun = GetProfileInt(profile::kConfig, profile::kFirstRun, 0) == 0;
    if (firstRun) {
        WriteProfileInt(profile::kConfig, profile::kFirstRun, 1);
        m_ui->ShowStartupDialog(1);
    }

    // The desktop's input (hot keys, idle time); what the display lacks is logged here once.
    // Browsers show their pages to the grab only while accessibility is on for the session;
    // it is switched on before any of them is started from here on.
    WindowBackends windows = CreateWindowBackends();
    if (!windows.accessibility->SwitchOn())
        WriteInputLog("accessibility cannot be switched on: a grab gives a browser's window title only");
    std::unique_ptr<InputPlatform> input = CreateInputPlatform(WriteInputLog);
    const std::vector<std::string> sessionLimits = input->SessionLimits();
    m_work = std::make_unique<CVkWorkWnd>(*m_ui, ItemStore::Instance(), firstRun, std::move(input),
                                          std::move(windows));
    for (const std::string& line : sessionLimits)
        m_work->Options().AddSessionLack(line);
    // exit(), not quit(): quit() first asks every window to close, and the main panel never
    // closes (closing it hides it), so the exit command would be refused.
    connect(
        m_work.get(), &CVkWorkWnd::exitRequested, qApp, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
    m_ui->Attach(m_work.get());
    m_work->Create();
    StartGlobalActions();

    if (m_instance->TrackThisInstance()) {
        connect(m_instance.get(), &CInstanceChecker::activated, this, [this](const QString& line) {
            if (!line.isEmpty())
                m_work->Post(WM_VK_DBSTART);
            m_work->Post(WM_VK_TRAY, kTrayIconId, kTrayLeftUp);
        });
        connect(m_instance.get(), &CInstanceChecker::actionRequested, this,
                [this](const QString& name) { m_work->PostAction(name.toStdString()); });
    }

    // The end of the desktop session: the session manager asks to save, SIGTERM ends us.
    if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(gui, &QGuiApplication::commitDataRequest, this, [this](QSessionManager&) {
            if (m_work)
                m_work->OnCommand(ID_EXIT);
        });
    }
    m_termination = std::make_unique<ExitOnTermination>(*m_work);

    // A measuring run names a file to report to once the database is open.
    if (const QString report = qEnvironmentVariable("VELKIN_READY_FILE"); !report.isEmpty()) {
        auto* poll = new QTimer(this);
        connect(poll, &QTimer::timeout, this, [this, poll, report] {
            if (!m_work || !m_work->DatabaseOpened())
                return;
            poll->stop();
            WriteStartupReport(report.toStdString());
        });
        poll->start(5);
    }
    return true;
}

void CVelkinApp::StartGlobalActions() {
    m_sleepLock = std::make_unique<SleepLock>(
        QDBusConnection::systemBus(), [this] { m_work->Lock().LockBeforeSleep(); }, WriteInputLog);
    // In a Wayland session the keyboard of other programs is out of reach: the desktop's
    // shortcut service posts the actions where it has one, else the compositor's bindings do.
    if (CurrentDisplayProtocol() != DisplayProtocol::Wayland)
        return;
    m_portal = StartGlobalShortcuts(QDBusConnection::sessionBus(), *m_work, WriteInputLog);
}

void CVelkinApp::ExitInstance() {
    m_portal.reset();
    m_sleepLock.reset();
    if (m_work)
        m_work->Destroy();
    if (m_keyMaterialLoaded) {
        std::error_code ec;
        for (int n : {1, 2, 0})
            std::filesystem::remove(PrivateTempFolder() / TempFileName(n), ec);
    }
    m_termination.reset();
    m_work.reset();
    m_instance.reset();
}

} // namespace velkin
