/*
 * Runs synchronisation for the open database. Posted codes enter OnSyncMessage; StartSync prepares
 * the request, asks for a sign-in if one is needed, and StartRun hands the work to the worker. The
 * result returns through Deliver, which parks it in m_pending and posts kSyncFinished, so that
 * FinishSync handles it from the message; a notebook choice there leads to another run. m_syncing
 * and m_asking keep StartSync from overlapping a run or an open dialog. The worker also waits on
 * this object's thread at the binding gate, which the destructor releases before it waits for the
 * worker.
 */
#include "app/SyncController.h"

#include "app/WorkMessages.h"
#include "app/WorkUi.h"
#include "base/Utf8.h"
#include "config/AppSettings.h"
#include "config/ConfigValues.h"
#include "config/LangText.h"
#include "config/Profile.h"
#include "store/ItemStore.h"
#include "sync/client/TlsClient.h"
#include "sync/protocol/PackedRecord.h"

#include <QMetaObject>
#include <QTimerEvent>

#include <fcntl.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>

namespace velkin {
namespace {

constexpr std::string_view kSyncSection = "SYNC";
// Numbers of texts in the SYNC section of the language texts. Result codes are looked up in the
// same section, so the two share one numbering.
constexpr int kTextSuccess = 150;
constexpr int kTextFailed = 151;
constexpr int kTextTotal = 180;
constexpr int kTextSeconds = 181;
constexpr int kTextNoData = 182;
// Limits in bytes of UTF-8, not in characters: 63 bytes hold 21 characters of three bytes each.
constexpr size_t kMaxAccountBytes = 255;
constexpr size_t kMaxPasswordBytes = 63;
constexpr size_t kMaxChoiceBytes = 63;

std::string Format(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// With VELKIN_TRACE set, a line on standard error for each run's result and each notice it
// shows: what a script can read of a notice, which has no window title.
bool Tracing() {
    // Read once, at the first call; a later change of the environment has no effect.
    static const bool enabled = std::getenv("VELKIN_TRACE") != nullptr;
    return enabled;
}

void TraceResult(int code) {
    if (Tracing())
        std::fprintf(stderr, "velkin: sync result %d\n", code);
}

void TraceNotice(const std::string& caption, std::string text) {
    if (!Tracing())
        return;
    // Each line break becomes a backslash and an n, which keeps a notice on one line of output.
    // The search goes on two bytes later, past the replacement.
    for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 2))
        text.replace(at, 1, "\\n");
    std::fprintf(stderr, "velkin: sync notice %s | %s\n", caption.c_str(), text.c_str());
}

} // namespace

// Below 1048576 bytes the size is given in kb, from there on in mb: 1536 gives "1.5 kb", 1048576
// gives "1.0 mb". Nothing shows as less than 0.1, so 0 bytes reads "0.1 kb".
std::string SyncSizeText(uint64_t bytes) {
    if (bytes <= 0xFFFFF)
        return Format("%.1f kb", std::max(0.1, static_cast<double>(bytes) / 1024.0));
    return Format("%.1f mb", std::max(0.1, static_cast<double>(bytes) / 1048576.0));
}

std::string SyncNoticeText(const sync::SyncResult& r, const std::string& databaseFile, qint64 elapsedMs) {
    // A failed run's code is itself the number of its text.
    if (r.resultCode != sync::kSyncSuccess)
        return LoadLangText(r.resultCode, kSyncSection);
    const std::string head = databaseFile + "  -> " + r.notebookName + "\n\n";
    if (r.rowsAcknowledged == 0 && r.rowsApplied == 0)
        return head + LoadLangText(kTextNoData, kSyncSection);
    // The time has the same floor as the sizes: 40 ms shows as 0.1, 12345 ms as 12.3.
    return head + "↑ " + SyncSizeText(r.bytesSent) + " ; ↓ " + SyncSizeText(r.bytesReceived) + "\n\n" +
           LoadLangText(kTextTotal, kSyncSection) + " : " +
           Format("%.1f", std::max(0.1, static_cast<double>(elapsedMs) / 1000.0)) + " " +
           LoadLangText(kTextSeconds, kSyncSection);
}

