#pragma once

// What the crash child writes and the crash loop expects, both made from a 64-bit tag, so
// that a report line names a change with one number instead of carrying its text.

#include <cstdint>
#include <string>

namespace velkin::crash {

inline uint64_t Mix(uint64_t x) {
    x += 0x9e3779b97f4a7c15ull;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
    return x ^ (x >> 31);
}

inline std::string Hex(uint64_t v) {
    static const char digits[] = "0123456789abcdef";
    std::string s(16, '0');
    for (int i = 15; i >= 0; --i, v >>= 4)
        s[i] = digits[v & 15];
    return s;
}

inline std::string ItemTitle(uint64_t tag) {
    return "note " + Hex(tag) + " 笔记";
}

// Mostly small notes; one in four spans many pages, so that a kill often lands inside a
// transaction that touches several of them.
inline std::string ItemDoc(uint64_t tag) {
    uint64_t state = Mix(tag);
    const size_t length = (state & 3) == 0 ? 20000 + state % 60000 : state % 2000;
    std::string doc;
    doc.reserve(length + 32);
    doc = "doc " + Hex(tag) + "\n";
    while (doc.size() < length) {
        state = Mix(state);
        const unsigned pick = state % 40;
        if (pick == 0)
            doc += "文字";
        else if (pick == 1)
            doc += '\n';
        else
            doc += static_cast<char>('a' + pick % 26);
    }
    return doc;
}

// The items of the database that every import copies.
inline constexpr int kImportItems = 3;
inline std::string ImportTitle(int k) {
    return "imported " + std::to_string(k) + " 导入";
}
inline std::string ImportDoc(int k) {
    return ItemDoc(0x1000 + k);
}

} // namespace velkin::crash
