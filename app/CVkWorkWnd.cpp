/*
 * Joins the store, the windows, the desktop's input and the controllers into one object driven by
 * posted messages. Hot keys, tray clicks, drops and store callbacks arrive as WorkEvents, and
 * event() deals them out to a controller or a handler here. Opening a database runs from OnDbStart
 * through AskPassword and ActOnOpenResult to the database-opened message, whose first arrival
 * shows the windows and starts the auto-lock timer and raw input. The lock state decides what many
 * handlers may do. Create follows construction, and Destroy saves what is left and does its work
 * once.
 */
#include "app/CVkWorkWnd.h"

#include "app/ActionNames.h"
#include "app/CaptureController.h"
#include "app/DropController.h"
#include "app/LockController.h"
#include "app/OptionsController.h"
#include "app/PanelController.h"
#include "app/ServiceController.h"
#include "app/SyncController.h"
#include "app/WorkMessages.h"
#include "app/WorkUi.h"
#include "app/WriteFailure.h"
#include "capture/HotKeyDetector.h"
#include "config/AppSettings.h"
#include "config/BrowserLists.h"
#include "config/ConfigValues.h"
#include "config/Deployment.h"
#include "config/LangMessage.h"
#include "config/LangText.h"
#include "config/Profile.h"
#include "config/SettingsStore.h"
#include "platform/InputPlatform.h"
#include "store/ItemStore.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QSocketNotifier>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>