// A run that binds a server key stores it on this thread, between two of the store operations
// that run here, so none of them sees rows of one key under the other.
struct SyncController::Gate {
    // Guards `cancelled` and the `finished` flag of each waiting call. The gate is held by shared
    // pointers, so the worker's callback keeps it alive by itself.
    std::mutex mutex;
    std::condition_variable changed;
    bool cancelled = false;
};

SyncController::SyncController(WorkUi& ui, ItemStore& store, Hooks hooks)
    : m_ui(ui), m_store(store), m_hooks(std::move(hooks)), m_gate(std::make_shared<Gate>()) {
    // Carries the destructor's signal to a running sync, which gets the read end as its cancel
    // descriptor. If no pipe can be made, both ends stay unset and the destructor writes nothing.
    int cancel[2];
    if (::pipe2(cancel, O_CLOEXEC | O_NONBLOCK) == 0) {
        m_cancelRead.reset(cancel[0]);
        m_cancelWrite.reset(cancel[1]);
    }
}

SyncController::~SyncController() {
    {
        // Set under the mutex so that a worker between testing its condition and falling asleep
        // can't miss the notification.
        std::lock_guard lock(m_gate->mutex);
        m_gate->cancelled = true;
    }
    m_gate->changed.notify_all();
    if (m_cancelWrite) {
        const char stop = 1;
        [[maybe_unused]] const auto written = ::write(m_cancelWrite.get(), &stop, 1);
    }
    // Comes after both signals. This thread no longer runs queued calls here, so a worker still
    // waiting at the gate would never return and the two would wait for each other.
    m_worker.Wait();
}

void SyncController::OnSyncMessage(int code) {
    if (code == kSyncStart || code == kSyncAutomatic)
        StartSync(code == kSyncAutomatic);
    else if (code == kSyncFinished)
        FinishSync();
}

void SyncController::OnDatabaseOpened() {
    // Each database remembers its own sign-in.
    if (!m_syncing && m_store.Path() != m_requestPath) {
        m_initialised = false;
        m_signedIn = false;
        m_signInRefused = false;
        m_loginUnsaved = false;
    }
    // The automatic sync at the start and the timer belong to the first database opened; later
    // ones only reset the sign-in state above.
    if (m_openedOnce)
        return;
    m_openedOnce = true;
    if (Settings().bSyncAtStart && m_hooks.post)
        m_hooks.post(kSyncAutomatic);
    ApplySettings();
}

// Starting a running timer begins its interval anew. Zero or a negative number of minutes turns it
// off.
void SyncController::ApplySettings() {
    const int minutes = Settings().nSyncMinutes;
    if (minutes > 0)
        m_interval.start(minutes * 60 * 1000, this);
    else
        m_interval.stop();
}

void SyncController::timerEvent(QTimerEvent* e) {
    if (e->timerId() != m_interval.timerId())
        return QObject::timerEvent(e);
    if (m_hooks.post)
        m_hooks.post(kSyncAutomatic);
}

// Login type 0 needs both account and password, the others only a password. With bLoginEverySync
// the question also comes while m_signedIn is false, that is until a run is accepted, and again
// after one that fails.
bool SyncController::SignInNeeded() const {
    if (m_request.loginType == 0 && (m_request.account.empty() || m_request.password.empty()))
        return true;
    if (m_request.loginType != 0 && m_request.password.empty())
        return true;
    return m_signInRefused || (!m_signedIn && Settings().bLoginEverySync);
}

