/*
 * Turns a key text into a key schedule and runs whole database pages through AES with it. ForKey
 * finds or makes the schedule; Encipher and Decipher both go through Run, which gets the page's
 * key and IV from KeyOfPage and hands them to OpenSSL. Three kinds of state lie behind this: a
 * process-wide cache of schedules under its own mutex, a table of page keys in each schedule under
 * another, and OpenSSL contexts that belong to one thread and need no lock.
 */
#include "store/codec/PageCipher.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace velkin {
namespace {

// The PDF password padding that fills a short key text up to 32 bytes.
constexpr uint8_t kPadding[32] = {0x28, 0xBF, 0x4E, 0x5E, 0x4E, 0x75, 0x8A, 0x41, 0x64, 0x00, 0x4E,
                                  0x56, 0xFF, 0xFA, 0x01, 0x08, 0x2E, 0x2E, 0x00, 0xB6, 0xD0, 0x68,
                                  0x3E, 0x80, 0x2F, 0x0C, 0xA9, 0xFE, 0x64, 0x53, 0x69, 0x7A};
constexpr uint8_t kPageSalt[4] = {0x73, 0x41, 0x6C, 0x54}; // "sAlT"
constexpr int kKeyRounds = 4001;

// Fetched once and held until the process ends, so that a page does not pay for an algorithm
// lookup.
struct Algorithms {
    EVP_MD* sha256 = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    EVP_MD* md5 = EVP_MD_fetch(nullptr, "MD5", nullptr);
    EVP_CIPHER* aes = EVP_CIPHER_fetch(nullptr, "AES-256-CBC", nullptr);
};

const Algorithms& Algos() {
    static const Algorithms algorithms;
    return algorithms;
}

// Contexts are reused per thread: a page costs two digests and one cipher run, and making
// contexts for each would cost more than the work itself.
struct ThreadContexts {
    EVP_MD_CTX* md = EVP_MD_CTX_new();
    EVP_CIPHER_CTX* cipher = EVP_CIPHER_CTX_new();
    ~ThreadContexts() {
        EVP_MD_CTX_free(md);
        EVP_CIPHER_CTX_free(cipher);
    }
};

ThreadContexts& Contexts() {
    thread_local ThreadContexts contexts;
    return contexts;
}

// Hashes `a` followed by `b`, which may be empty. `out` may be the same memory as `a`, because the
// result is written only after all input has been taken in; the key rounds in ForKey rely on this.
bool Digest(const EVP_MD* md, const uint8_t* a, size_t aLen, const uint8_t* b, size_t bLen, uint8_t* out) {
    EVP_MD_CTX* ctx = Contexts().md;
    return EVP_DigestInit_ex2(ctx, md, nullptr) == 1 && EVP_DigestUpdate(ctx, a, aLen) == 1 &&
           (bLen == 0 || EVP_DigestUpdate(ctx, b, bLen) == 1) && EVP_DigestFinal_ex(ctx, out, nullptr) == 1;
}

void PutLE32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

// The IV of a page: four steps of a Park–Miller style generator seeded with the page number,
// hashed with MD5. 32-bit arithmetic that never overflows.
bool PageIv(uint32_t pageNumber, uint8_t iv[16]) {
    uint8_t seed[16];
    // For page 1, z starts at 2: the first step has q = 0 and gives 81384, the second has q = 1
    // and gives 40692 * 28610 - 3791 = 1164194329.
    int32_t z = static_cast<int32_t>(pageNumber + 1);
    for (int i = 0; i < 4; ++i) {
        const int32_t q = z / 52774;
        z = 40692 * (z - 52774 * q) - 3791 * q;
        if (z < 0)
            z += 2147483399;
        // Little-endian on every machine, so that the IV does not depend on the host's byte order.
        PutLE32(seed + 4 * i, static_cast<uint32_t>(z));
    }
    return Digest(Algos().md5, seed, sizeof seed, nullptr, 0, iv);
}

} // namespace

namespace {

// The schedules in use, by key text, and the one that last opened a file. A key text is as
// good as the password it came from: it is wiped as soon as nobody uses its schedule.
struct KeyCache {
    struct Entry {
        std::string keyText;
        // Weak, so that being listed here does not keep a schedule alive; `lastOpened` is the
        // cache's one owning reference.
        std::weak_ptr<const PageCipher> cipher;
    };
    std::mutex mutex;
    std::vector<Entry> entries;
    std::shared_ptr<const PageCipher> lastOpened;

    // Under the lock.
    void ForgetUnused() {
        for (auto it = entries.begin(); it != entries.end();) {
            if (it->cipher.expired()) {
                OPENSSL_cleanse(it->keyText.data(), it->keyText.size());
                it = entries.erase(it);
            } else {
                ++it;
            }
        }
    }
};

KeyCache& Cache() {
    static KeyCache cache;
    return cache;
}

} // namespace

PageCipher::~PageCipher() {
    OPENSSL_cleanse(m_fileKey.data(), m_fileKey.size());
    if (!m_pageKeys.empty())
        OPENSSL_cleanse(m_pageKeys.data(), m_pageKeys.size() * sizeof(PageKey));
}

