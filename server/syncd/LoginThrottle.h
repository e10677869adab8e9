#pragma once

#include "server/storage/SyncStorage.h"

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace velkin::server {

// Repeated failed sign-ins lock an account, and an address, for a cool-down: while locked,
// every sign-in is refused before its password is looked at. An address may fail more often
// than an account, since many people may share one. With a shared table the counts live in the
// storage, so that every server process on it locks the same accounts and addresses.
class LoginThrottle {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr unsigned kAddressFactor = 4;

    LoginThrottle(
        unsigned maxFailures, std::chrono::seconds cooldown,
        std::function<Clock::time_point()> now = [] { return Clock::now(); }, SharedLoginFailures* shared = nullptr);

    bool Locked(const std::string& account, const std::string& address);
    void Failed(const std::string& account, const std::string& address);
    // A correct password clears the account's failures (not the address's).
    void Succeeded(const std::string& account);

private:
    struct Entry {
        unsigned failures = 0;
        Clock::time_point first;
        Clock::time_point lockedUntil;
    };
    using Table = std::map<std::string, Entry>;

    bool LockedIn(Table& table, const std::string& key, Clock::time_point now);
    void Count(Table& table, const std::string& key, unsigned limit, Clock::time_point now);
    // Forgets entries whose window and lock have passed, so that made-up names cannot fill
    // the tables.
    void Prune(Table& table, Clock::time_point now);

    SharedLoginFailures* m_shared;
    unsigned m_maxFailures;
    Clock::duration m_cooldown;
    std::function<Clock::time_point()> m_now;
    std::mutex m_mutex;
    Table m_accounts;
    Table m_addresses;
};

} // namespace velkin::server
