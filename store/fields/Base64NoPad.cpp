/*
 * Turns bytes into text and back through one alphabet: the encoder indexes it directly, and the
 * decoder uses a reverse table built from it at compile time, so the two cannot drift apart.
 */
#include "store/fields/Base64NoPad.h"

#include <array>
#include <cstdint>

namespace velkin {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
constexpr size_t kLineLength = 72;

constexpr std::array<int8_t, 256> MakeReverse() {
    std::array<int8_t, 256> r{};
    // Zero is the value of 'A', so characters outside the alphabet need a mark of their own.
    for (auto& v : r)
        v = -1;
    for (int i = 0; i < 64; ++i)
        r[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int8_t>(i);
    return r;
}
constexpr auto kReverse = MakeReverse();

} // namespace

// Both directions write into a string sized up front: appending a character at a time cost
// more than the arithmetic, and notes run to kilobytes.
std::string Base64NoPadEncode(std::string_view bytes) {
    const size_t groups = bytes.size() / 3;
    const size_t rest = bytes.size() % 3;
    constexpr size_t kGroupsPerLine = kLineLength / 4;
    // Must match the loop's output exactly, as nothing trims it later: 55 bytes give 18 groups, so
    // 72 + 2 + 2 = 76 characters.
    std::string out(groups * 4 + (rest ? rest + 1 : 0) + groups / kGroupsPerLine * 2, '\0');
    char* o = out.data();
    const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
    for (size_t g = 1; g <= groups; ++g, in += 3) {
        const uint32_t v = (in[0] << 16) | (in[1] << 8) | in[2];
        *o++ = kAlphabet[(v >> 18) & 63];
        *o++ = kAlphabet[(v >> 12) & 63];
        *o++ = kAlphabet[(v >> 6) & 63];
        *o++ = kAlphabet[v & 63];
        // Counts full groups only, so 54 bytes end in a line break with nothing after it.
        if (g % kGroupsPerLine == 0) {
            *o++ = '\r';
            *o++ = '\n';
        }
    }
    if (rest > 0) {
        // Missing bytes count as zero bits: a lone 0xFF becomes "_w".
        const uint32_t v = (in[0] << 16) | (rest == 2 ? in[1] << 8 : 0);
        *o++ = kAlphabet[(v >> 18) & 63];
        *o++ = kAlphabet[(v >> 12) & 63];
        if (rest == 2)
            *o++ = kAlphabet[(v >> 6) & 63];
    }
    return out;
}

std::optional<std::string> Base64NoPadDecode(std::string_view text) {
    // An upper bound: the 2 covers a short final group, and skipped blanks only leave slack.
    std::string out(text.size() / 4 * 3 + 2, '\0');
    char* o = out.data();
    uint32_t group = 0;
    int have = 0;
    for (unsigned char c : text) {
        if (c == '\r' || c == '\n' || c == ' ' || c == '\t')
            continue;
        const int v = kReverse[c];
        if (v < 0)
            return std::nullopt;
        group = (group << 6) | static_cast<uint32_t>(v);
        if (++have == 4) {
            *o++ = static_cast<char>(group >> 16);
            *o++ = static_cast<char>(group >> 8);
            *o++ = static_cast<char>(group);
            group = 0;
            have = 0;
        }
    }
    // One character holds 6 bits, less than a byte.
    if (have == 1)
        return std::nullopt;
    // Two characters carry 12 bits and three carry 18; the lowest 4 or 2 are dropped unchecked, so
    // "_w" and "_x" both give 0xFF.
    if (have == 2) {
        *o++ = static_cast<char>(group >> 4);
    } else if (have == 3) {
        *o++ = static_cast<char>(group >> 10);
        *o++ = static_cast<char>(group >> 2);
    }
    out.resize(static_cast<size_t>(o - out.data()));
    return out;
}

} // namespace velkin
