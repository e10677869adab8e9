/*
 * Turns code points into UTF-8 bytes and back, and measures or cuts text without splitting a
 * character. Decode is the strict reader, and IsValid runs it from sequence to sequence until the
 * text ends or one fails. Counting and cutting look only at lead and continuation bytes, so they
 * get through malformed text too. The cutting functions return views into the caller's text, which
 * has to outlive them.
 */
#include "base/Utf8.h"

namespace velkin::utf8 {

size_t Decode(std::string_view s, char32_t& cp, bool allowSurrogates) {
    if (s.empty())
        return 0;
    const auto b0 = static_cast<unsigned char>(s[0]);
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    }
    size_t len;
    char32_t value;
    char32_t min;
    // The lead byte fixes the length, its own share of the bits and the smallest value that needs
    // that length. E2 82 AC starts with value 2, and the two continuation bytes make it 0x20AC.
    if ((b0 & 0xE0) == 0xC0) {
        len = 2, value = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3, value = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4, value = b0 & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    if (s.size() < len)
        return 0;
    for (size_t i = 1; i < len; ++i) {
        const auto b = static_cast<unsigned char>(s[i]);
        if ((b & 0xC0) != 0x80)
            return 0;
        value = (value << 6) | (b & 0x3F);
    }
    // The bytes C0 80 come to 0, below the two-byte minimum 0x80, and are refused here as
    // overlong.
    if (value < min || value > 0x10FFFF)
        return 0;
    if (value >= 0xD800 && value <= 0xDFFF && !allowSurrogates)
        return 0;
    cp = value;
    return len;
}

void Append(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

namespace {

bool IsContinuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// The bytes of the character starting at `at`: its lead byte's sequence when the continuation
// bytes are all there, else the one byte.
size_t CharLength(std::string_view s, size_t at) {
    const auto lead = static_cast<unsigned char>(s[at]);
    // Below 0xC0 lie ASCII and stray continuation bytes, both one byte long. The result is at
    // least 1, so the loops that step by it come to an end.
    const size_t len = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    if (at + len > s.size())
        return 1;
    for (size_t k = 1; k < len; ++k)
        if (!IsContinuation(s[at + k]))
            return 1;
    return len;
}

} // namespace

bool IsValid(std::string_view s) {
    char32_t cp;
    for (size_t i = 0; i < s.size();) {
        const size_t len = Decode(s.substr(i), cp);
        if (len == 0)
            return false;
        i += len;
    }
    return true;
}

std::string_view CutAtCharBoundary(std::string_view s, size_t maxBytes) {
    if (s.size() <= maxBytes)
        return s;
    // s[end] is the first byte left out, and it exists because the text is longer than maxBytes.
    // With 61 E2 82 AC cut at 3, end goes back from AC over 82 to E2, and only 61 is kept.
    size_t end = maxBytes;
    // Step back over continuation bytes to the start of the character the cut falls in.
    while (end > 0 && IsContinuation(s[end]))
        --end;
    return s.substr(0, end);
}

size_t CountChars(std::string_view s) {
    size_t chars = 0;
    for (size_t i = 0; i < s.size(); i += CharLength(s, i))
        ++chars;
    return chars;
}

std::string_view FirstChars(std::string_view s, size_t maxChars) {
    size_t i = 0;
    for (size_t chars = 0; i < s.size() && chars < maxChars; ++chars)
        i += CharLength(s, i);
    return s.substr(0, i);
}

} // namespace velkin::utf8
