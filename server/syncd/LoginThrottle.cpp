/*
 * Counts failed sign-ins by account and by address, and locks either for the cool-down once its
 * limit is reached. A caller asks Locked before checking a password, then reports the outcome
 * through Failed or Succeeded. Given a SharedLoginFailures, the counts live there under prefixed
 * keys; otherwise they sit in two tables under m_mutex, which LockedIn, Count and Prune expect to
 * be held already.
 */
#include "server/syncd/LoginThrottle.h"

namespace velkin::server {
namespace {
constexpr size_t kPruneAbove = 10000;

std::string AccountKey(const std::string& account) {
    return "account:" + account;
}
std::string AddressKey(const std::string& address) {
    return "address:" + address;
}
} // namespace

LoginThrottle::LoginThrottle(unsigned maxFailures, std::chrono::seconds cooldown,
                             std::function<Clock::time_point()> now, SharedLoginFailures* shared)
    : m_shared(shared), m_maxFailures(maxFailures), m_cooldown(cooldown), m_now(std::move(now)) {}

bool LoginThrottle::LockedIn(Table& table, const std::string& key, Clock::time_point now) {
    const auto it = table.find(key);
    if (it == table.end())
        return false;
    if (now < it->second.lockedUntil)
        return true;
    // An entry that never reached a lock is still counting failures and must stay.
    if (it->second.lockedUntil != Clock::time_point{})
        table.erase(it); // the cool-down is over: a fresh start
    return false;
}

bool LoginThrottle::Locked(const std::string& account, const std::string& address) {
    if (m_shared) {
        const bool byAccount = m_shared->Locked(AccountKey(account));
        return m_shared->Locked(AddressKey(address)) || byAccount;
    }
    std::lock_guard lock(m_mutex);
    const auto now = m_now();
    const bool byAccount = LockedIn(m_accounts, account, now);
    const bool byAddress = LockedIn(m_addresses, address, now);
    return byAccount || byAddress;
}

// The span runs from the first failure, not the latest. With a limit of 3 and a cool-down of 60
// seconds, failures at 0, 30 and 59 lock until 119; had the third come at 61, the count would
// restart at one.
void LoginThrottle::Count(Table& table, const std::string& key, unsigned limit, Clock::time_point now) {
    if (table.size() > kPruneAbove)
        Prune(table, now);
    Entry& e = table[key];
    // Failures further apart than the cool-down do not add up.
    if (e.failures == 0 || now - e.first > m_cooldown) {
        e.failures = 0;
        e.first = now;
    }
    if (++e.failures >= limit)
        e.lockedUntil = now + m_cooldown;
}

void LoginThrottle::Failed(const std::string& account, const std::string& address) {
    if (m_shared) {
        const auto cooldown = std::chrono::duration_cast<std::chrono::seconds>(m_cooldown);
        m_shared->Failed(AccountKey(account), m_maxFailures, cooldown);
        m_shared->Failed(AddressKey(address), m_maxFailures * kAddressFactor, cooldown);
        return;
    }
    std::lock_guard lock(m_mutex);
    const auto now = m_now();
    Count(m_accounts, account, m_maxFailures, now);
    Count(m_addresses, address, m_maxFailures * kAddressFactor, now);
}

// The address keeps its count, so signing in to one account does not wipe out failures made from
// there on others.
void LoginThrottle::Succeeded(const std::string& account) {
    if (m_shared) {
        m_shared->Clear(AccountKey(account));
        return;
    }
    std::lock_guard lock(m_mutex);
    m_accounts.erase(account);
}

void LoginThrottle::Prune(Table& table, Clock::time_point now) {
    for (auto it = table.begin(); it != table.end();) {
        // A lock can outlast the span: with a first failure at 0 and a lock from 59 to 119, only
        // the first test keeps the entry at 70.
        if (now >= it->second.lockedUntil && now - it->second.first > m_cooldown)
            it = table.erase(it);
        else
            ++it;
    }
}

} // namespace velkin::server
