#include "store/fields/DerivedCipher.h"

#include <Poco/Crypto/Cipher.h>
#include <Poco/Crypto/CipherFactory.h>
#include <Poco/Crypto/CipherKey.h>
#include <Poco/Exception.h>

#include <map>
#include <mutex>
#include <tuple>

namespace velkin {
namespace {

using CacheKey = std::tuple<std::string, std::string, std::string>;

struct Cache {
    // A process uses a handful of keys (the content key, the key ciphers, item passwords the
    // user types); the bound only keeps a long session from growing it without end.
    static constexpr size_t kMaxEntries = 256;
    std::mutex mutex;
    std::map<CacheKey, std::shared_ptr<const DerivedCipher>> entries;
};

Cache& TheCache() {
    static Cache cache;
    return cache;
}

} // namespace

DerivedCipher::DerivedCipher(Poco::Crypto::Cipher* cipher) : m_cipher(cipher) { m_cipher->duplicate(); }

DerivedCipher::~DerivedCipher() { m_cipher->release(); }

std::shared_ptr<const DerivedCipher> DerivedCipher::Get(std::string_view cipherName, std::string_view passphrase,
                                                        std::string_view salt) {
    Cache& cache = TheCache();
    CacheKey key{std::string(cipherName), std::string(passphrase), std::string(salt)};
    {
        std::lock_guard lock(cache.mutex);
        const auto it = cache.entries.find(key);
        if (it != cache.entries.end())
            return it->second;
    }
    // Derive outside the lock: two threads deriving the same key at once only waste time.
    const Poco::Crypto::CipherKey cipherKey(std::get<0>(key), std::get<1>(key), std::get<2>(key), kIterations, "md5");
    Poco::Crypto::Cipher::Ptr cipher(Poco::Crypto::CipherFactory::defaultFactory().createCipher(cipherKey));
    auto derived = std::make_shared<const DerivedCipher>(cipher.get());

    std::lock_guard lock(cache.mutex);
    if (cache.entries.size() >= Cache::kMaxEntries)
        cache.entries.clear();
    return cache.entries.emplace(std::move(key), std::move(derived)).first->second;
}

void DerivedCipher::ClearCache() {
    Cache& cache = TheCache();
    std::lock_guard lock(cache.mutex);
    cache.entries.clear();
}

std::string DerivedCipher::Encipher(std::string_view plain) const {
    return m_cipher->encryptString(std::string(plain), Poco::Crypto::Cipher::ENC_NONE);
}

std::optional<std::string> DerivedCipher::Decipher(std::string_view cipherText) const {
    try {
        return m_cipher->decryptString(std::string(cipherText), Poco::Crypto::Cipher::ENC_NONE);
    } catch (const Poco::Exception&) {
        return std::nullopt;
    }
}

} // namespace velkin
