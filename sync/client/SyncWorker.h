#pragma once

#include "sync/client/SyncEngine.h"

#include <atomic>
#include <functional>
#include <thread>

namespace velkin::sync {

// The sync worker: at most one run at a time, on a thread of its own. The result is handed to
// `finished` on the worker's thread; whoever shows it moves it to its own thread.
class SyncWorker {
public:
    using Finished = std::function<void(SyncResult)>;

    SyncWorker() = default;
    // Waits for a run that is going on.
    ~SyncWorker();
    SyncWorker(const SyncWorker&) = delete;
    SyncWorker& operator=(const SyncWorker&) = delete;

    // Starts a run with a copy of the request; false, and nothing started, while one is going on.
    bool StartSyncWorker(ItemStore& store, const SyncRequest& request, SyncOptions options, Finished finished);
    bool Running() const { return m_running; }
    // Waits until the current run (if any) has ended.
    void Wait();

private:
    std::atomic<bool> m_running{false};
    std::thread m_thread;
};

} // namespace velkin::sync
