#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velkin::sync {

// The growable byte stream a frame is built in and read from. Writing happens at the write
// position, overwriting or extending the bytes; numbers are written big-endian. Reading
// happens at the read position and never goes past the read limit (the end of a frame's body
// once a frame was received), so a record that claims more bytes than the body holds fails
// instead of reading the trailer or beyond.
class FrameStream {
public:
    FrameStream() = default;
    explicit FrameStream(std::string bytes);

    void Clear();
    size_t Size() const { return m_bytes.size(); }
    const std::string& Bytes() const { return m_bytes; }

    size_t WritePos() const { return m_write; }
    // Positions past the end are moved to the end.
    void SeekWrite(size_t pos);
    void SeekWriteEnd() { m_write = m_bytes.size(); }
    void PutU8(uint8_t v);
    void PutU16(uint16_t v);
    void PutU32(uint32_t v);
    void PutBytes(std::string_view bytes);
    void PutZeros(size_t count);

    size_t ReadPos() const { return m_read; }
    size_t ReadLimit() const { return m_limit == kNoLimit ? m_bytes.size() : m_limit; }
    size_t Remaining() const;
    // False (and the position stays) when `pos` lies beyond the read limit.
    bool SeekRead(size_t pos);
    // Reads stop at `limit` (clamped to the size); ClearReadLimit lets them run to the end.
    void SetReadLimit(size_t limit);
    void ClearReadLimit() { m_limit = kNoLimit; }

    // Each read fails, moving nothing, when fewer bytes remain than it needs.
    std::optional<uint8_t> GetU8();
    std::optional<uint16_t> GetU16();
    std::optional<uint32_t> GetU32();
    std::optional<std::string_view> GetBytes(size_t count);
    // The bytes from the read position up to (not including) the next NUL, and the NUL
    // consumed; nothing when no NUL comes before the read limit.
    std::optional<std::string_view> GetUntilNul();

    // For the frame reader: room for more received bytes at the end.
    void Append(const char* data, size_t size);

private:
    static constexpr size_t kNoLimit = static_cast<size_t>(-1);

    std::string m_bytes;
    size_t m_write = 0;
    size_t m_read = 0;
    size_t m_limit = kNoLimit;
};

// Big-endian numbers in a byte buffer (`at` must leave room for the value).
uint16_t LoadU16(const char* at);
uint32_t LoadU32(const char* at);
void StoreU16(char* at, uint16_t v);
void StoreU32(char* at, uint32_t v);

} // namespace velkin::sync
