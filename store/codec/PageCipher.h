#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

namespace velkin {

// The page cipher of Velkin's database files (the wxSQLite3 AES-256 format): AES-256-CBC
// without padding over each whole page, with a key and an IV of their own for every page
// number. Page images in the rollback journal use the same cipher under their page numbers.
class PageCipher {
public:
    // The key schedule of a key text costs 4002 SHA-256 rounds, and every store operation opens
    // a connection of its own: a schedule is shared while connections use it, and the one that
    // last opened a file is kept beyond that. Nothing for an empty key text.
    static std::shared_ptr<const PageCipher> ForKey(std::string_view keyText);
    // `cipher` deciphered a file: kept in place of the one kept before.
    static void KeepOpened(const std::shared_ptr<const PageCipher>& cipher);
    // Lets go of `cipher`; a schedule nobody uses any more is forgotten then and there.
    static void Release(std::shared_ptr<const PageCipher>& cipher);
    // For tests: whether the schedule of `keyText` is still held.
    static bool IsKept(std::string_view keyText);

    // `length` is a multiple of 16 (a page, or the start of page 1). CBC needs nothing after
    // a block to decipher it, so the first 32 bytes of page 1 decipher on their own.
    bool Encipher(uint32_t pageNumber, const uint8_t* in, uint8_t* out, size_t length) const;
    bool Decipher(uint32_t pageNumber, const uint8_t* in, uint8_t* out, size_t length) const;

    explicit PageCipher(const std::array<uint8_t, 32>& fileKey) : m_fileKey(fileKey) {}
    ~PageCipher(); // wipes the keys
    PageCipher(const PageCipher&) = delete;
    PageCipher& operator=(const PageCipher&) = delete;

private:
    // The key (32 bytes) and IV (16 bytes) of one page.
    using PageKey = std::array<uint8_t, 48>;
    // A page's key and IV cost a SHA-256 and an MD5 run; they are kept for the first pages
    // of a file (enough for databases of a gigabyte), since the same pages are read again
    // and again.
    static constexpr uint32_t kKeptPageKeys = 262144;

    bool KeyOfPage(uint32_t pageNumber, PageKey& key) const;
    bool Run(bool encipher, uint32_t pageNumber, const uint8_t* in, uint8_t* out, size_t length) const;

    std::array<uint8_t, 32> m_fileKey;
    mutable std::mutex m_mutex;
    mutable std::vector<PageKey> m_pageKeys; // index n-1; all zero until made
    mutable std::vector<bool> m_made;
};

} // namespace velkin
