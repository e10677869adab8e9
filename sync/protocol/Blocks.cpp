/*
 * Converts block indexes and block headers between their structs and fixed-layout records, and
 * writes blocks whose size is known only once their records are out. Each writer sets its fields
 * by byte offset in a zeroed PackedRecord and the matching reader uses the same offsets, so the
 * two must change together. BlockWriter reserves room for a header, lets the caller write and
 * count records, and fills the header in at Finish.
 */
#include "sync/protocol/Blocks.h"

namespace velkin::sync {

void WriteBlockIndex(FrameStream& stream, const BlockIndex& index) {
    PackedRecord r(BlockIndex::kShape);
    for (size_t i = 0; i < index.slots.size(); ++i)
        r.SetU32(i * 4, index.slots[i]);
    // The slots take bytes 0 to 23; bytes 28 to 31 are not set and go out as zeros.
    r.SetU32(24, index.serverTime);
    r.SetU8(32, index.flagA);
    r.SetU8(33, index.flagB);
    r.SetU8(34, index.hasData);
    WriteRecord(stream, r);
}

bool ReadBlockIndex(FrameStream& stream, BlockIndex& index) {
    PackedRecord r(BlockIndex::kShape);
    if (!ReadRecord(stream, r))
        return false;
    for (size_t i = 0; i < index.slots.size(); ++i)
        index.slots[i] = r.U32(i * 4);
    index.serverTime = r.U32(24);
    index.flagA = r.U8(32);
    index.flagB = r.U8(33);
    index.hasData = r.U8(34);
    return true;
}

void WriteBlockHeader(FrameStream& stream, const BlockHeader& header) {
    PackedRecord r(BlockHeader::kShape);
    r.SetU32(0, header.size);
    r.SetU32(4, header.count);
    r.SetU16(8, header.marker);
    r.SetU8(10, header.type);
    WriteRecord(stream, r);
}

bool ReadBlockHeader(FrameStream& stream, BlockHeader& header) {
    PackedRecord r(BlockHeader::kShape);
    if (!ReadRecord(stream, r))
        return false;
    header.size = r.U32(0);
    header.count = r.U32(4);
    header.marker = r.U16(8);
    header.type = r.U8(10);
    return true;
}

BlockWriter::BlockWriter(FrameStream& stream, BlockType type)
    : m_stream(stream), m_type(type), m_start(stream.WritePos()) {
    m_stream.PutZeros(BlockHeader::kShape.Size());
}

size_t BlockWriter::Finish() {
    // The write position must still stand just after the last record here, since it gives the
    // size; it is restored afterwards so that the next block follows this one.
    const size_t end = m_stream.WritePos();
    m_stream.SeekWrite(m_start);
    WriteBlockHeader(m_stream,
                     {static_cast<uint32_t>(end - m_start), m_count, kBlockMarker, static_cast<uint8_t>(m_type)});
    m_stream.SeekWrite(end);
    return m_start;
}

} // namespace velkin::sync
