#pragma once

#include "sync/client/SyncWorker.h"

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

// The work window's sync: WM_VK_SYNC 1 starts a run with the remembered sign-in, WM_VK_SYNC 3
// takes its result (reloads the views, shows the notice). The tray's sync picture turns
// while a run goes on.
class SyncController : public QObject {
public:
    struct Hooks {
        std::function<void(int code)> post;       // WM_VK_SYNC with `code` to the work window
        std::function<void()> refreshViews;       // reload the item views after a success
        std::function<void()> restoreTrayPicture; // the state picture once the animation stops
        std::function<bool()> noticeAllowed;      // the notice setting is on and nothing is locked
        // The notebook list (code 99): the chosen entry, nothing when the user cancels or no
        // chooser exists yet.
        std::function<std::optional<sync::NotebookEntry>(const std::vector<sync::NotebookEntry>&)> chooseNotebook;
    };
    SyncController(WorkUi& ui, ItemStore& store, Hooks hooks);
    // Waits for a run that is going on; one waiting for this thread to store its binding ends
    // without storing anything.
    ~SyncController() override;

    void OnSyncMessage(int code);
    bool Syncing() const { return m_syncing; }
    const sync::SyncRequest& Request() const { return m_request; }
    // The TLS context of the runs; the process's (InitTlsClient) unless set.
    void SetTlsContext(std::shared_ptr<sync::TlsClientContext> context) { m_tls = std::move(context); }
    // The last result shown.
    const std::optional<sync::SyncResult>& LastResult() const { return m_last; }

private:
    struct Gate;
    void StartSync();
    void StartRun();
    void FinishSync();
    void ShowResult(const sync::SyncResult& result);

    WorkUi& m_ui;
    ItemStore& m_store;
    Hooks m_hooks;
    sync::SyncRequest m_request;
    bool m_initialised = false;
    bool m_signedIn = false;
    bool m_syncing = false;
    QElapsedTimer m_started;
    std::shared_ptr<sync::TlsClientContext> m_tls;
    std::shared_ptr<Gate> m_gate;
    int m_cancel[2] = {-1, -1}; // written to when the controller goes: a run stops waiting
    std::mutex m_mutex;
    std::optional<sync::SyncResult> m_pending; // handed over by the worker, taken with WM_VK_SYNC 3
    std::optional<sync::SyncResult> m_last;
    sync::SyncWorker m_worker; // last: it goes first and waits for the run
};

} // namespace velkin
