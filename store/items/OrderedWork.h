#pragma once

// Batches handed to worker threads and handed back in the order they came in. The bulk
// operations (import, CSV export) read rows on one connection, let the workers do the
// ciphers, and write the results in the order the rows were read.

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace velkin::items {

template <class In, class Out>
class OrderedWork {
public:
    // `workers` threads run `work` on the batches; at most `maxPending` batches are held at
    // once (waiting, in work, or done and not yet taken), which bounds the memory.
    OrderedWork(size_t workers, size_t maxPending, std::function<Out(In&)> work)
        : m_work(std::move(work)), m_maxPending(std::max<size_t>(maxPending, 1)) {
        for (size_t i = 0; i < std::max<size_t>(workers, 1); ++i)
            m_threads.emplace_back([this] { Run(); });
    }
    ~OrderedWork() {
        Cancel();
        for (std::thread& t : m_threads)
            t.join();
    }
    OrderedWork(const OrderedWork&) = delete;
    OrderedWork& operator=(const OrderedWork&) = delete;

    // Waits while `maxPending` batches are held; false (the batch dropped) once cancelled.
    bool Submit(In batch) {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_cancelled || m_slots.size() < m_maxPending; });
        if (m_cancelled || m_closed)
            return false;
        m_slots.push_back(Slot{std::move(batch), std::nullopt, nullptr, false});
        m_changed.notify_all();
        return true;
    }

    // The batches held: Submit would wait when this is `maxPending`.
    size_t Pending() const {
        std::lock_guard lock(m_mutex);
        return m_slots.size();
    }

    // No more batches come: Next gives nothing once every one submitted was taken.
    void Close() {
        std::lock_guard lock(m_mutex);
        m_closed = true;
        m_changed.notify_all();
    }

    // Everything stops: the workers drop what they hold, Submit refuses, Next gives nothing.
    void Cancel() {
        std::lock_guard lock(m_mutex);
        m_cancelled = true;
        m_changed.notify_all();
    }

    // The next result in submission order, waiting for it; nothing after Close once all were
    // taken, or after Cancel. An exception thrown by `work` comes out here.
    std::optional<Out> Next() {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] {
            return m_cancelled || (!m_slots.empty() && m_slots.front().done) || (m_closed && m_slots.empty());
        });
        if (m_cancelled || m_slots.empty())
            return std::nullopt;
        Slot slot = std::move(m_slots.front());
        m_slots.pop_front();
        ++m_first;
        m_changed.notify_all();
        lock.unlock();
        if (slot.error)
            std::rethrow_exception(slot.error);
        return std::move(slot.out);
    }

private:
    struct Slot {
        std::optional<In> in;
        std::optional<Out> out;
        std::exception_ptr error;
        bool done;
    };

    void Run() {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_changed.wait(lock, [this] { return m_cancelled || m_closed || m_claimed < m_first + m_slots.size(); });
            if (m_cancelled || m_claimed == m_first + m_slots.size())
                return; // cancelled, or closed with nothing left to take
            // A slot stays where it is until it is done: only done slots leave the front.
            const size_t sequence = m_claimed++;
            In in = std::move(*m_slots[sequence - m_first].in);
            m_slots[sequence - m_first].in.reset();
            lock.unlock();
            std::optional<Out> out;
            std::exception_ptr error;
            try {
                out.emplace(m_work(in));
            } catch (...) {
                error = std::current_exception();
            }
            lock.lock();
            if (m_cancelled)
                return;
            Slot& slot = m_slots[sequence - m_first];
            slot.out = std::move(out);
            slot.error = error;
            slot.done = true;
            m_changed.notify_all();
        }
    }

    const std::function<Out(In&)> m_work;
    const size_t m_maxPending;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Slot> m_slots; // m_slots[0] is batch number m_first
    size_t m_first = 0;
    size_t m_claimed = 0; // the batches up to this number went to a worker
    bool m_closed = false;
    bool m_cancelled = false;
    std::vector<std::thread> m_threads;
};

} // namespace velkin::items