namespace velkin {
namespace {

namespace fs = std::filesystem;

// WM_VK_DROP with the record it carries.
class DropEvent : public WorkEvent {
public:
    // Travels under the common WorkEvent type, so event() receives it like the other messages and
    // gets the record back with a dynamic_cast.
    explicit DropEvent(DropRecord record) : WorkEvent(WM_VK_DROP, 0, 0), drop(std::move(record)) {}
    const DropRecord drop;
};

std::string FileNameOf(const std::string& path) {
    return fs::path(path).filename().string();
}

// With VELKIN_TRACE set, a line on standard error for each hot key handled and each change of
// the lock: the lock shows only in the tray picture, which a display without a tray lacks.
void Trace(const std::string& line) {
    // The environment is read once, at the first trace; setting the variable later in the run
    // changes nothing.
    static const bool enabled = std::getenv("VELKIN_TRACE") != nullptr;
    if (enabled)
        std::fprintf(stderr, "velkin: %s\n", line.c_str());
}

// Keeps the hot key combinations of the settings from the program in front (the detector
// still sees them and acts), and tells the options page which ones another program holds.
void GrabHotKeys(InputPlatform& input, OptionsController& options, bool locked) {
    // The combinations to grab depend on the lock, so this has to run again after each change of
    // the lock or of the settings. The new list replaces the old one as a whole, and an empty one
    // clears what the options page showed before.
    std::vector<std::string> held;
    for (const KeyGrab& grab : input.GrabKeys(HotKeyGrabs(Settings().hotKeys, locked))) {
        held.push_back(HotKeyName(HotKey{grab.modifier1, grab.modifier2, grab.key, 0}));
        Trace("another program holds " + held.back());
    }
    options.SetHeldElsewhere(std::move(held));
}

} // namespace

CVkWorkWnd::CVkWorkWnd(WorkUi& ui, ItemStore& store, bool firstRun, std::unique_ptr<InputPlatform> input,
                       WindowBackends windows)
    : m_ui(ui), m_store(store), m_firstRun(firstRun), m_input(std::move(input)),
      m_panel(std::make_unique<PanelController>(*this, ui, store)) {
    // The hooks look at members when they are called, not now. m_detector stays null until the
    // first database has opened, and testing it keeps the last hook away from m_options, which is
    // only built further down.
    m_lock = std::make_unique<LockController>(m_ui, m_store, m_input.get(),
                                              LockController::Hooks{[this] { Post(WM_VK_PANEL, kPanelLock); },
                                                                    [this] { m_panel->SaveEdits(true); },
                                                                    [this] { return m_databaseOpened; }, Trace,
                                                                    [this] {
                                                                        if (m_detector)
                                                                            GrabHotKeys(*m_input, *m_options, Locked());
                                                                    }});
    // Without input or either of the window backends m_capture stays null. Capture actions are
    // then ignored in OnCaptureAction, and the drop hooks below stay unset.
    if (m_input && windows.windows && windows.accessibility) {
        m_capture = std::make_unique<CaptureController>(
            *m_input, std::move(windows), m_store,
            [this](int image, const std::string& caption, const std::string& text) {
                ShowGrabNotice(image, caption, text);
            },
            [this](const std::string& uuid) { m_panel->OnItemStored(uuid); });
    }
    m_sync = std::make_unique<SyncController>(
        m_ui, m_store,
        SyncController::Hooks{[this](int code) { Post(WM_VK_SYNC, code); }, [this] { m_panel->OnRefresh(); },
                              [this] {
                                  // The lock is tested first because m_databaseOpened stays true
                                  // while locked; the other way round a locked program would show
                                  // the normal picture.
                                  m_ui.SetTrayImage(Locked()           ? kTrayImageLocked
                                                    : m_databaseOpened ? kTrayImageNormal
                                                                       : kTrayImageNoDatabase);
                              },
                              [this] { return Settings().bGrabNotice && !Locked(); }});
    m_service = std::make_unique<ServiceController>(m_ui, m_store, [this] { Exit(); });
    m_options = std::make_unique<OptionsController>(*this, m_ui, QCoreApplication::applicationFilePath().toStdString());
    m_options->SetSyncSettingsHook([this] { m_sync->ApplySettings(); });
    m_options->SetKeyGrabsHook([this] {
        if (m_detector)
            GrabHotKeys(*m_input, *m_options, Locked());
    });
    DropController::Hooks drops;
    if (m_capture) {
        drops.storeLink = [this](const std::string& title, const std::string& address, const std::string& exe) {
            m_capture->Flows().StoreLink(title, address, exe);
        };
        drops.storeNote = [this](const std::string& text, const std::string& title) {
            m_capture->Flows().StoreNote(text, title);
        };
        // A window whose program cannot be told gives an empty path, not an error.
        drops.executableOf = [this](std::uint64_t window) {
            const ProcessImage image = m_capture->Windows().ProcessExecutable(window);
            return image.usable ? image.path : std::string();
        };
        drops.foreground = [this] { return m_capture->Windows().ActiveWindow(); };
    }
    m_drops = std::make_unique<DropController>(std::move(drops));
    // A database made by the store (a new one, or the new file of an upgrade) arrives here
    // as the database-opened message, with the file to import when there is one.
    m_store.SetDatabaseOpenedHandler([this](const std::string& source, const std::string& password) {
        Post(WM_VK_DBOPENED, 0, 0,
             source.empty() ? nullptr : std::make_unique<DbOpenedRecord>(DbOpenedRecord{source, password}));
    });
}

bool CVkWorkWnd::Locked() const {
    return m_lock->Locked();
}

CVkWorkWnd::~CVkWorkWnd() {
    // The store is only referenced here and can outlive this object. Its handler captures this
    // object, so it has to go before the members do.
    m_store.SetDatabaseOpenedHandler(nullptr);
    Destroy();
}

void CVkWorkWnd::Create() {
    m_panel->Attach(m_ui.CreatePanel(*m_panel, m_store));
    m_ui.CreateTrayIcon(std::string(kProductTitle));
    m_ui.SetTrayImage(kTrayImageNoDatabase);
    // A first run has no database to start and shows the help instead. Otherwise the start is
    // posted, not called, so that a password dialog comes up from the event loop after Create has
    // returned.
    if (m_firstRun)
        m_panel->ShowHelp(true);
    else
        Post(WM_VK_DBSTART);
}

void CVkWorkWnd::Destroy() {
    // Exit, the application's shutdown and the destructor can each end up here. The flag lets the
    // first call do the work, so edits and settings are not saved again from a half-dismantled
    // state.
    if (m_destroyed)
        return;
    m_destroyed = true;
    m_lock->StartTimer(false);
    // Closes both ways into Dispatch: the socket signal goes with the notifier, and the
    // aboutToBlock handler tests this same pointer.
    m_inputNotifier.reset();
    if (m_input && m_detector)
        m_input->StartRawInput(nullptr); // the detector goes before the input it listens to
    // Edits go to the store before the view state, and settings are written near the end, so that
    // what the steps before them change in the settings is still saved.
    m_panel->SaveEdits(false);
    SaveViewState();
    m_panel->SavePlacement();
    m_ui.RemoveTrayIcon();
    SaveSettings();
    SaveBrowserLists();
}

// Qt takes ownership of the event and deletes it after delivery. The caller goes on before the
// message is handled, which lets a handler or dialog callback finish before the next step begins.
void CVkWorkWnd::Post(int message, qint64 first, qint64 second, std::unique_ptr<DbOpenedRecord> record) {
    QCoreApplication::postEvent(this, new WorkEvent(message, first, second, std::move(record)));
}

// Events of other types go on to QObject. A WorkEvent counts as handled even when its message is
// unknown or the lock makes it do nothing.
bool CVkWorkWnd::event(QEvent* e) {
    if (e->type() != WorkEvent::Type())
        return QObject::event(e);
    auto* m = static_cast<WorkEvent*>(e);
    switch (m->message) {
    case WM_VK_HOTKEY:
        OnHotKey(m->first, m->second);
        break;
    case WM_VK_DBSTART:
        OnDbStart();
        break;
    case WM_VK_DBOPENED:
        OnDbOpened(m->record.get());
        break;
    case WM_VK_PANEL:
        OnPanel(static_cast<int>(m->first));
        break;
    case WM_VK_TRAY:
        if (m->first == kTrayIconId)
            OnTray(static_cast<int>(m->second));
        break;
    case WM_VK_LOCKTIMER:
        m_lock->OnTimerMessage(m->first, m->second);
        break;
    case WM_VK_REFRESH:
        m_panel->OnRefresh();
        break;
    case WM_VK_CONFLICT:
        m_panel->OnConflict(static_cast<int>(m->first));
        break;
    case WM_VK_SYNC:
        m_sync->OnSyncMessage(static_cast<int>(m->first));
        break;
    case WM_VK_UPDATE:
        if (m->first == 1)
            m_service->OnUpdateRequest();
        break;
    case WM_COMMAND:
        OnCommand(static_cast<int>(m->first));
        break;
    case WM_VK_DROP:
        // The windows that take drops are hidden while locked; a drop queued before is dropped.
        if (!Locked() && m_store.IsOpen())
            if (const auto* drop = dynamic_cast<const DropEvent*>(m))
                m_drops->TakeDrop(drop->drop);
        break;
    default:
        break;
    }
    return true;
}

void CVkWorkWnd::PostDrop(DropRecord record) {
    QCoreApplication::postEvent(this, new DropEvent(std::move(record)));
}

bool CVkWorkWnd::SaveViewState() {
    // With no database open there is nothing to save, and that counts as success.
    if (!m_store.IsOpen() || m_store.SaveStateBlock(m_viewState))
        return true;
    // Only which view showed what: no message box for it, but a line for whoever looks.
    Trace("view state not saved: " + m_store.LastWriteError());
    return false;
}

int CVkWorkWnd::OpenForUi(const std::string& path, const std::string& password) {
    // What the editor holds belongs to the database still open.
    m_panel->SaveEdits(false);
    // Cleared before the attempt, so that a failed open cannot leave the view state of the
    // previous database to be saved into another one. A database without a stored block starts
    // with the defaults.
    m_viewState = DbStateBlock();
    const int result = m_store.Open(path, password);
    if (result == kOpenOk) {
        DbStateBlock stored;
        if (m_store.LoadStateBlock(stored))
            m_viewState = stored;
    }
    return result;
}

// Serves both the password dialog's callback and the direct open of a file without a password. A
// finished upgrade gives Cancel and posts nothing here: the store's handler has already posted the
// message, with the old file to import, and a second one would run OnDbOpened twice.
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
            // The old file was not touched; say so, and why, instead of failing silently.
            m_ui.ShowText(WriteFailureText(m_store, 25));
            return PasswordOutcome::Stay;
        }
        m_noDatabase = false;
        return PasswordOutcome::Cancel; // the store posted the database-opened message
    case kOpenTooNew:
        m_ui.ShowMessage(28);
        return PasswordOutcome::Stay;
    default:
        return PasswordOutcome::Wrong;
    }
}

