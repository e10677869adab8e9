#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>

namespace velkin::server {

// Runs on one notebook, one at a time, inside this process: a table of the notebooks with a
// run going on, and waits for a notebook to come free.
class NotebookLocks {
public:
    using Deadline = std::chrono::steady_clock::time_point;

    // Marks `uuid` busy, waiting until `deadline` for it to come free; false when it did not.
    bool Acquire(const std::string& uuid, Deadline deadline);
    void Release(const std::string& uuid);

private:
    std::mutex m_mutex;
    std::condition_variable m_freed;
    struct Entry {
        int users = 0; // runs waiting for the notebook or going on
        bool held = false;
    };
    std::map<std::string, Entry> m_entries; // only notebooks with users
};

} // namespace velkin::server
