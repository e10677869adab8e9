#include "store/fields/DerivedCipher.h"

#include <Poco/Crypto/CipherKey.h>
#include <openssl/err.h>
#include <openssl/evp.h>

#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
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

EVP_CIPHER_CTX* ThreadContext() {
    thread_local const std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> context(EVP_CIPHER_CTX_new(),
                                                                                              EVP_CIPHER_CTX_free);
    return context.get();
}

} // namespace

DerivedCipher::DerivedCipher(const Poco::Crypto::CipherKey& key)
    : m_cipher(EVP_CIPHER_fetch(nullptr, key.name().c_str(), nullptr)), m_key(key.getKey()), m_iv(key.getIV()) {
    if (!m_cipher)
        throw std::runtime_error("OpenSSL has no cipher " + key.name());
}

DerivedCipher::~DerivedCipher() { EVP_CIPHER_free(m_cipher); }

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
    auto derived = std::make_shared<const DerivedCipher>(cipherKey);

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

std::optional<std::string> DerivedCipher::Run(bool encipher, std::string_view in) const {
    EVP_CIPHER_CTX* context = ThreadContext();
    // CBC with padding: the output is at most one block longer than the input.
    std::string out(in.size() + static_cast<size_t>(EVP_CIPHER_get_block_size(m_cipher)), '\0');
    auto* to = reinterpret_cast<unsigned char*>(out.data());
    int length = 0, last = 0;
    if (!context || EVP_CipherInit_ex2(context, m_cipher, m_key.data(), m_iv.data(), encipher ? 1 : 0, nullptr) != 1 ||
        EVP_CipherUpdate(context, to, &length, reinterpret_cast<const unsigned char*>(in.data()),
                         static_cast<int>(in.size())) != 1 ||
        EVP_CipherFinal_ex(context, to + length, &last) != 1) {
        ERR_clear_error(); // a wrong key is an expected failure, not one to report later
        return std::nullopt;
    }
    out.resize(static_cast<size_t>(length + last));
    return out;
}

std::string DerivedCipher::Encipher(std::string_view plain) const {
    auto out = Run(true, plain);
    if (!out)
        throw std::runtime_error("OpenSSL could not encipher");
    return std::move(*out);
}

std::optional<std::string> DerivedCipher::Decipher(std::string_view cipherText) const { return Run(false, cipherText); }

} // namespace velkin
