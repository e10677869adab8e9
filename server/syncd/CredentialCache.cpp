/*
 * Tells whether a password was lately verified for an account by comparing keyed digests instead
 * of running the slow hash. Remember must be called only after the slow check has succeeded, since
 * it stores what it is given untested. Both work out the digest before taking the mutex, which
 * guards the map alone; the key is set in the constructor and only read afterwards.
 */
#include "server/syncd/CredentialCache.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <stdexcept>

namespace velkin::server {

CredentialCache::CredentialCache(std::chrono::seconds lifetime) : m_lifetime(lifetime), m_key(32, '\0') {
    if (RAND_bytes(reinterpret_cast<unsigned char*>(m_key.data()), static_cast<int>(m_key.size())) != 1)
        throw std::runtime_error("no random bytes for the credential cache");
}

std::string CredentialCache::Digest(std::string_view storedHash, std::string_view password) const {
    // The stored hash goes in first with its length, so that no two pairs give the same input.
    std::string input = std::to_string(storedHash.size()) + ":";
    // Stored "ab" with password "c" gives "2:abc", stored "a" with "bc" gives "1:abc"; without the
    // length both would be "abc".
    input.append(storedHash);
    input.append(password);
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_sha256(), m_key.data(), static_cast<int>(m_key.size()),
         reinterpret_cast<const unsigned char*>(input.data()), input.size(), out, &length);
    // The input holds the password in clear, so it is wiped before its memory is released.
    OPENSSL_cleanse(input.data(), input.size());
    return std::string(reinterpret_cast<char*>(out), length);
}

bool CredentialCache::Check(int64_t accountId, std::string_view storedHash, std::string_view password) {
    const std::string digest = Digest(storedHash, password);
    std::lock_guard lock(m_mutex);
    const auto it = m_entries.find(accountId);
    if (it == m_entries.end())
        return false;
    // The time runs from Remember; a hit does not extend it.
    if (Clock::now() >= it->second.expires) {
        m_entries.erase(it);
        return false;
    }
    return it->second.digest.size() == digest.size() &&
           CRYPTO_memcmp(it->second.digest.data(), digest.data(), digest.size()) == 0;
}

void CredentialCache::Remember(int64_t accountId, std::string_view storedHash, std::string_view password) {
    Entry entry{Digest(storedHash, password), Clock::now() + m_lifetime};
    std::lock_guard lock(m_mutex);
    m_entries[accountId] = std::move(entry);
}

} // namespace velkin::server
