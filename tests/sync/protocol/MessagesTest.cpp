/*
 * Checks the messages of the sync protocol by building each into a frame, passing it through a
 * MemoryChannel and reading it back. Received does the middle step, so a reader gets the stream as
 * ReceiveFrame leaves it, not the builder's own. The two batch readers are held to different
 * rules: ReadUpload rejects a message of broken structure as a whole, while ReadServerUpdate
 * returns its blocks with the state of each. Tests that damage a message patch fixed offsets, so
 * they depend on the 16-byte frame header, the slots right after it and the 12-byte block header.
 */
#include "sync/protocol/Messages.h"

#include "sync/protocol/SyncFrame.h"
#include "tests/support/sync/SampleRecords.h"
#include "tests/sync/protocol/MemoryChannel.h"

#include <gtest/gtest.h>

#include <functional>

namespace velkin::sync {
namespace {

using namespace testing;

// Sends a built frame through a channel and receives it, as the peer would.
FrameStream Received(const FrameStream& built) {
    MemoryChannel channel(built.Bytes());
    FrameStream s;
    uint8_t type = 0;
    size_t count = 0;
    // EXPECT is needed here: GoogleTest's ASSERT macros return without a value, which a function
    // with a result does not allow. After a failure the caller goes on with whatever s holds.
    EXPECT_TRUE(ReceiveFrame(channel, s, type, count));
    return s;
}

// Compares list by list, so that a failure names the list that differs. The order of the rows
// counts too.
void ExpectSameBatch(const SyncBatch& a, const SyncBatch& b) {
    EXPECT_EQ(a.items, b.items);
    EXPECT_EQ(a.tree, b.tree);
    EXPECT_EQ(a.docs, b.docs);
    EXPECT_EQ(a.tags, b.tags);
    EXPECT_EQ(a.deletedItems, b.deletedItems);
    EXPECT_EQ(a.deletedTags, b.deletedTags);
}

TEST(Messages, EmptyUploadCarriesTheIndexAndSixBareBlocks) {
    FrameStream s;
    BuildBatchFrame(s, SyncBatch{}, kMessageUpload);
    // Frame header 16, index 36, six block headers of 12 with no records behind them, trailer 4:
    // 128 bytes.
    ASSERT_EQ(s.Size(), 16 + 36 + 6 * 12 + 4u);
    FrameStream in = Received(s);
    BlockIndex index;
    ASSERT_TRUE(ReadBlockIndex(in, index));
    EXPECT_EQ(index.hasData, 0);
    const uint8_t types[] = {0, 6, 1, 3, 4, 5};
    for (size_t i = 0; i < 6; ++i) {
        // Slots hold positions from the start of the frame, header included. The first block
        // follows header and index at 16 + 36 = 52, the sixth starts at 112.
        EXPECT_EQ(index.slots[i], 52 + 12 * i);
        BlockHeader header;
        ASSERT_TRUE(in.SeekRead(index.slots[i]));
        ASSERT_TRUE(ReadBlockHeader(in, header));
        EXPECT_EQ(header.size, 12u);
        EXPECT_EQ(header.count, 0u);
        EXPECT_EQ(header.marker, 0xFACE);
        EXPECT_EQ(header.type, types[i]);
    }
    // The loop has moved the read position of in, so ReadUpload gets a newly received stream.
    FrameStream again = Received(s);
    const auto upload = ReadUpload(again);
    ASSERT_TRUE(upload);
    EXPECT_EQ(upload->batch.Rows(), 0u);
}

TEST(Messages, BatchesRoundTripBothWays) {
    SyncBatch batch = SampleBatch(5);
    // 600 bytes do not fit an 8-bit length, so this title also tests the long form of a string
    // inside a block.
    batch.items[2].szTitle = std::string(600, 'w');
    FrameStream s;
    BuildBatchFrame(s, batch, kMessageUpload);
    FrameStream in = Received(s);
    const auto upload = ReadUpload(in);
    ASSERT_TRUE(upload);
    ExpectSameBatch(upload->batch, batch);
    EXPECT_TRUE(upload->refusedItems.empty());

    // s still holds the upload, and the build has to replace it: Received takes one frame, so an
    // appended update would never be read.
    BuildBatchFrame(s, batch, kMessageServerUpdate, 1700000999, 1, 0);
    FrameStream u = Received(s);
    const auto update = ReadServerUpdate(u);
    ASSERT_TRUE(update);
    EXPECT_EQ(update->index.serverTime, 1700000999u);
    EXPECT_EQ(update->index.hasData, 1);
    EXPECT_EQ(update->index.flagA, 1);
    ASSERT_EQ(update->blocks.size(), 6u);
    SyncBatch merged;
    const BlockType applied[] = {BlockType::DeletedItems, BlockType::DeletedTags, BlockType::Items,
                                 BlockType::Tree,         BlockType::Documents,   BlockType::Tags};
    for (size_t i = 0; i < 6; ++i) {
        const BlockRead& b = update->blocks[i];
        EXPECT_TRUE(b.marked);
        EXPECT_EQ(b.type, applied[i]) << "deletions first, then items, tree, documents, tags";
        EXPECT_EQ(b.end, RecordStatus::Ok);
        // All six lists of each block are merged, not just the one its type names. A block that
        // returned extra rows in another list would make the final comparison fail.
        auto append = [](auto& to, const auto& from) { to.insert(to.end(), from.begin(), from.end()); };
        append(merged.items, b.records.items);
        append(merged.tree, b.records.tree);
        append(merged.docs, b.records.docs);
        append(merged.tags, b.records.tags);
        append(merged.deletedItems, b.records.deletedItems);
        append(merged.deletedTags, b.records.deletedTags);
    }
    ExpectSameBatch(merged, batch);
}

// The client keeps the records of a block up to the one it refuses; the server sets aside
// rows that break a limit and takes the others.
TEST(Messages, RefusedRecordsInABlock) {
    SyncBatch batch = SampleBatch(4);
    // An address may have 349 bytes and a document a size of 87040, so one item and one document
    // of the four are over the limit.
    batch.items[2].szUrl = std::string(400, 'u');
    batch.docs[1].nDocSize = 90000;
    FrameStream s;
    BuildBatchFrame(s, batch, kMessageServerUpdate, 5);
    FrameStream u = Received(s);
    const auto update = ReadServerUpdate(u);
    ASSERT_TRUE(update);
    // Blocks are numbered in the order they are applied, so items are 2, tree 3 and documents 4,
    // although the items block has the first slot of the index.
    const BlockRead& items = update->blocks[2];
    EXPECT_EQ(items.end, RecordStatus::Refused);
    // The refused item is at index 2, so items 0 and 1 are kept and item 3, though valid, is not.
    // For documents the refusal at index 1 leaves one.
    ASSERT_EQ(items.records.items.size(), 2u);
    EXPECT_EQ(items.records.items[1], batch.items[1]);
    EXPECT_EQ(update->blocks[4].records.docs.size(), 1u);
    EXPECT_EQ(update->blocks[3].records.tree.size(), 4u) << "other blocks are read whole";

    BuildBatchFrame(s, batch, kMessageUpload);
    FrameStream in = Received(s);
    const auto upload = ReadUpload(in);
    ASSERT_TRUE(upload);
    // Here the rows after the refused one are still taken: 4 - 1 = 3, and the identifier of the
    // missing row is reported.
    EXPECT_EQ(upload->batch.items.size(), 3u);
    EXPECT_EQ(upload->refusedItems, std::vector<std::string>{batch.items[2].szUuid});
    EXPECT_EQ(upload->batch.docs.size(), 3u);
    EXPECT_EQ(upload->refusedDocs, std::vector<std::string>{batch.docs[1].szUuid});
}

TEST(Messages, UpdateBlockWithoutMarkerCountsNothing) {
    FrameStream s;
    BuildBatchFrame(s, SampleBatch(2), kMessageServerUpdate, 5);
    std::string bytes = s.Bytes();
    // The first slot, right after the 16-byte header, gives the position of the items block. Its
    // marker starts 8 bytes in, behind size and count.
    const uint32_t itemsAt = LoadU32(bytes.data() + 16);
    bytes[itemsAt + 8] = 0; // 0xFACE becomes 0x00CE
    FrameStream u = Received(FrameStream(bytes));
    const auto update = ReadServerUpdate(u);
    ASSERT_TRUE(update);
    EXPECT_FALSE(update->blocks[2].marked);
    EXPECT_TRUE(update->blocks[2].records.items.empty());
    // The damage stays within its own block: the tree rows still arrive.
    EXPECT_EQ(update->blocks[3].records.tree.size(), 2u);
}

// Any upload whose structure does not hold is refused whole, so that nothing of it is stored.
TEST(Messages, StrictUploadReaderRefusals) {
    FrameStream built;
    BuildBatchFrame(built, SampleBatch(3), kMessageUpload);
    const std::string good = built.Bytes();
    // Slots are 4 bytes each, so slot(1), the tree, is read at 20.
    auto slot = [&](size_t i) { return LoadU32(good.data() + 16 + 4 * i); };
    // Both patch helpers work on a copy of good and keep its length, so each case has one fault
    // and the frame around it still holds.
    auto patchU32 = [&](size_t at, uint32_t v) {
        std::string b = good;
        StoreU32(b.data() + at, v);
        return b;
    };
    auto patchU8 = [&](size_t at, uint8_t v) {
        std::string b = good;
        b[at] = static_cast<char>(v);
        return b;
    };
    // For faults inside the records the batch is changed first and the frame built from it, which
    // keeps sizes, counts and slots consistent.
    auto withItem = [&](std::function<void(SyncBatch&)> change) {
        SyncBatch b = SampleBatch(3);
        change(b);
        FrameStream s;
        BuildBatchFrame(s, b, kMessageUpload);
        return s.Bytes();
    };
    struct Case {
        const char* what;
        std::string bytes;
    };
    // A count of 1000 needs more bytes than the block has, while a count of 2 for three records
    // leaves bytes over; both are refused. The record marker is that of the first tree row: 12
    // bytes of block header, then offset 74 in the record.
    const Case cases[] = {
        {"items slot inside the header", patchU32(16, 8)},
        {"items slot past the body", patchU32(16, static_cast<uint32_t>(good.size()))},
        {"tree slot pointing at the items block", patchU32(20, slot(0))},
        {"block count above what its size holds", patchU32(slot(0) + 4, 1000)},
        {"block count one below its records", patchU32(slot(0) + 4, 2)},
        {"block size beyond the body", patchU32(slot(1), 0x10000)},
        {"block marker", patchU8(slot(2) + 9, 0xCD)},
        {"record marker", patchU8(slot(1) + 12 + 74, 0)},
        {"item identifier of 21 characters", withItem([](SyncBatch& b) { b.items[1].szUuid.pop_back(); })},
        {"item identifier with a blank", withItem([](SyncBatch& b) { b.items[1].szUuid[3] = ' '; })},
        {"tree parent that is no identifier", withItem([](SyncBatch& b) { b.tree[1].szParentUuid = "x"; })},
        {"deleted identifier empty", withItem([](SyncBatch& b) { b.deletedItems[0] = ""; })},
    };
    for (const Case& c : cases) {
        MemoryChannel channel(c.bytes);
        FrameStream in;
        uint8_t type = 0;
        size_t count = 0;
        // The frame itself has to be accepted, or the refusal below would say nothing about
        // ReadUpload.
        ASSERT_TRUE(ReceiveFrame(channel, in, type, count)) << c.what;
        EXPECT_FALSE(ReadUpload(in)) << c.what;
    }
}

TEST(Messages, AcknowledgementRoundTrip) {
    Acknowledgement ack;
    // No two lists are equal, so a builder or reader that swapped two of them would be noticed.
    ack.items = {Uuid(1), Uuid(2)};
    ack.tree = {Uuid(1)};
    ack.docs = {Uuid(2)};
    ack.tags = {Uuid(3, 'T')};
    ack.deletedItems = {Uuid(9)};
    ack.deletedTags = {Uuid(8, 'T'), Uuid(9, 'T')};
    ack.serverTime = 1700000777;
    FrameStream s;
    BuildAcknowledgementFrame(s, ack);
    FrameStream in = Received(s);
    const auto back = ReadAcknowledgement(in);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->items, ack.items);
    EXPECT_EQ(back->tree, ack.tree);
    EXPECT_EQ(back->docs, ack.docs);
    EXPECT_EQ(back->tags, ack.tags);
    EXPECT_EQ(back->deletedItems, ack.deletedItems);
    EXPECT_EQ(back->deletedTags, ack.deletedTags);
    EXPECT_EQ(back->serverTime, ack.serverTime);

    std::string bytes = s.Bytes();
    StoreU32(bytes.data() + 16, 3); // three items counted, two present
    // The counts now add up to 9 identifiers while the body holds 8.
    FrameStream cut = Received(FrameStream(bytes));
    EXPECT_FALSE(ReadAcknowledgement(cut));

    // An acknowledgement of nothing is still a valid message that carries the server time, unlike
    // the refusal above.
    BuildAcknowledgementFrame(s, Acknowledgement{{}, {}, {}, {}, {}, {}, 42});
    FrameStream empty = Received(s);
    const auto none = ReadAcknowledgement(empty);
    ASSERT_TRUE(none);
    EXPECT_EQ(none->Count(), 0u);
    EXPECT_EQ(none->serverTime, 42u);
}

} // namespace
} // namespace velkin::sync
