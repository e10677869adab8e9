/*
 * Gives access to fixed-size records by byte offset and reads and writes the NUL-terminated
 * strings that go with them. A record is filled in memory and goes to the stream in one piece;
 * reading replaces all its bytes or none. The string lengths computed here must match what
 * WriteString puts out, because the readers take that many bytes.
 */
#include "sync/protocol/PackedRecord.h"

#include "base/Utf8.h"

#include <algorithm>

namespace velkin::sync {

PackedRecord::PackedRecord(RecordShape shape) : m_shape(shape), m_bytes(shape.Size(), '\0') {}

uint32_t PackedRecord::U32(size_t offset) const {
    return LoadU32(m_bytes.data() + offset);
}
uint16_t PackedRecord::U16(size_t offset) const {
    return LoadU16(m_bytes.data() + offset);
}
uint8_t PackedRecord::U8(size_t offset) const {
    return static_cast<uint8_t>(m_bytes[offset]);
}

std::string PackedRecord::Text(size_t offset, size_t width) const {
    return std::string(UpToNul(std::string_view(m_bytes).substr(offset, width)));
}

void PackedRecord::SetU32(size_t offset, uint32_t v) {
    StoreU32(m_bytes.data() + offset, v);
}
void PackedRecord::SetU16(size_t offset, uint16_t v) {
    StoreU16(m_bytes.data() + offset, v);
}
void PackedRecord::SetU8(size_t offset, uint8_t v) {
    m_bytes[offset] = static_cast<char>(v);
}

void PackedRecord::SetText(size_t offset, size_t width, std::string_view text) {
    // Leaves at least one byte for the NUL, so width must not be 0: ten ASCII letters in a field
    // of 8 keep seven.
    const std::string_view kept = utf8::CutAtCharBoundary(UpToNul(text), width - 1);
    // Clears the whole field first, so a shorter text leaves nothing of a longer one behind.
    std::fill_n(m_bytes.begin() + static_cast<std::ptrdiff_t>(offset), width, '\0');
    std::copy(kept.begin(), kept.end(), m_bytes.begin() + static_cast<std::ptrdiff_t>(offset));
}

size_t WriteRecord(FrameStream& stream, const PackedRecord& record) {
    stream.PutBytes(record.Bytes());
    return record.Bytes().size();
}

size_t ReadRecord(FrameStream& stream, PackedRecord& record) {
    const auto bytes = stream.GetBytes(record.m_bytes.size());
    // Zero doubles as the failure result, which lets callers test the call as a condition.
    if (!bytes)
        return 0;
    record.m_bytes.assign(*bytes);
    return bytes->size();
}

std::string_view UpToNul(std::string_view text) {
    return text.substr(0, text.find('\0'));
}

uint32_t StringLength(std::string_view text) {
    text = UpToNul(text);
    // Counts the NUL, so "abc" gives 4; an empty text gives 0, and WriteString writes nothing for
    // it.
    return text.empty() ? 0 : static_cast<uint32_t>(text.size() + 1);
}

uint8_t ShortStringLength(std::string_view text) {
    // Longer texts are capped at kLongStringLength, which tells ReadShortString that the text may
    // go on.
    return static_cast<uint8_t>(std::min<uint32_t>(StringLength(text), kLongStringLength));
}

void WriteString(FrameStream& stream, std::string_view text) {
    text = UpToNul(text);
    if (text.empty())
        return;
    stream.PutBytes(text);
    stream.PutU8(0);
}

std::optional<std::string> ReadString(FrameStream& stream, uint32_t length) {
    const auto bytes = stream.GetBytes(length);
    if (!bytes)
        return std::nullopt;
    return std::string(UpToNul(*bytes));
}

std::optional<std::string> ReadShortString(FrameStream& stream, uint8_t length) {
    const auto bytes = stream.GetBytes(length);
    if (!bytes)
        return std::nullopt;
    // A length of 255 is ambiguous: 254 characters and their NUL fill it exactly and end here,
    // while 255 characters leave no NUL among these bytes, and the read below then consumes just
    // the NUL.
    if (length < kLongStringLength || bytes->find('\0') != std::string_view::npos)
        return std::string(UpToNul(*bytes));
    // No NUL in the 255 bytes: a long text, which goes on to its NUL.
    const auto rest = stream.GetUntilNul();
    if (!rest)
        return std::nullopt;
    std::string text(*bytes);
    text.append(*rest);
    return text;
}

} // namespace velkin::sync