void CVkWorkWnd::OnDbStart() {
    // Has to come before OpenForUi and CreateDatabaseFlow, since both reset m_viewState;
    // afterwards there would be only defaults to save.
    SaveViewState();
    const DatabaseChoice choice = ResolveDatabasePath();
    m_noDatabase = !choice.exists;
    if (m_noDatabase) {
        CreateDatabaseFlow(choice.path.string());
        return;
    }
    AskPassword(choice.path.string(), kPasswordOpen);
}

bool CVkWorkWnd::AskPassword(const std::string& path, int mode) {
    // One password dialog at a time: a second request brings the open one to the front and returns
    // false, so that its caller does not go on as if a password had been accepted.
    if (m_ui.PasswordDialogOpen()) {
        m_ui.RaisePasswordDialog();
        return false;
    }
    switch (mode) {
    // Unlocking checks the password against the store and opens nothing again. The true result is
    // what makes OnCommand post the unlock message.
    case kPasswordUnlock:
        Trace("unlock dialog");
        return m_ui.RunPasswordDialog(kPasswordUnlock, "", [this](const std::string&, const std::string& password) {
            if (m_store.VerifyPassword(password))
                return PasswordOutcome::Accept;
            Trace("unlock refused");
            return PasswordOutcome::Wrong;
        });
    case kPasswordImport:
        // A file without a password is imported at once, and the result is false either way, so
        // ImportFlow does not go on to its own refresh. After a success the refresh comes from the
        // database-opened message.
        if (!m_store.NeedsPassword(path)) {
            if (m_store.ImportDatabase(path, "") == kImportOk)
                Post(WM_VK_DBOPENED);
            else
                m_ui.ShowText(WriteFailureText(m_store));
            return false;
        }
        return m_ui.RunPasswordDialog(
            kPasswordImport, path, [this](const std::string& named, const std::string& password) {
                return m_store.ImportDatabase(named, password) == kImportOk ? PasswordOutcome::Accept
                                                                            : PasswordOutcome::Wrong;
            });
    default:
        if (!m_store.NeedsPassword(path))
            return ActOnOpenResult(OpenForUi(path, ""), path, "") == PasswordOutcome::Accept;
        // The callback uses the path that the dialog hands back, not the captured one, because
        // ID_SELECT_DATABASE can refresh an open dialog after another file was chosen.
        return m_ui.RunPasswordDialog(kPasswordOpen, path,
                                      [this](const std::string& named, const std::string& password) {
                                          return ActOnOpenResult(OpenForUi(named, password), named, password);
                                      });
    }
}