std::shared_ptr<const PageCipher> PageCipher::ForKey(std::string_view keyText) {
    // A page key made of the padding alone would protect nothing.
    if (keyText.empty())
        return nullptr;
    KeyCache& cache = Cache();
    {
        // The lock ends with this block, before the costly key rounds, so other threads can use
        // the cache meanwhile. That is why the entries are searched a second time before the new
        // one is added.
        std::lock_guard lock(cache.mutex);
        cache.ForgetUnused();
        for (const KeyCache::Entry& e : cache.entries) {
            if (e.keyText == keyText) {
                if (auto cipher = e.cipher.lock())
                    return cipher;
            }
        }
    }
    // An 8-byte key text is followed by the first 24 padding bytes; of a 40-byte one the first 32
    // bytes count and no padding is used.
    uint8_t padded[32];
    const size_t n = std::min<size_t>(keyText.size(), 32);
    std::memcpy(padded, keyText.data(), n);
    std::memcpy(padded + n, kPadding, 32 - n);
    std::array<uint8_t, 32> k{};
    Digest(Algos().sha256, padded, 32, nullptr, 0, k.data());
    OPENSSL_cleanse(padded, sizeof padded);
    for (int i = 0; i < kKeyRounds; ++i)
        Digest(Algos().sha256, k.data(), 32, nullptr, 0, k.data());

    auto cipher = std::make_shared<const PageCipher>(k);
    OPENSSL_cleanse(k.data(), k.size());
    std::lock_guard lock(cache.mutex);
    // Another thread may have made the same schedule meanwhile: one of them is shared.
    for (const KeyCache::Entry& e : cache.entries) {
        if (e.keyText == keyText) {
            if (auto made = e.cipher.lock())
                return made;
        }
    }
    // The entry does not own the schedule: it lives by the returned pointer until KeepOpened is
    // called with it.
    cache.entries.push_back({std::string(keyText), cipher});
    return cipher;
}

void PageCipher::KeepOpened(const std::shared_ptr<const PageCipher>& cipher) {
    KeyCache& cache = Cache();
    std::lock_guard lock(cache.mutex);
    // Replacing the pointer comes before the sweep: the schedule kept until now may lose its last
    // owner here, and its key text is then dropped at once.
    cache.lastOpened = cipher;
    cache.ForgetUnused();
}

void PageCipher::Release(std::shared_ptr<const PageCipher>& cipher) {
    if (!cipher)
        return;
    KeyCache& cache = Cache();
    std::lock_guard lock(cache.mutex);
    // Reset before the sweep, or the caller's own reference would keep the entry from counting as
    // unused. A schedule that is also `lastOpened` survives this.
    cipher.reset();
    cache.ForgetUnused();
}

bool PageCipher::IsKept(std::string_view keyText) {
    KeyCache& cache = Cache();
    std::lock_guard lock(cache.mutex);
    for (const KeyCache::Entry& e : cache.entries) {
        // An entry can outlive its schedule until the next sweep, so a matching text alone does
        // not count.
        if (e.keyText == keyText && !e.cipher.expired())
            return true;
    }
    return false;
}

bool PageCipher::KeyOfPage(uint32_t pageNumber, PageKey& key) const {
    // Page 0 has no slot in the tables, which are indexed by page number less one. It and pages
    // above the limit are derived afresh on each call.
    const bool keep = pageNumber >= 1 && pageNumber <= kKeptPageKeys;
    if (keep) {
        std::lock_guard lock(m_mutex);
        if (pageNumber <= m_made.size() && m_made[pageNumber - 1]) {
            key = m_pageKeys[pageNumber - 1];
            return true;
        }
    }
    // The page key is the SHA-256 of the file key, the page number in little-endian and the salt;
    // for page 1 the suffix is 01 00 00 00 73 41 6C 54. It fills bytes 0 to 31 of `key`, the IV
    // bytes 32 to 47.
    uint8_t suffix[8];
    PutLE32(suffix, pageNumber);
    std::memcpy(suffix + 4, kPageSalt, 4);
    if (!Digest(Algos().sha256, m_fileKey.data(), 32, suffix, 8, key.data()) || !PageIv(pageNumber, key.data() + 32))
        return false;
    if (keep) {
        // Derived without the lock, so two threads may both make the same page's key; they store
        // equal values, and the order does not matter.
        std::lock_guard lock(m_mutex);
        // Both tables grow together up to the highest page asked for. If page 10 comes first,
        // slots 0 to 8 exist but are not marked as made, so their zeros are never taken for keys.
        if (m_made.size() < pageNumber) {
            m_made.resize(pageNumber);
            m_pageKeys.resize(pageNumber);
        }
        m_pageKeys[pageNumber - 1] = key;
        m_made[pageNumber - 1] = true;
    }
    return true;
}

bool PageCipher::Run(bool encipher, uint32_t pageNumber, const uint8_t* in, uint8_t* out, size_t length) const {
    // With padding off, CBC can only process whole 16-byte blocks.
    if (length % 16 != 0)
        return false;
    PageKey key;
    if (!KeyOfPage(pageNumber, key))
        return false;
    const uint8_t* pageKey = key.data();
    const uint8_t* iv = key.data() + 32;
    EVP_CIPHER_CTX* ctx = Contexts().cipher;
    int outLen = 0;
    int finalLen = 0;
    const bool ok = EVP_CipherInit_ex2(ctx, Algos().aes, pageKey, iv, encipher ? 1 : 0, nullptr) == 1 &&
                    EVP_CIPHER_CTX_set_padding(ctx, 0) == 1 &&
                    EVP_CipherUpdate(ctx, out, &outLen, in, static_cast<int>(length)) == 1 &&
                    EVP_CipherFinal_ex(ctx, out + outLen, &finalLen) == 1;
    // Without padding the output must be exactly as long as the input; any other total counts as
    // failure.
    return ok && static_cast<size_t>(outLen + finalLen) == length;
}

bool PageCipher::Encipher(uint32_t pageNumber, const uint8_t* in, uint8_t* out, size_t length) const {
    return Run(true, pageNumber, in, out, length);
}

bool PageCipher::Decipher(uint32_t pageNumber, const uint8_t* in, uint8_t* out, size_t length) const {
    return Run(false, pageNumber, in, out, length);
}

} // namespace velkin