void SyncController::StartSync(bool automatic) {
    // A dialog of the last sync command is still open (its event loop runs timers and posts).
    if (m_syncing || m_asking)
        return;
    // Loaded once and kept between runs, so a sign-in typed earlier is used again even if it could
    // not be saved. OnDatabaseOpened clears the flag when the database changes.
    if (!m_initialised) {
        m_request = sync::SyncRequest{};
        m_request.clientVersion = "0.1.0.0";
        if (const auto user = m_store.ReadUser()) {
            m_request.account = user->lastAccount.str();
            m_request.password = user->lastPassword.str();
            m_request.loginType = user->lastLoginType;
        }
        m_request.host = SyncServerHost();
        m_request.port = SyncServerPort();
        m_requestPath = m_store.Path();
        m_initialised = true;
    }
    // A notebook choice holds for the run it was made for; each new sync begins without one.
    m_request.notebookAction = 0;
    m_request.notebookChoice.clear();
    if (!m_store.IsOpen()) {
        if (!automatic)
            m_ui.ShowNotice(kTrayImageNoDatabase, "Sync failed!", "本地数据库操作错误！");
        return;
    }
    if (SignInNeeded()) {
        // An automatic sync never opens a dialog: it gives up silently until a sync by command has
        // got a sign-in.
        if (automatic)
            return;
        SyncDialogs* dialogs = m_ui.SyncUi();
        if (!dialogs) {
            m_ui.ShowNotice(kTrayImageNormal, LoadLangText(kTextFailed, kSyncSection), LoadLangText(10, kSyncSection));
            return;
        }
        SyncSignIn shown;
        shown.loginType = m_request.loginType;
        // Only a type 0 sign-in is shown for editing; for the others the dialog starts with empty
        // fields.
        if (m_request.loginType == 0) {
            shown.account = m_request.account;
            shown.password = m_request.password;
        }
        m_asking = true;
        const std::optional<SyncSignIn> typed = dialogs->AskSignIn(shown);
        m_asking = false;
        if (!typed)
            return;
        // Cut between characters, so the limit never leaves half a UTF-8 sequence at the end.
        m_request.account = std::string(utf8::CutAtCharBoundary(typed->account, kMaxAccountBytes));
        m_request.password = std::string(utf8::CutAtCharBoundary(typed->password, kMaxPasswordBytes));
        m_request.loginType = typed->loginType;
        // Remembered once the server has accepted it, so that a mistyped password is not.
        const auto user = m_store.ReadUser();
        m_loginUnsaved = !user || user->lastAccount.str() != m_request.account ||
                         user->lastPassword.str() != m_request.password || user->lastLoginType != m_request.loginType;
        m_signInRefused = false;
    }
    StartRun();
}

void SyncController::StartRun() {
    std::shared_ptr<sync::TlsClientContext> tls = m_tls ? m_tls : sync::TlsClient();
    if (!tls) {
        // Made at the first run: the CA the profile names for a self-hosted server, else the
        // platform's.
        const std::string caFile = GetProfileString(profile::kConfig, "CaFile");
        sync::InitTlsClient(caFile);
        tls = sync::TlsClient();
    }
    sync::SyncOptions options;
    options.tls = tls;
    options.cancelDescriptor = m_cancelRead.get();
    std::shared_ptr<Gate> gate = m_gate;
    // Called on the worker's side: it queues `apply` to this object's thread and blocks until it
    // has run there. `apply` is captured by reference, which holds because the caller stays in the
    // wait meanwhile.
    options.bindingGate = [this, gate](const std::function<void()>& apply) {
        struct Done {
            bool finished = false;
            std::exception_ptr error;
        };
        auto done = std::make_shared<Done>();
        QMetaObject::invokeMethod(
            this,
            [&apply, gate, done] {
                try {
                    apply();
                } catch (...) {
                    // An exception must not escape into the event loop; it is kept and thrown
                    // again to the caller of the gate.
                    done->error = std::current_exception();
                }
                {
                    std::lock_guard lock(gate->mutex);
                    done->finished = true;
                }
                gate->changed.notify_all();
            },
            Qt::QueuedConnection);
        std::unique_lock lock(gate->mutex);
        gate->changed.wait(lock, [&] { return done->finished || gate->cancelled; });
        if (done->error)
            std::rethrow_exception(done->error);
    };
    // Set before the worker starts, so that its state is in place when the result arrives; undone
    // below if no run starts.
    m_syncing = true;
    m_started.start();
    SetAnimation(true);
    const bool started = m_hooks.startRun
                             ? m_hooks.startRun(m_request)
                             : m_worker.StartSyncWorker(m_store, m_request, std::move(options),
                                                        [this](sync::SyncResult r) { Deliver(std::move(r)); });
    if (!started) {
        m_syncing = false;
        SetAnimation(false);
    }
}

