/*
 * Counts the callers interested in each notebook, so that a table entry outlives its holder while
 * others wait and goes with the last of them.
 */
#include "server/storage/sqlite/NotebookLocks.h"

namespace velkin::server {

bool NotebookLocks::Acquire(const std::string& uuid, Deadline deadline) {
    std::unique_lock lock(m_mutex);
    Entry& entry = m_entries[uuid]; // std::map keeps the reference valid while waiting
    ++entry.users;
    if (m_freed.wait_until(lock, deadline, [&] { return !entry.held; })) {
        entry.held = true;
        return true;
    }
    if (--entry.users == 0)
        m_entries.erase(uuid);
    return false;
}

void NotebookLocks::Release(const std::string& uuid) {
    {
        std::lock_guard lock(m_mutex);
        Entry& entry = m_entries[uuid];
        entry.held = false;
        if (--entry.users == 0)
            m_entries.erase(uuid);
    }
    // One condition variable serves all notebooks, so every waiter wakes to test its own.
    m_freed.notify_all();
}

} // namespace velkin::server
