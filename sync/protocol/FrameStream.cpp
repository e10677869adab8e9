/*
 * Holds a frame's bytes in one string with separate write and read positions, and converts numbers
 * to and from big-endian order. All the Put methods go through PutBytes, which overwrites before
 * it extends, so a placeholder can be filled in later. The fixed-size reads go through GetBytes,
 * which checks the read limit before it moves the position.
 */
#include "sync/protocol/FrameStream.h"

#include <algorithm>
#include <cstring>

namespace velkin::sync {

uint16_t LoadU16(const char* at) {
    // Read as unsigned, a byte such as 0xFE counts as 254; a signed char would be negative and
    // spoil the combined value.
    const auto* b = reinterpret_cast<const unsigned char*>(at);
    return static_cast<uint16_t>(b[0] << 8 | b[1]);
}

uint32_t LoadU32(const char* at) {
    const auto* b = reinterpret_cast<const unsigned char*>(at);
    return uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | uint32_t{b[3]};
}

void StoreU16(char* at, uint16_t v) {
    at[0] = static_cast<char>(v >> 8);
    at[1] = static_cast<char>(v);
}

void StoreU32(char* at, uint32_t v) {
    at[0] = static_cast<char>(v >> 24);
    at[1] = static_cast<char>(v >> 16);
    at[2] = static_cast<char>(v >> 8);
    at[3] = static_cast<char>(v);
}

FrameStream::FrameStream(std::string bytes) : m_bytes(std::move(bytes)), m_write(m_bytes.size()) {}

void FrameStream::Clear() {
    m_bytes.clear();
    m_write = 0;
    m_read = 0;
    m_limit = kNoLimit;
}

void FrameStream::SeekWrite(size_t pos) {
    // Keeps m_write within the size, which PutBytes relies on when it subtracts the two.
    m_write = std::min(pos, m_bytes.size());
}

void FrameStream::PutBytes(std::string_view bytes) {
    // With 10 bytes held and the write position at 8, putting 4 bytes replaces the last 2 and adds
    // 2: size and position both become 12.
    const size_t overlap = std::min(bytes.size(), m_bytes.size() - m_write);
    m_bytes.replace(m_write, overlap, bytes);
    m_write += bytes.size();
}

void FrameStream::PutZeros(size_t count) {
    PutBytes(std::string(count, '\0'));
}

void FrameStream::PutU8(uint8_t v) {
    const char c = static_cast<char>(v);
    PutBytes(std::string_view(&c, 1));
}

void FrameStream::PutU16(uint16_t v) {
    char b[2];
    StoreU16(b, v);
    PutBytes(std::string_view(b, 2));
}

void FrameStream::PutU32(uint32_t v) {
    char b[4];
    StoreU32(b, v);
    PutBytes(std::string_view(b, 4));
}

size_t FrameStream::Remaining() const {
    const size_t limit = ReadLimit();
    // A limit set after reading began can lie before the read position; the comparison keeps the
    // unsigned difference from wrapping.
    return m_read < limit ? limit - m_read : 0;
}

bool FrameStream::SeekRead(size_t pos) {
    if (pos > ReadLimit())
        return false;
    m_read = pos;
    return true;
}

void FrameStream::SetReadLimit(size_t limit) {
    // The limit is a fixed position, so bytes appended later stay out of reach until it is set
    // again or cleared.
    m_limit = std::min(limit, m_bytes.size());
}

std::optional<std::string_view> FrameStream::GetBytes(size_t count) {
    if (Remaining() < count)
        return std::nullopt;
    // The view points into m_bytes, so callers must copy it before the stream is changed.
    const std::string_view out(m_bytes.data() + m_read, count);
    m_read += count;
    return out;
}

std::optional<uint8_t> FrameStream::GetU8() {
    const auto b = GetBytes(1);
    if (!b)
        return std::nullopt;
    return static_cast<uint8_t>((*b)[0]);
}

std::optional<uint16_t> FrameStream::GetU16() {
    const auto b = GetBytes(2);
    if (!b)
        return std::nullopt;
    return LoadU16(b->data());
}

std::optional<uint32_t> FrameStream::GetU32() {
    const auto b = GetBytes(4);
    if (!b)
        return std::nullopt;
    return LoadU32(b->data());
}

std::optional<std::string_view> FrameStream::GetUntilNul() {
    const size_t limit = ReadLimit();
    if (m_read >= limit)
        return std::nullopt;
    const void* nul = std::memchr(m_bytes.data() + m_read, '\0', limit - m_read);
    if (!nul)
        return std::nullopt;
    const size_t end = static_cast<size_t>(static_cast<const char*>(nul) - m_bytes.data());
    const std::string_view out(m_bytes.data() + m_read, end - m_read);
    // Steps over the NUL, so two NULs in a row give an empty text and not a failure.
    m_read = end + 1;
    return out;
}

void FrameStream::Append(const char* data, size_t size) {
    m_bytes.append(data, size);
    m_write = m_bytes.size();
}

} // namespace velkin::sync
