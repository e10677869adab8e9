/*
 * Runs RunSync on a background thread, with m_running admitting one run at a time and Wait joining
 * the thread.
 */
#include "sync/client/SyncWorker.h"

namespace velkin::sync {

SyncWorker::~SyncWorker() {
    Wait();
}

void SyncWorker::Wait() {
    if (m_thread.joinable())
        m_thread.join();
}

bool SyncWorker::StartSyncWorker(ItemStore& store, const SyncRequest& request, SyncOptions options, Finished finished) {
    bool idle = false;
    // Testing and claiming the flag is one atomic step, so two simultaneous callers cannot both
    // pass.
    if (!m_running.compare_exchange_strong(idle, true))
        return false;
    // The previous run has ended (its thread only returns); collect it.
    Wait();
    // The request is copied, but the store is captured by reference and must outlive the run.
    m_thread = std::thread([this, &store, request, options = std::move(options), finished = std::move(finished)] {
        SyncResult result = RunSync(store, request, options);
        m_running = false;
        if (finished)
            finished(std::move(result));
    });
    return true;
}

} // namespace velkin::sync
