#include "app/SyncController.h"

#include "app/WorkUi.h"
#include "config/AppSettings.h"
#include "config/ConfigValues.h"
#include "config/LangText.h"
#include "config/Profile.h"
#include "store/ItemStore.h"
#include "sync/client/TlsClient.h"

#include <QMetaObject>

#include <fcntl.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <exception>
#include <filesystem>

namespace velkin {
namespace {

constexpr std::string_view kSyncSection = "SYNC";
constexpr int kTextSuccess = 150;
constexpr int kTextFailed = 151;
constexpr int kTextTotal = 180;
constexpr int kTextSeconds = 181;
constexpr int kTextNoData = 182;
constexpr int kNoticeImage = 0;

std::string Format(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

} // namespace

std::string SyncSizeText(uint64_t bytes) {
    if (bytes <= 0xFFFFF)
        return Format("%.1f kb", std::max(0.1, static_cast<double>(bytes) / 1024.0));
    return Format("%.1f mb", std::max(0.1, static_cast<double>(bytes) / 1048576.0));
}

std::string SyncNoticeText(const sync::SyncResult& r, const std::string& databaseFile, qint64 elapsedMs) {
    if (r.resultCode != sync::kSyncSuccess)
        return LoadLangText(r.resultCode, kSyncSection);
    const std::string head = databaseFile + "  -> " + r.notebookName + "\n\n";
    if (r.rowsAcknowledged == 0 && r.rowsApplied == 0)
        return head + LoadLangText(kTextNoData, kSyncSection);
    return head + "↑ " + SyncSizeText(r.bytesSent) + " ; ↓ " + SyncSizeText(r.bytesReceived) + "\n\n" +
           LoadLangText(kTextTotal, kSyncSection) + " : " +
           Format("%.1f", std::max(0.1, static_cast<double>(elapsedMs) / 1000.0)) + " " +
           LoadLangText(kTextSeconds, kSyncSection);
}

// A run that binds a server key stores it on this thread, between two of the store operations
// that run here, so none of them sees rows of one key under the other.
struct SyncController::Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool cancelled = false;
};

SyncController::SyncController(WorkUi& ui, ItemStore& store, Hooks hooks)
    : m_ui(ui), m_store(store), m_hooks(std::move(hooks)), m_gate(std::make_shared<Gate>()) {
    if (::pipe2(m_cancel, O_CLOEXEC | O_NONBLOCK) != 0)
        m_cancel[0] = m_cancel[1] = -1;
}

SyncController::~SyncController() {
    {
        std::lock_guard lock(m_gate->mutex);
        m_gate->cancelled = true;
    }
    m_gate->changed.notify_all();
    if (m_cancel[1] >= 0) {
        const char stop = 1;
        [[maybe_unused]] const auto written = ::write(m_cancel[1], &stop, 1);
    }
    m_worker.Wait();
    for (const int fd : m_cancel)
        if (fd >= 0)
            ::close(fd);
}

void SyncController::OnSyncMessage(int code) {
    if (code == 1)
        StartSync();
    else if (code == 3)
        FinishSync();
}

void SyncController::StartSync() {
    if (m_syncing)
        return;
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
        m_initialised = true;
    }
    m_request.notebookAction = 0;
    m_request.notebookChoice.clear();
    if (!m_store.IsOpen()) {
        m_ui.ShowNotice(kNoticeImage, "Sync failed!", "本地数据库操作错误！");
        return;
    }
    // Without a remembered sign-in there is nobody to sign in as; the sign-in dialog that asks
    // for one is not part of the program yet.
    if (m_request.account.empty() || (m_request.loginType == 0 && m_request.password.empty())) {
        m_ui.ShowNotice(kNoticeImage, LoadLangText(kTextFailed, kSyncSection), LoadLangText(10, kSyncSection));
        return;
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
    options.cancelDescriptor = m_cancel[0];
    std::shared_ptr<Gate> gate = m_gate;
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
    m_syncing = true;
    m_started.start();
    m_ui.StartTrayAnimation();
    const bool started = m_worker.StartSyncWorker(m_store, m_request, std::move(options), [this](sync::SyncResult r) {
        {
            std::lock_guard lock(m_mutex);
            m_pending = std::move(r);
        }
        if (m_hooks.post)
            m_hooks.post(3);
    });
    if (!started) {
        m_syncing = false;
        m_ui.StopTrayAnimation();
    }
}

void SyncController::FinishSync() {
    std::optional<sync::SyncResult> result;
    {
        std::lock_guard lock(m_mutex);
        result = std::exchange(m_pending, std::nullopt);
    }
    if (!result)
        return;
    m_syncing = false;
    m_ui.StopTrayAnimation();
    if (m_hooks.restoreTrayPicture)
        m_hooks.restoreTrayPicture();
    m_signedIn = false;
    m_last = result;
    if (result->resultCode == sync::kSyncSuccess) {
        if (m_hooks.refreshViews)
            m_hooks.refreshViews();
        ShowResult(*result);
        m_signedIn = true;
        return;
    }
    if (result->resultCode == sync::kSyncChooseNotebook) {
        m_signedIn = true;
        if (m_hooks.chooseNotebook) {
            if (const auto choice = m_hooks.chooseNotebook(result->notebooks)) {
                m_request.notebookAction = 1;
                m_request.notebookChoice = choice->uuid;
                StartRun();
                return;
            }
        }
        ShowResult(*result);
        return;
    }
    Settings().nSyncReserved = 0;
    ShowResult(*result);
}

void SyncController::ShowResult(const sync::SyncResult& result) {
    if (m_hooks.noticeAllowed && !m_hooks.noticeAllowed())
        return;
    const std::string file = std::filesystem::path(m_store.Path()).filename().string();
    m_ui.ShowNotice(kNoticeImage,
                    LoadLangText(result.resultCode == sync::kSyncSuccess ? kTextSuccess : kTextFailed, kSyncSection),
                    SyncNoticeText(result, file, m_started.elapsed()));
}

} // namespace velkin
