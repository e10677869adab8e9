#pragma once

#include "sync/protocol/SyncFrame.h"

#include <algorithm>
#include <string>
#include <vector>

namespace velkin::sync::testing {

// A connection in memory: what the peer "sends" is handed out in pieces of the given sizes
// (the last size repeats), then the connection ends. What is sent to the peer is kept.
class MemoryChannel : public ByteChannel {
public:
    explicit MemoryChannel(std::string incoming, std::vector<size_t> pieces = {1024})
        : m_in(std::move(incoming)), m_pieces(std::move(pieces)) {}

    long Send(const char* data, size_t size) override {
        sent.append(data, size);
        return static_cast<long>(size);
    }
    long Receive(char* data, size_t size) override {
        if (m_at >= m_in.size())
            return 0;
        const size_t piece = m_pieces[std::min(m_calls, m_pieces.size() - 1)];
        ++m_calls;
        const size_t n = std::min({size, piece, m_in.size() - m_at});
        std::copy_n(m_in.data() + m_at, n, data);
        m_at += n;
        received += n;
        return static_cast<long>(n);
    }

    std::string sent;
    size_t received = 0;

private:
    std::string m_in;
    std::vector<size_t> m_pieces;
    size_t m_at = 0;
    size_t m_calls = 0;
};

} // namespace velkin::sync::testing