void CVkWorkWnd::CreateDatabaseFlow(const std::string& path) {
    // Giving up at the password leaves the open database, its edits and the view state untouched;
    // they are dealt with only after this point.
    const auto password = m_ui.AskNewDatabasePassword(FileNameOf(path));
    if (!password)
        return;
    std::error_code ec;
    // An error here is not looked at: if the folder cannot be made, CreateDatabase fails next and
    // the message below tells the user.
    fs::create_directories(fs::path(path).parent_path(), ec);
    m_panel->SaveEdits(false);
    m_viewState = DbStateBlock();
    if (!m_store.CreateDatabase(path, *password, "")) {
        m_ui.ShowText(WriteFailureText(m_store, 27)); // no database is open, and why
        return;
    }
    // No message is posted here, as the store's database-opened handler does that for a new file.
    m_noDatabase = false;
}

void CVkWorkWnd::OnDbOpened(const DbOpenedRecord* record) {
    // Runs for the first database of the run only, as nothing sets the flag back. Opening another
    // one later goes straight to the steps below, which are needed each time.
    if (!m_databaseOpened) {
        m_databaseOpened = true;
        m_ui.SetTrayImage(kTrayImageNormal);
        m_panel->ShowAsRemembered();
        if (Settings().bBasketVisible)
            m_ui.ShowBasket(true);
        m_lock->StartTimer(Settings().bAutoLock != 0);
        RegisterRawInput();
        m_service->StartLaunchCheck();
    }
    WriteProfileString(profile::kConfig, profile::kDataBase, m_store.Path());
    // After an upgrade the items come over from the backup; when they cannot, the new file is
    // empty and the backup is where they are.
    if (record && !record->importSource.empty() &&
        m_store.ImportDatabase(record->importSource, record->password) != kImportOk)
        m_ui.ShowText(LangMessageText(25) + "\n" + record->importSource);
    // Posted after the import above, so the refreshed view already includes the items brought over
    // from a backup.
    Post(WM_VK_REFRESH);
    m_sync->OnDatabaseOpened();
}

