/*
 * Keeps a binary block and its encoded text side by side, each setter deriving one from the other.
 * Encode picks the shift that needs the fewest escapes, and Decode undoes it or reports text that
 * Encode could not have produced in its escapes. An empty block becomes "x", an offset byte with
 * nothing after it, which decodes to an empty block again.
 */
#include "store/sql/CppSQLite3Binary.h"

#include "store/sql/CppSQLite3Exception.h"

#include <array>
#include <new>

namespace velkin {

std::string CppSQLite3Binary::Encode(std::string_view bytes) {
    if (bytes.empty())
        return "x";
    std::array<size_t, 256> count{};
    for (unsigned char c : bytes)
        ++count[c];
    // The offset that leaves the fewest bytes needing a two-byte escape; the first one wins.
    size_t best = bytes.size() + 1;
    // The offset is itself written into the text, so it may be neither 0 nor the quote.
    unsigned offset = 1;
    for (unsigned e = 1; e < 256; ++e) {
        if (e == '\'')
            continue;
        // Counts the bytes that the shift by e would turn into 0, 1 or the quote; the mask wraps
        // the sum past 255.
        const size_t cost = count[e] + count[(e + 1) & 0xFF] + count[(e + '\'') & 0xFF];
        if (cost < best) {
            best = cost;
            offset = e;
            if (cost == 0)
                break;
        }
    }
    std::string out;
    // Exact length: the offset, one byte for each input byte and one more for each escape.
    out.reserve(bytes.size() + best + 1);
    out.push_back(static_cast<char>(offset));
    for (unsigned char c : bytes) {
        // The subtraction wraps modulo 256. The bytes 00 41 (hex) get offset 1 and become FF 40,
        // so the text is 01 FF 40; Decode adds 1 to each and gets 00 41 back.
        const unsigned char x = static_cast<unsigned char>(c - offset);
        if (x == 0x00 || x == 0x01) {
            out.push_back('\x01');
            out.push_back(static_cast<char>(x + 1));
        } else if (x == '\'') {
            out.push_back('\x01');
            out.push_back('\x03');
        } else {
            out.push_back(static_cast<char>(x));
        }
    }
    return out;
}

std::optional<std::string> CppSQLite3Binary::Decode(std::string_view text) {
    if (text.empty())
        return std::nullopt;
    const unsigned char offset = static_cast<unsigned char>(text[0]);
    std::string out;
    out.reserve(text.size() - 1);
    for (size_t i = 1; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == 0x00)
            return std::nullopt;
        if (c == 0x01) {
            // An escape byte at the very end has no second byte to tell what it stands for.
            if (++i == text.size())
                return std::nullopt;
            switch (static_cast<unsigned char>(text[i])) {
            case 0x01: c = 0x00; break;
            case 0x02: c = 0x01; break;
            case 0x03: c = '\''; break;
            default: return std::nullopt;
            }
        }
        out.push_back(static_cast<char>(static_cast<unsigned char>(c + offset)));
    }
    return out;
}

void CppSQLite3Binary::setBinary(std::string_view bytes) {
    try {
        m_encoded = Encode(bytes);
        m_binary.assign(bytes);
    } catch (const std::bad_alloc&) {
        throw CppSQLite3Exception(CPPSQLITE_ERROR, "Cannot allocate memory");
    }
}

void CppSQLite3Binary::setBinary(const unsigned char* data, size_t length) {
    setBinary(std::string_view(reinterpret_cast<const char*>(data), length));
}

void CppSQLite3Binary::setEncoded(std::string_view text) {
    std::optional<std::string> decoded;
    try {
        decoded = Decode(text);
    } catch (const std::bad_alloc&) {
        throw CppSQLite3Exception(CPPSQLITE_ERROR, "Cannot allocate memory");
    }
    // Thrown before either member is touched, so a rejected text leaves the previous pair in
    // place.
    if (!decoded)
        throw CppSQLite3Exception(CPPSQLITE_ERROR, "Cannot decode binary");
    m_binary = std::move(*decoded);
    m_encoded.assign(text);
}

} // namespace velkin
