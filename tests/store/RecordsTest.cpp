/*
 * Checks the binary blocks that hold the item list, the tree and the database state, byte by byte
 * and then by parsing them back. Each layout test fills a buffer, calls Build, compares sizes and
 * offsets with numbers worked out by hand, and gives the same bytes to Parse. Damaged copies of a
 * good block must make Parse return an empty result. A change of a layout therefore has to be made
 * in these offsets too.
 */
#include "store/records/DbStateBlock.h"
#include "store/records/ItemListBuffer.h"
#include "store/records/TreeSaveBuffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace velkin {
namespace {

using namespace std::string_literals;

// Copies the four bytes instead of casting the pointer, since a field may lie at an unaligned
// offset. The value is read in the machine's own byte order. Nothing checks `at`, so the block's
// size is asserted before the first call.
uint32_t U32At(const std::string& b, size_t at) {
    uint32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

TreeRow MakeTreeRow(const char* uuid, const char* parent, const char* previous, uint32_t children) {
    TreeRow r;
    r.uuid = uuid;
    r.parentUuid = parent;
    r.previousUuid = previous;
    r.nChildren = children;
    r.bExpand = 1;
    return r;
}

TEST(ItemListBuffer, ByteLayout) {
    ItemListBuffer list;
    list.view = DataView::Hot;
    ItemListEntry a;
    a.row.uuid = "AAAAAAAAAAAAAAAAAAAAAA";
    a.row.n8State = 1;
    a.row.isProtected = 1;
    a.row.n8Browser = 13;
    a.row.n8OpenUrlKey = 10;
    a.title = "abc";
    a.url = "http://x.example";
    ItemListEntry b;
    b.row.uuid = "BBBBBBBBBBBBBBBBBBBBBB";
    list.items = {a, b};
    list.tree = {MakeTreeRow("AAAAAAAAAAAAAAAAAAAAAA", "", "", 0)};

    const std::string block = list.Build();
    // A row is 44 fixed bytes plus its texts, each with a NUL: "abc" takes 4 and the 16-character
    // url 17, so rowA is 65. With the 20-byte header, rowB's 44 and one tree row of 76 the block
    // has 205 bytes.
    const size_t rowA = 44 + 4 + 17, rowB = 44;
    ASSERT_EQ(block.size(), 20 + rowA + rowB + 76);
    EXPECT_EQ(U32At(block, 0), block.size());
    EXPECT_EQ(block.substr(4, 4), "\x00\x01\x95\x00"s); // 0, view, marker 149, 0
    EXPECT_EQ(U32At(block, 8), rowA + rowB);
    EXPECT_EQ(U32At(block, 12), 2u);
    EXPECT_EQ(U32At(block, 16), 76u);

    const size_t r = 20;
    EXPECT_EQ(block.substr(r, 23), "AAAAAAAAAAAAAAAAAAAAAA\0"s);
    EXPECT_EQ(block[r + 23], 1);  // state
    EXPECT_EQ(block[r + 24], 1);  // protected
    EXPECT_EQ(block[r + 26], 13); // browser
    EXPECT_EQ(block[r + 28], 10); // open-link key
    EXPECT_EQ(U32At(block, r + 36), 4u) << "\"abc\" counts its NUL";
    EXPECT_EQ(U32At(block, r + 40), 17u);
    EXPECT_EQ(block.substr(r + 44, 4), "abc\0"s);
    EXPECT_EQ(U32At(block, r + rowA + 36), 0u) << "an empty title is 0 and no bytes";
    EXPECT_EQ(U32At(block, 20 + rowA + rowB), 0u); // the tree row's nChildren

    const auto parsed = ItemListBuffer::Parse(block);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->view, DataView::Hot);
    ASSERT_EQ(parsed->items.size(), 2u);
    EXPECT_EQ(parsed->items[0].title, "abc");
    EXPECT_EQ(parsed->items[0].url, "http://x.example");
    EXPECT_EQ(parsed->items[1].row.uuid.view(), "BBBBBBBBBBBBBBBBBBBBBB");
    EXPECT_EQ(parsed->items[1].title, "");
    ASSERT_EQ(parsed->tree.size(), 1u);
    EXPECT_EQ(parsed->tree[0].bExpand, 1);
}

TEST(ItemListBuffer, DamagedBlocksAreRefused) {
    ItemListBuffer list;
    ItemListEntry e;
    e.row.uuid = "AAAAAAAAAAAAAAAAAAAAAA";
    e.title = "title";
    list.items = {e};
    const std::string good = list.Build();
    ASSERT_TRUE(ItemListBuffer::Parse(good));

    std::string wrongMarker = good;
    wrongMarker[6] = 0;
    std::string noNul = good;
    // Byte 69 is the NUL that ends "title": 20 header bytes, 44 fixed row bytes, 5 letters.
    noNul[20 + 44 + 5] = 'x';
    std::string countTooHigh = good;
    // The header now counts two rows while the block holds one.
    countTooHigh[12] = 2;
    for (const std::string& bad : {good.substr(0, 19), good.substr(0, good.size() - 1), wrongMarker, noNul,
                                   countTooHigh})
        EXPECT_FALSE(ItemListBuffer::Parse(bad));
}

TEST(TreeSaveBuffer, LayoutAndDamage) {
    TreeSaveBuffer buf;
    buf.rows = {MakeTreeRow("AAAAAAAAAAAAAAAAAAAAAA", "", "", 2),
                MakeTreeRow("BBBBBBBBBBBBBBBBBBBBBB", "AAAAAAAAAAAAAAAAAAAAAA", "", 0)};
    buf.trashed = {UuidText("CCCCCCCCCCCCCCCCCCCCCC")};
    const std::string block = buf.Build();
    ASSERT_EQ(block.size(), 8 + 2 * 76 + 23u);
    EXPECT_EQ(U32At(block, 0), 2u);
    EXPECT_EQ(U32At(block, 4), 1u);
    EXPECT_EQ(U32At(block, 8), 2u);
    // Skips the 8-byte header, the first row of 76, and the second row's nChildren (4) and uuid
    // (23), which leads to its parentUuid.
    EXPECT_EQ(block.substr(8 + 76 + 27, 23), "AAAAAAAAAAAAAAAAAAAAAA\0"s);
    EXPECT_EQ(block.substr(8 + 152), "CCCCCCCCCCCCCCCCCCCCCC\0"s);

    const auto parsed = TreeSaveBuffer::Parse(block);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->rows[1].parentUuid.view(), "AAAAAAAAAAAAAAAAAAAAAA");
    EXPECT_EQ(parsed->trashed[0].view(), "CCCCCCCCCCCCCCCCCCCCCC");
    EXPECT_FALSE(TreeSaveBuffer::Parse(block.substr(0, block.size() - 1)));
    // A count of 4294967295 rows with no row behind the header must be refused, not believed.
    EXPECT_FALSE(TreeSaveBuffer::Parse("\xff\xff\xff\xff\x00\x00\x00\x00"s));
}

TEST(FixedText, CutsOnlyBetweenCharacters) {
    FixedText<5> t("ab\xe4\xb8\xad"); // 5 bytes do not fit beside the NUL
    EXPECT_EQ(t.view(), "ab");
    t = "abcdefg";
    EXPECT_EQ(t.view(), "abcd");
    // A text that is too long is cut, not rejected: 30 characters become 22.
    UuidText full(std::string(30, 'Z'));
    EXPECT_EQ(full.view().size(), 22u);
}

TEST(DbStateBlock, FreshBlockCarriesTheMarker) {
    DbStateBlock block;
    unsigned char bytes[sizeof block];
    std::memcpy(bytes, &block, sizeof block);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), 4), "\xf6\xed\xbc\x8a"s);
    EXPECT_EQ(bytes[652], 0);
}

} // namespace
} // namespace velkin