void CVkWorkWnd::OnPanel(int code) {
    // Lock and unlock are acted on in either state, while other panel codes are dropped when
    // locked. ID_UNLOCK posts kPanelUnlock after AskPassword has accepted the password.
    if (code == kPanelLock)
        m_lock->Lock();
    else if (code == kPanelUnlock)
        m_lock->Unlock();
    else if (code != kPanelFirstSlideIn) {
        if (!Locked())
            m_panel->OnPanelCode(code);
    } else {
        // snprintf cuts a translation that is too long at 1199 characters and still closes the
        // string.
        char body[1200];
        std::snprintf(body, sizeof body, "\n%s\n\n ", LoadLangText(352, lang::kPanel).c_str());
        m_ui.ShowBalloon(LoadLangText(350, lang::kPanel), body);
    }
}

void CVkWorkWnd::OnTray(int mouse) {
    if (mouse == kTrayLeftUp || mouse == kTrayLeftDoubleClick) {
        // Before the first database is open the click (re)starts the database; once it is,
        // the click shows the main panel, or asks for the password while locked.
        if (m_databaseOpened)
            OnCommand(Locked() ? ID_UNLOCK : ID_MAIN_WINDOW);
        else if (!m_firstRun)
            OnCommand(ID_OPEN_DATABASE);
        else
            OnCommand(ID_MAIN_WINDOW);
        return;
    }
    if (mouse == kTrayRightUp) {
        // The order matters: a locked program also has m_databaseOpened set, so the lock must be
        // asked first. The first-run form is left for the time before any database has opened.
        const int form = Locked()           ? kMenuLocked
                         : m_databaseOpened ? kMenuNormal
                                            : (m_firstRun ? kMenuFirstRun : kMenuNoDatabase);
        m_ui.ShowTrayMenu(form);
    }
}

void CVkWorkWnd::OnHotKey(qint64 first, qint64 second) {
    // `first` carries the code and argument packed by PostHotKey; `second` is the window noted
    // when the action was posted, or 0.
    const int code = HotKeyCodeOf(first);
    Trace("hot key " + std::to_string(code));
    // While locked nothing acts but "open", which asks for the password, and "lock".
    if (Locked() && code != kActionOpenPanel && code != kActionLock)
        return;
    switch (code) {
    case kActionOpenPanel:
        OnCommand(Locked() ? ID_UNLOCK : ID_MAIN_WINDOW);
        break;
    case kActionLock:
        m_lock->Lock();
        break;
    // Stopped by the lock test above like the capture actions, since it is neither "open" nor
    // "lock".
    case kActionOptions:
        OnCommand(ID_SETTINGS);
        break;
    default:
        OnCaptureAction(code, HotKeyArgumentOf(first), static_cast<std::uint64_t>(second));
        break;
    }
}

