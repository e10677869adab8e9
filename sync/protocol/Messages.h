#pragma once

#include "sync/protocol/Blocks.h"
#include "sync/protocol/FrameStream.h"
#include "sync/protocol/Records.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velkin::sync {

// The six collections a run exchanges: rows in their stored forms and the identifiers of
// deleted items and tags.
struct SyncBatch {
    std::vector<ItemRecord> items;
    std::vector<TreeRecord> tree;
    std::vector<DocRecord> docs;
    std::vector<TagRecord> tags;
    std::vector<std::string> deletedItems;
    std::vector<std::string> deletedTags;
    size_t Rows() const;
};

// The login frame (type 1) and the login reply frame.
void BuildLoginFrame(FrameStream& stream, const LoginRecord& login);
void BuildLoginReplyFrame(FrameStream& stream, const LoginReply& reply);

// An upload (type 4) or a server update (type 3): the BlockIndex, then the six blocks in the
// order items, tree, documents, tags, deleted items, deleted tags, every one written, empty
// ones as a bare header. The index gives each block's offset, the server time (0 in an
// upload) and the has-data byte.
void BuildBatchFrame(FrameStream& stream, const SyncBatch& batch, uint8_t messageType, uint32_t serverTime = 0,
                     uint8_t flagA = 0, uint8_t flagB = 0);

// The server's reading of an upload, strict: every slot of the index must point inside the
// body at a block of that slot's type, marked 0xFACE, whose records fill it exactly, and every
// identifier must be one of the store's. Anything else refuses the whole upload. Rows that
// are whole but break a limit (an address over 350 bytes, a document over 87040) are set
// aside, neither taken nor acknowledged.
struct UploadRead {
    SyncBatch batch;
    std::vector<std::string> refusedItems;
    std::vector<std::string> refusedDocs;
};
std::optional<UploadRead> ReadUpload(FrameStream& stream);

// The client's reading of a server update: each block is found by its offset and read by the
// type in its header; a header without 0xFACE counts as no records, and a record the reader
// refuses ends its block, the records before it kept. Items are cut as the client keeps them.
struct BlockRead {
    BlockType type = BlockType::Items;
    bool marked = false;                 // the header was read and carried 0xFACE
    RecordStatus end = RecordStatus::Ok; // Refused or Malformed when a record ended the block early
    SyncBatch records;                   // the collection of the block's type holds its records
};
struct ServerUpdateRead {
    BlockIndex index;
    std::vector<BlockRead> blocks; // in the order they are applied (kApplyOrder); none without has-data
};
// Nothing only when the body does not hold a BlockIndex.
std::optional<ServerUpdateRead> ReadServerUpdate(FrameStream& stream);

// The acknowledgement (type 5): per collection the identifiers the server accepted.
struct Acknowledgement {
    std::vector<std::string> items;
    std::vector<std::string> tree;
    std::vector<std::string> docs;
    std::vector<std::string> tags;
    std::vector<std::string> deletedItems;
    std::vector<std::string> deletedTags;
    uint32_t serverTime = 0;
    size_t Count() const;
};
void BuildAcknowledgementFrame(FrameStream& stream, const Acknowledgement& ack);
// Nothing when the index or the identifiers it counts are not in the body.
std::optional<Acknowledgement> ReadAcknowledgement(FrameStream& stream);

} // namespace velkin::sync
