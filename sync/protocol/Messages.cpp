/*
 * Builds and reads the bodies of the sync messages on top of the block, record and frame
 * functions. A batch is written as an index followed by six blocks, and the index is filled in
 * last because it needs their offsets; an acknowledgement is an index of counts followed by bare
 * identifiers. ReadUpload gives up on the first structural error, while ReadServerUpdate keeps
 * what it could read of each block. The readers start at the stream's read position and rely on
 * its read limit to mark the end of the body.
 */
#include "sync/protocol/Messages.h"

#include "sync/protocol/SyncFrame.h"

#include <array>

namespace velkin::sync {
namespace {

// Six empty block headers: an upload whose blocks take no more holds no records.
constexpr size_t kEmptyBlocksBytes = 6 * BlockHeader::kShape.Size();

// Writes the records between a BlockWriter's construction and its Finish, counting each one, and
// hands back the block's offset for the index slot. An empty list still yields a header and a
// valid offset.
template <class Record, class Write>
void WriteBlock(FrameStream& stream, BlockType type, const std::vector<Record>& records, Write write,
                uint32_t& offset) {
    BlockWriter block(stream, type);
    for (const Record& r : records) {
        write(stream, r);
        block.Counted();
    }
    offset = static_cast<uint32_t>(block.Finish());
}

// The fewest bytes a record of the type can take, namely its fixed part without any strings that
// follow. ReadUpload divides by it to bound a block's record count, so it must not be zero.
size_t MinRecordSize(BlockType type) {
    switch (type) {
    case BlockType::Items:
        return ItemRecord::kShape.Size();
    case BlockType::Documents:
        return DocRecord::kShape.Size();
    case BlockType::Tags:
        return TagRecord::kShape.Size();
    case BlockType::Tree:
        return TreeRecord::kShape.Size();
    case BlockType::DeletedItems:
    case BlockType::DeletedTags:
        return kUuidField;
    }
    return kUuidField;
}

// Reads one record of the block's type into `into`; the status and, for a refused record, its
// identifier.
RecordStatus ReadOne(FrameStream& stream, BlockType type, SyncBatch& into, std::string& uuid) {
    RecordStatus status = RecordStatus::Malformed;
    switch (type) {
    case BlockType::Items: {
        ItemRecord r;
        status = ReadItemRecord(stream, r);
        // Copied before the record is moved into the batch, and also when the status is not Ok, so
        // that the caller can report a refused row.
        uuid = r.szUuid;
        if (status == RecordStatus::Ok)
            into.items.push_back(std::move(r));
        break;
    }
    case BlockType::Documents: {
        DocRecord r;
        status = ReadDocRecord(stream, r);
        uuid = r.szUuid;
        if (status == RecordStatus::Ok)
            into.docs.push_back(std::move(r));
        break;
    }
    case BlockType::Tags: {
        TagRecord r;
        status = ReadTagRecord(stream, r);
        uuid = r.szUuid;
        if (status == RecordStatus::Ok)
            into.tags.push_back(std::move(r));
        break;
    }
    case BlockType::Tree: {
        TreeRecord r;
        status = ReadTreeRecord(stream, r);
        uuid = r.szUuid;
        if (status == RecordStatus::Ok)
            into.tree.push_back(std::move(r));
        break;
    }
    case BlockType::DeletedItems:
    case BlockType::DeletedTags: {
        status = ReadIdentifier(stream, uuid);
        if (status == RecordStatus::Ok)
            (type == BlockType::DeletedItems ? into.deletedItems : into.deletedTags).push_back(uuid);
        break;
    }
    }
    return status;
}

// Checks a raw header byte before it is cast to BlockType. The values have a gap: 2 is no block
// type and is turned down, as is anything above 6.
bool IsKnownBlockType(uint8_t type) {
    for (BlockType t : kBlockSlots)
        if (static_cast<uint8_t>(t) == type)
            return true;
    return false;
}

bool IsOptionalUuid(std::string_view text) {
    return text.empty() || IsUuid(text);
}

// Every identifier an upload carries must be the store's; a tree row's parent and previous
// sibling may be empty.
bool UploadIdentifiersValid(const SyncBatch& b) {
    for (const auto& r : b.items)
        if (!IsUuid(r.szUuid))
            return false;
    for (const auto& r : b.docs)
        if (!IsUuid(r.szUuid))
            return false;
    for (const auto& r : b.tags)
        if (!IsUuid(r.szUuid))
            return false;
    for (const auto& r : b.tree)
        if (!IsUuid(r.szUuid) || !IsOptionalUuid(r.szParentUuid) || !IsOptionalUuid(r.szPreviousUuid))
            return false;
    for (const auto* ids : {&b.deletedItems, &b.deletedTags})
        for (const auto& id : *ids)
            if (!IsUuid(id))
                return false;
    return true;
}

// The lists in the slot order of kBlockSlots. ReadAcknowledgement spells out the same order for
// its own lists, and the two must agree or identifiers land in the wrong collection.
std::array<const std::vector<std::string>*, 6> AckLists(const Acknowledgement& a) {
    return {&a.items, &a.tree, &a.docs, &a.tags, &a.deletedItems, &a.deletedTags};
}

} // namespace

size_t SyncBatch::Rows() const {
    return items.size() + tree.size() + docs.size() + tags.size() + deletedItems.size() + deletedTags.size();
}

size_t Acknowledgement::Count() const {
    size_t n = 0;
    for (const auto* list : AckLists(*this))
        n += list->size();
    return n;
}

void BuildLoginFrame(FrameStream& stream, const LoginRecord& login) {
    BeginFrame(stream);
    WriteLoginRecord(stream, login);
    FinishFrame(stream, kMessageLogin);
}

void BuildLoginReplyFrame(FrameStream& stream, const LoginReply& reply) {
    BeginFrame(stream);
    WriteLoginReply(stream, reply);
    FinishFrame(stream, kMessageLoginReply);
}

void BuildBatchFrame(FrameStream& stream, const SyncBatch& batch, uint8_t messageType, uint32_t serverTime,
                     uint8_t flagA, uint8_t flagB) {
    BeginFrame(stream);
    BlockIndex index;
    // Holds the place of the index with zeros, since the offsets are not known until the blocks
    // are written.
    WriteBlockIndex(stream, index);
    WriteBlock(stream, BlockType::Items, batch.items, WriteItemRecord, index.slots[0]);
    WriteBlock(stream, BlockType::Tree, batch.tree, WriteTreeRecord, index.slots[1]);
    WriteBlock(stream, BlockType::Documents, batch.docs, WriteDocRecord, index.slots[2]);
    WriteBlock(stream, BlockType::Tags, batch.tags, WriteTagRecord, index.slots[3]);
    WriteBlock(stream, BlockType::DeletedItems, batch.deletedItems, WriteIdentifier, index.slots[4]);
    WriteBlock(stream, BlockType::DeletedTags, batch.deletedTags, WriteIdentifier, index.slots[5]);
    index.serverTime = serverTime;
    index.flagA = flagA;
    index.flagB = flagB;
    // Measured before FinishFrame, while the stream ends with the last block. The bytes from the
    // first block on exceed six bare headers only when some block holds a record.
    index.hasData = stream.Size() - index.slots[0] > kEmptyBlocksBytes ? 1 : 0;
    FinishFrame(stream, messageType);
    // The index is the first record after the frame header and has a fixed size, so this second
    // write covers the placeholder exactly and leaves the blocks alone.
    stream.SeekWrite(kFrameHeaderSize);
    WriteBlockIndex(stream, index);
    stream.SeekWriteEnd();
}

std::optional<UploadRead> ReadUpload(FrameStream& stream) {
    BlockIndex index;
    if (!ReadBlockIndex(stream, index))
        return std::nullopt;
    const size_t bodyStart = stream.ReadPos();
    const size_t bodyEnd = stream.ReadLimit();
    UploadRead out;
    for (size_t slot = 0; slot < kBlockSlots.size(); ++slot) {
        const BlockType type = kBlockSlots[slot];
        const size_t offset = index.slots[slot];
        BlockHeader header;
        // An offset before bodyStart would point back into the index or the frame header. SeekRead
        // turns down one beyond the body, which also keeps bodyEnd - offset below from wrapping.
        if (offset < bodyStart || !stream.SeekRead(offset) || !ReadBlockHeader(stream, header))
            return std::nullopt;
        // The order matters: the size is known to cover the header before the header is subtracted
        // from it. The count is then held to what the block has room for: a deleted-items block
        // with space for two identifiers that claims three gives 3 > 2 and refuses the upload
        // before any record is read.
        if (header.marker != kBlockMarker || header.type != static_cast<uint8_t>(type) ||
            header.size < BlockHeader::kShape.Size() || header.size > bodyEnd - offset ||
            header.count > (header.size - BlockHeader::kShape.Size()) / MinRecordSize(type))
            return std::nullopt;
        for (uint32_t i = 0; i < header.count; ++i) {
            std::string uuid;
            switch (ReadOne(stream, type, out.batch, uuid)) {
            case RecordStatus::Ok:
                break;
            // A refused row does not end the block; reading goes on with the next record. The end
            // check below therefore needs the record reader to have consumed the whole refused
            // row.
            case RecordStatus::Refused:
                (type == BlockType::Items ? out.refusedItems : out.refusedDocs).push_back(uuid);
                break;
            case RecordStatus::Malformed:
                return std::nullopt;
            }
        }
        // Catches both records that run past the declared size and unused bytes left after the
        // last one.
        if (stream.ReadPos() != offset + header.size)
            return std::nullopt;
    }
    if (!UploadIdentifiersValid(out.batch))
        return std::nullopt;
    // Refused rows are not in the batch, so UploadIdentifiersValid has not seen their identifiers.
    for (const auto* ids : {&out.refusedItems, &out.refusedDocs})
        for (const auto& id : *ids)
            if (!IsUuid(id))
                return std::nullopt;
    return out;
}

std::optional<ServerUpdateRead> ReadServerUpdate(FrameStream& stream) {
    ServerUpdateRead out;
    if (!ReadBlockIndex(stream, out.index))
        return std::nullopt;
    // Without has-data the slots are not looked at, and the caller gets the index, server time
    // included, with no blocks.
    if (!out.index.hasData)
        return out;
    for (size_t slot : kApplyOrder) {
        BlockRead block;
        BlockHeader header;
        // A block that fails this test is still added below, unmarked and empty, so an update with
        // data gives one entry for each slot in kApplyOrder.
        if (stream.SeekRead(out.index.slots[slot]) && ReadBlockHeader(stream, header) &&
            header.marker == kBlockMarker && IsKnownBlockType(header.type)) {
            block.marked = true;
            // The header's type, not the slot, decides how the records are read and which
            // collection they fill.
            block.type = static_cast<BlockType>(header.type);
            // The count is only an upper limit here, as the first record that is not Ok stops the
            // loop. If the third of five fails, the first two are kept and block.end tells why.
            for (uint32_t i = 0; i < header.count; ++i) {
                std::string uuid;
                block.end = ReadOne(stream, block.type, block.records, uuid);
                if (block.end != RecordStatus::Ok)
                    break;
            }
            // Does nothing for blocks of other types, whose items collection stays empty.
            for (ItemRecord& item : block.records.items)
                CutReceivedItem(item);
        }
        out.blocks.push_back(std::move(block));
    }
    return out;
}

void BuildAcknowledgementFrame(FrameStream& stream, const Acknowledgement& ack) {
    BeginFrame(stream);
    BlockIndex index;
    const auto lists = AckLists(ack);
    // In this message the slots carry counts, not offsets; the identifiers follow in the same
    // order without block headers, so the counts alone tell where one list ends and the next
    // begins.
    for (size_t i = 0; i < lists.size(); ++i)
        index.slots[i] = static_cast<uint32_t>(lists[i]->size());
    index.serverTime = ack.serverTime;
    index.hasData = ack.Count() > 0 ? 1 : 0;
    WriteBlockIndex(stream, index);
    for (const auto* list : lists)
        for (const std::string& id : *list)
            WriteIdentifier(stream, id);
    FinishFrame(stream, kMessageAcknowledgement);
}

std::optional<Acknowledgement> ReadAcknowledgement(FrameStream& stream) {
    BlockIndex index;
    if (!ReadBlockIndex(stream, index))
        return std::nullopt;
    Acknowledgement ack;
    ack.serverTime = index.serverTime;
    // An acknowledgement of nothing still carries its server time.
    if (!index.hasData)
        return ack;
    std::array<std::vector<std::string>*, 6> lists{&ack.items, &ack.tree,         &ack.docs,
                                                   &ack.tags,  &ack.deletedItems, &ack.deletedTags};
    for (size_t i = 0; i < lists.size(); ++i) {
        const uint32_t count = index.slots[i];
        // Checked before resize, so a false count cannot cause a huge allocation. With bytes for
        // four identifiers left, a count of five fails; Remaining shrinks as each list is read, so
        // later lists are held to what is left.
        if (count > stream.Remaining() / kUuidField)
            return std::nullopt;
        lists[i]->resize(count);
        for (std::string& id : *lists[i])
            if (ReadIdentifier(stream, id) != RecordStatus::Ok)
                return std::nullopt;
    }
    return ack;
}

} // namespace velkin::sync
