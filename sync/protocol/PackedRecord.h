#pragma once

#include "sync/protocol/FrameStream.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velkin::sync {

// A record's shape: a run of 32-bit integers, then a run of 16-bit integers, then raw bytes,
// with no padding between the runs.
struct RecordShape {
    uint8_t ints32 = 0;
    uint8_t ints16 = 0;
    uint8_t rawBytes = 0;
    constexpr size_t Size() const { return size_t{ints32} * 4 + size_t{ints16} * 2 + rawBytes; }
};

// Most records end in this byte; a reader refuses a record whose marker differs.
inline constexpr uint8_t kRecordMarker = 0x95;

// One packed record held as its wire bytes; the accessors take wire offsets and convert the
// big-endian integers.
class PackedRecord {
public:
    explicit PackedRecord(RecordShape shape);

    RecordShape Shape() const { return m_shape; }
    const std::string& Bytes() const { return m_bytes; }

    uint32_t U32(size_t offset) const;
    uint16_t U16(size_t offset) const;
    uint8_t U8(size_t offset) const;
    // A NUL-terminated text field of `width` bytes: the text up to the first NUL.
    std::string Text(size_t offset, size_t width) const;

    void SetU32(size_t offset, uint32_t v);
    void SetU16(size_t offset, uint16_t v);
    void SetU8(size_t offset, uint8_t v);
    // Writes `text` NUL-padded into `width` bytes, cut to leave room for the NUL and never
    // inside a UTF-8 character.
    void SetText(size_t offset, size_t width, std::string_view text);

private:
    friend size_t ReadRecord(FrameStream& stream, PackedRecord& record);
    RecordShape m_shape;
    std::string m_bytes;
};

// Writes the record; returns its size.
size_t WriteRecord(FrameStream& stream, const PackedRecord& record);
// Reads a record of the record's shape; returns its size, or 0 (nothing read) when the
// stream holds fewer bytes.
size_t ReadRecord(FrameStream& stream, PackedRecord& record);

// Strings after a record are their UTF-8 bytes and a NUL, and the record carries that length;
// the empty string has length 0 and no bytes at all. A text is taken up to its first NUL.
std::string_view UpToNul(std::string_view text);
uint32_t StringLength(std::string_view text);

// Lengths in an 8-bit field: 255 stands for 255 bytes or more. A text of 254 bytes or fewer
// is described exactly; a longer one (a long title in a script of several bytes per
// character, an enciphered login) is written whole with 255 in its field, and the reader takes
// it up to its NUL. Readers of the 255-byte case see no difference: the 255th byte of a
// 254-byte text is its NUL.
inline constexpr uint8_t kLongStringLength = 255;
uint8_t ShortStringLength(std::string_view text);

// Writes the text and its NUL, or nothing for the empty text.
void WriteString(FrameStream& stream, std::string_view text);

// Reads `length` bytes and takes the text up to the first NUL; nothing when the stream holds
// fewer bytes. A length of 0 gives the empty text.
std::optional<std::string> ReadString(FrameStream& stream, uint32_t length);

// Reads a string whose length came from an 8-bit field, following the rule for 255.
std::optional<std::string> ReadShortString(FrameStream& stream, uint8_t length);

} // namespace velkin::sync
