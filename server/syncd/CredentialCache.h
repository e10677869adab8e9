#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace velkin::server {

// Clients sign in at every sync, and the slow password hash would cost every sync a tenth
// of a second of processor time. After a password was verified the slow way, this keeps a
// keyed digest of it (HMAC-SHA256 under a random key of this process) for a while, tied to the
// stored hash it was checked against, so that the next sign-ins check fast. A changed
// password (a new stored hash) or the end of the time makes the slow check run again.
class CredentialCache {
public:
    using Clock = std::chrono::steady_clock;
    explicit CredentialCache(std::chrono::seconds lifetime);

    bool Check(int64_t accountId, std::string_view storedHash, std::string_view password);
    void Remember(int64_t accountId, std::string_view storedHash, std::string_view password);

private:
    std::string Digest(std::string_view storedHash, std::string_view password) const;

    struct Entry {
        std::string digest;
        Clock::time_point expires;
    };
    Clock::duration m_lifetime;
    std::string m_key;
    std::mutex m_mutex;
    std::map<int64_t, Entry> m_entries;
};

} // namespace velkin::server