void CVkWorkWnd::OnCaptureAction(int code, int argument, std::uint64_t window) {
    // One action at a time: should a flow ever let the event loop run, a second hot key
    // must not start in the middle of it.
    if (!m_capture || m_capturing)
        return;
    m_capturing = true;
    m_capture->Run(code, argument, window, m_hotKeyAt, Trace);
    m_capturing = false;
}

void CVkWorkWnd::PostHotKey(int code, int argument, std::uint64_t window) {
    m_hotKeyAt = std::chrono::steady_clock::now();
    // The window travels with the message, so a grab works on the one that was in front at the key
    // press even if another comes forward while the message waits.
    Post(WM_VK_HOTKEY, PackHotKeyParameter(code, argument), static_cast<qint64>(window));
}

// True says that the name is known, not that something was posted: before the first database has
// opened a known action is dropped. The window in front is asked for only when the action works on
// it, and is 0 otherwise.
bool CVkWorkWnd::PostAction(std::string_view name) {
    const std::optional<NamedAction> action = ActionByName(name);
    if (!action)
        return false;
    Trace("action " + std::string(name));
    if (m_databaseOpened)
        PostHotKey(action->code, action->argument,
                   ActionTakesForegroundWindow(action->code) && m_input ? m_input->ForegroundWindow() : 0);
    return true;
}

void CVkWorkWnd::RegisterRawInput() {
    if (!m_input || m_detector)
        return;
    // Made before the input starts, because the backend gets a bare pointer to it. Destroy hands
    // the backend null again before the detector goes away.
    m_detector = std::make_unique<HotKeyDetector>(*m_input, static_cast<HotKeyHost&>(*this));
    if (!m_input->StartRawInput(m_detector.get()))
        return; // the backend has said in the log why
    Trace("watching raw input");
    GrabHotKeys(*m_input, *m_options, Locked());
    const int descriptor = m_input->EventDescriptor();
    if (descriptor < 0)
        return; // a backend that delivers at once
    m_inputNotifier = std::make_unique<QSocketNotifier>(descriptor, QSocketNotifier::Read);
    connect(m_inputNotifier.get(), &QSocketNotifier::activated, this, [this] { m_input->Dispatch(); });
    // Events read while a query (the idle time) waited for its answer are no longer on the
    // socket, so the notifier would not show them until the next input.
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance()) {
        // This signal comes just before the loop goes to sleep, the last moment to deliver such
        // events without waiting for new input.
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, [this] {
            if (m_inputNotifier && m_input->HasUndeliveredEvents())
                m_input->Dispatch();
        });
    }
}

void CVkWorkWnd::ShowGrabNotice(int image, const std::string& caption, const std::string& text) {
    std::string escaped;
    // Line breaks are written as a backslash and an n, so that one notice stays one line of the
    // trace.
    for (const char c : text)
        escaped += c == '\n' ? std::string("\\n") : std::string(1, c);
    Trace("grab notice " + std::to_string(image) + ": " + caption + ": " + escaped);
    // An image of 0 or less has no picture to flash. The info line is refreshed in any case, while
    // the notice itself needs the setting and an unlocked program.
    if (image > 0)
        m_ui.FlashGrabPicture(image);
    m_panel->RefreshInfoLine();
    if (Settings().bGrabNotice && !Locked())
        m_ui.ShowNotice(image, caption, text);
}

