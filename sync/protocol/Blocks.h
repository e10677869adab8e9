#pragma once

#include "sync/protocol/FrameStream.h"
#include "sync/protocol/PackedRecord.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace velkin::sync {

enum class BlockType : uint8_t {
    Items = 0,
    Documents = 1,
    Tags = 3,
    DeletedItems = 4,
    DeletedTags = 5,
    Tree = 6,
};

// The six slots of a BlockIndex, in the order the upload writes its blocks: each slot holds
// the frame offset of that block (upload, server update) or its count of identifiers
// (acknowledgement).
inline constexpr std::array<BlockType, 6> kBlockSlots{BlockType::Items,        BlockType::Tree,
                                                      BlockType::Documents,    BlockType::Tags,
                                                      BlockType::DeletedItems, BlockType::DeletedTags};
// The order in which a server update's blocks are applied: deletions before rows.
inline constexpr std::array<size_t, 6> kApplyOrder{4, 5, 0, 1, 2, 3};

// First record of the upload, server update and acknowledgement bodies: BlockIndex (8, 0, 4).
struct BlockIndex {
    static constexpr RecordShape kShape{8, 0, 4};
    std::array<uint32_t, 6> slots{};
    uint32_t serverTime = 0;
    uint8_t flagA = 0;
    uint8_t flagB = 0;
    uint8_t hasData = 0;
};
void WriteBlockIndex(FrameStream& stream, const BlockIndex& index);
bool ReadBlockIndex(FrameStream& stream, BlockIndex& index);

inline constexpr uint16_t kBlockMarker = 0xFACE;

// Starts every block: BlockHeader (2, 1, 2).
struct BlockHeader {
    static constexpr RecordShape kShape{2, 1, 2};
    uint32_t size = 0; // this header included
    uint32_t count = 0;
    uint16_t marker = kBlockMarker;
    uint8_t type = 0;
};
void WriteBlockHeader(FrameStream& stream, const BlockHeader& header);
bool ReadBlockHeader(FrameStream& stream, BlockHeader& header);

// Writes one block: a placeholder header at construction, the records in between, and the
// real header (size and count) at Finish, which returns the block's offset in the stream.
class BlockWriter {
public:
    BlockWriter(FrameStream& stream, BlockType type);
    void Counted() { ++m_count; }
    size_t Finish();

private:
    FrameStream& m_stream;
    BlockType m_type;
    size_t m_start;
    uint32_t m_count = 0;
};

} // namespace velkin::sync
