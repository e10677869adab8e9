#pragma once

#include "base/Utf8.h"

#include <cstring>
#include <string>
#include <string_view>

namespace velkin {

// A NUL-terminated UTF-8 text in a fixed field of N bytes, as the store's fixed-layout records
// hold identifiers and names. Assigning a longer text keeps the longest prefix of whole
// characters that fits beside the NUL.
template <size_t N> struct FixedText {
    static_assert(N >= 1);
    char bytes[N] = {};

    FixedText() = default;
    FixedText(std::string_view text) { assign(text); }

    void assign(std::string_view text) {
        const std::string_view kept = utf8::CutAtCharBoundary(text.substr(0, text.find('\0')), N - 1);
        std::memset(bytes, 0, N);
        std::memcpy(bytes, kept.data(), kept.size());
    }
    FixedText& operator=(std::string_view text) {
        assign(text);
        return *this;
    }
    std::string_view view() const { return std::string_view(bytes, strnlen(bytes, N)); }
    std::string str() const { return std::string(view()); }
    bool empty() const { return bytes[0] == '\0'; }
    friend bool operator==(const FixedText& a, const FixedText& b) { return a.view() == b.view(); }
};

// Identifiers are 22 characters; records keep 23 bytes for them.
constexpr size_t kUuidLength = 22;
using UuidText = FixedText<23>;

} // namespace velkin