void SyncController::Deliver(sync::SyncResult result) {
    {
        std::lock_guard lock(m_mutex);
        // Stored before the post, so the message finds the result. The lock is released first,
        // since FinishSync takes the same mutex.
        m_pending = std::move(result);
    }
    if (m_hooks.post)
        m_hooks.post(kSyncFinished);
}

void SyncController::SetAnimation(bool running) {
    if (running)
        m_ui.StartTrayAnimation();
    else
        m_ui.StopTrayAnimation();
    if (SyncDialogs* dialogs = m_ui.SyncUi())
        dialogs->SetPanelSyncAnimation(running);
}

void SyncController::FinishSync() {
    std::optional<sync::SyncResult> result;
    {
        std::lock_guard lock(m_mutex);
        // Taking the result empties m_pending, so a second kSyncFinished finds nothing and
        // returns.
        result = std::exchange(m_pending, std::nullopt);
    }
    if (!result)
        return;
    m_syncing = false;
    SetAnimation(false);
    if (m_hooks.restoreTrayPicture)
        m_hooks.restoreTrayPicture();
    // Any result other than success or a request to choose a notebook leaves this false.
    m_signedIn = false;
    m_last = result;
    const uint8_t code = result->resultCode;
    TraceResult(code);
    // Being asked to choose a notebook means the server has accepted the sign-in, so it is saved
    // here already.
    if (code == sync::kSyncSuccess || code == sync::kSyncChooseNotebook) {
        // A sign-in the store does not take now stays to be saved after the next sync.
        if (m_loginUnsaved && m_store.IsOpen() &&
            m_store.SaveLastLogin(m_request.account, m_request.password, m_request.loginType))
            m_loginUnsaved = false;
        m_signedIn = true;
    }
    // Refused by the server: the next sync asks for the sign-in again.
    m_signInRefused = code == sync::kSyncUnknownAccount || code == sync::kSyncWrongPassword;
    if (code == sync::kSyncSuccess) {
        if (m_hooks.refreshViews)
            m_hooks.refreshViews();
        ShowResult(*result);
        return;
    }
    if (code == sync::kSyncChooseNotebook) {
        SyncDialogs* dialogs = m_ui.SyncUi();
        // The dialog runs its own event loop, in which a timer or command can reach StartSync;
        // this flag turns it away.
        m_asking = true;
        const std::optional<NotebookChoice> choice =
            dialogs ? dialogs->ChooseNotebook(result->notebooks) : std::nullopt;
        m_asking = false;
        // A dismissed choice ends the sync without a notice.
        if (!choice || m_syncing)
            return;
        m_request.notebookAction = static_cast<uint8_t>(choice->action);
        m_request.notebookChoice =
            choice->action == 0 ? std::string() : std::string(utf8::CutAtCharBoundary(choice->choice, kMaxChoiceBytes));
        // Runs again with the same sign-in. The clock restarts too, so the time in the notice
        // leaves out the first run and the dialog.
        StartRun();
        return;
    }
    Settings().nSyncReserved = 0;
    ShowResult(*result);
}

void SyncController::ShowResult(const sync::SyncResult& result) {
    // Without the hook, notices are allowed.
    if (m_hooks.noticeAllowed && !m_hooks.noticeAllowed())
        return;
    const std::string file = std::filesystem::path(m_store.Path()).filename().string();
    const std::string caption =
        LoadLangText(result.resultCode == sync::kSyncSuccess ? kTextSuccess : kTextFailed, kSyncSection);
    const std::string text = SyncNoticeText(result, file, m_started.elapsed());
    TraceNotice(caption, text);
    m_ui.ShowNotice(kTrayImageNormal, caption, text);
}

} // namespace velkin
