#pragma once

#include "app/SyncDialogs.h"
#include "base/UniqueFd.h"
#include "sync/client/SyncWorker.h"

#include <QBasicTimer>
#include <QElapsedTimer>
#include <QObject>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace velkin {

class ItemStore;
class WorkUi;

// The notice text of a finished run: the database file, the notebook, the bytes each way and
// the time taken; or what went wrong. Sizes in kb up to 0xFFFFF bytes, else mb, never below
// 0.1; seconds never below 0.1.
std::string SyncNoticeText(const sync::SyncResult& result, const std::string& databaseFile, qint64 elapsedMs);
std::string SyncSizeText(uint64_t bytes);

// WM_VK_SYNC codes.
enum SyncCode : int {
    kSyncStart = 1,     // the user's sync: the sign-in dialog when it is needed
    kSyncAutomatic = 2, // with the remembered sign-in only, never a dialog
    kSyncFinished = 3,
};

// The work window's sync: WM_VK_SYNC 1 and 2 start a run, 3 takes its result (reloads the
// views, asks for a notebook, shows the notice). The tray's and the panel's sync pictures turn
// while a run goes on. Syncs at start and every few minutes follow the settings.
class SyncController : public QObject {
public:
    struct Hooks {
        std::function<void(int code)> post;       // WM_VK_SYNC with `code` to the work window
        std::function<void()> refreshViews;       // reload the item views after a success
        std::function<void()> restoreTrayPicture; // the state picture once the animation stops
        std::function<bool()> noticeAllowed;      // the notice setting is on and nothing is locked
        // Starts a run in place of the sync worker (for results no server gives on demand);
        // its result comes back through Deliver.
        std::function<bool(const sync::SyncRequest&)> startRun;
    };
    SyncController(WorkUi& ui, ItemStore& store, Hooks hooks);
    // Waits for a run that is going on; one waiting for this thread to store its binding ends
    // without storing anything.
    ~SyncController() override;

    void OnSyncMessage(int code);
    // A run's result, from any thread: taken with WM_VK_SYNC 3.
    void Deliver(sync::SyncResult result);
    // The database is open: the first time in this process, a sync when the settings ask for
    // one at start.
    void OnDatabaseOpened();
    // The automatic sync's interval read again from the settings (after the options changed);
    // the next automatic sync is a whole interval from now.
    void ApplySettings();

    bool Syncing() const { return m_syncing; }
    bool SignedIn() const { return m_signedIn; }
    const sync::SyncRequest& Request() const { return m_request; }
    // The TLS context of the runs; the process's (InitTlsClient) unless set.
    void SetTlsContext(std::shared_ptr<sync::TlsClientContext> context) { m_tls = std::move(context); }
    // The last result shown.
    const std::optional<sync::SyncResult>& LastResult() const { return m_last; }
    bool IntervalTimerActive() const { return m_interval.isActive(); }

protected:
    void timerEvent(QTimerEvent* e) override;

private:
    struct Gate;
    void StartSync(bool automatic);
    bool SignInNeeded() const;
    void StartRun();
    void SetAnimation(bool running);
    void FinishSync();
    void ShowResult(const sync::SyncResult& result);

    WorkUi& m_ui;
    ItemStore& m_store;
    Hooks m_hooks;
    sync::SyncRequest m_request;
    bool m_initialised = false;
    bool m_signedIn = false;
    bool m_syncing = false;
    bool m_signInRefused = false; // the server refused the sign-in: ask again
    bool m_loginUnsaved = false;  // typed in the dialog, remembered once the server accepts it
    bool m_openedOnce = false;
    bool m_asking = false;     // the sign-in or notebook dialog is open
    std::string m_requestPath; // the database the request was read from
    QElapsedTimer m_started;
    QBasicTimer m_interval;
    std::shared_ptr<sync::TlsClientContext> m_tls;
    std::shared_ptr<Gate> m_gate;
    // A pipe written to when the controller goes: a run stops waiting.
    UniqueFd m_cancelRead;
    UniqueFd m_cancelWrite;
    std::mutex m_mutex;
    std::optional<sync::SyncResult> m_pending; // handed over by the worker, taken with WM_VK_SYNC 3
    std::optional<sync::SyncResult> m_last;
    sync::SyncWorker m_worker; // last: it goes first and waits for the run
};

} // namespace velkin