void CVkWorkWnd::ImportFlow(const std::string& path) {
    if (path.empty())
        return;
    std::error_code ec;
    // Compares the files and not the spelling, so a link to the open database is caught as well.
    // If the comparison fails, for a missing file say, the result is false and the import goes on
    // to report its own failure.
    if (fs::equivalent(path, m_store.Path(), ec))
        return; // importing the open database into itself is refused silently
    if (AskPassword(path, kPasswordImport)) {
        Post(WM_VK_REFRESH);
        m_ui.ShowMessage(24);
    }
}

void CVkWorkWnd::ExportFlow() {
    char name[64];
    const std::time_t now = std::time(nullptr);
    // The suggested name takes 7 + 10 + 4 = 21 characters with a four-digit year, well within the
    // buffer, and uses the local date.
    std::strftime(name, sizeof name, "velkin-%Y-%m-%d.csv", std::localtime(&now));
    const std::string path = m_ui.ChooseCsvToSave(name);
    if (path.empty())
        return;
    if (m_store.ExportCsv(path))
        m_ui.ShowText("Export data successfully!");
    else
        m_ui.ShowText(WriteFailureText(m_store, kMessageNotExported));
}

void CVkWorkWnd::OnCommand(int id) {
    switch (id) {
    case ID_OPEN_DATABASE:
        OnDbStart();
        break;
    case ID_MAIN_WINDOW:
        if (!Locked())
            m_panel->ShowMainWindow();
        break;
    case ID_FLOAT_WINDOW:
        if (!Locked()) {
            // Read before the switch, so the setting records the new state and the basket comes
            // back the same way at the next start.
            const bool show = !m_ui.BasketVisible();
            m_ui.ShowBasket(show);
            Settings().bBasketVisible = show ? 1 : 0;
        }
        break;
    case ID_SETTINGS:
        m_options->Run();
        break;
    case ID_HELP:
        if (!Locked())
            m_panel->ShowHelp(false);
        break;
    case ID_UNLOCK:
        if (Locked() && AskPassword("", kPasswordUnlock))
            Post(WM_VK_PANEL, kPanelUnlock);
        break;
    case ID_ABOUT:
        m_ui.ShowStartupDialog(0);
        break;
    case ID_EXIT:
        Exit();
        break;
    case ID_ONLINE_DOCUMENTATION:
        m_ui.OpenAddress(BuiltinDeployment().documentationUrl);
        break;
    case ID_EXPORT_DATA:
        if (m_store.IsOpen())
            ExportFlow();
        break;
    case ID_COMMENT:
        m_service->OnCommentCommand();
        break;
    case ID_SELECT_DATABASE: {
        const std::string path = m_ui.ChooseDatabaseToOpen();
        if (path.empty())
            break;
        // Stored first, so that the choice is in place when the open dialog is refreshed or the
        // start message is handled.
        WriteProfileString(profile::kConfig, profile::kDataBase, path);
        if (m_ui.PasswordDialogOpen())
            m_ui.RefreshPasswordDialog();
        else
            Post(WM_VK_DBSTART);
        break;
    }
    case ID_CREATE_DATABASE: {
        // The view state is saved while its own database is still open. The password dialog is
        // closed because it asks about a database the user is now replacing.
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
    default:
        break;
    }
}

void CVkWorkWnd::Exit() {
    // Stopped first, so that an auto-lock cannot set in while the message below waits for an
    // answer.
    m_lock->StartTimer(false);
    // While locked the lock has hidden both windows; what counts is what it remembered.
    if (!Locked()) {
        // Must happen before Destroy, which writes the settings to disk.
        Settings().bPanelVisible = m_ui.PanelVisible() ? 1 : 0;
        Settings().bBasketVisible = m_ui.BasketVisible() ? 1 : 0;
    }
    // What the store does not take now goes with the program: the user is told what and why.
    if (!m_panel->SaveEdits(false))
        m_ui.ShowText(WriteFailureText(m_store));
    // Destroy saves the edits once more but ignores the result, which is why the failure had to be
    // reported above, with the store's error at hand. The signal comes last, when everything has
    // been written.
    Destroy();
    emit exitRequested();
}

} // namespace velkin
