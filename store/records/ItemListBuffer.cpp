/*
 * Build flattens a view's items and tree rows into one contiguous block. Parse leaves the checking
 * to ItemBlock::Read and then copies each text into a string of its own, so its result, unlike
 * that of Read, may outlive the block.
 */
#include "store/records/ItemListBuffer.h"

#include "store/records/ItemBlock.h"

#include <cstring>
#include <type_traits>

namespace velkin {
namespace {

static_assert(std::is_trivially_copyable_v<ItemRow> && std::is_trivially_copyable_v<ItemListHeader>);

// A text as it goes into a row: cut at an embedded NUL, with its own NUL; nothing when empty.
std::string_view RowText(const std::string& s) {
    // Without a NUL, find gives npos and the whole text is kept. The view points into `s`, which
    // must outlive it.
    return std::string_view(s).substr(0, s.find('\0'));
}

template <typename T> void AppendBytes(std::string& out, const T& value) {
    out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

void AppendText(std::string& out, std::string_view text) {
    if (text.empty())
        return;
    out.append(text);
    out.push_back('\0');
}

// Must agree with AppendText, since the reader steps by this number: "abc" counts 4 and appends 4
// bytes, while an empty text counts 0 and appends none.
uint32_t StoredLength(std::string_view text) {
    return text.empty() ? 0 : static_cast<uint32_t>(text.size() + 1);
}

} // namespace

std::string ItemListBuffer::Build() const {
    std::string itemBytes;
    for (const ItemListEntry& e : items) {
        // Lengths are set on a copy, so whatever the entry's own row holds in them is ignored.
        ItemRow row = e.row;
        const std::string_view title = RowText(e.title);
        const std::string_view url = RowText(e.url);
        row.titleLength = StoredLength(title);
        row.urlLength = StoredLength(url);
        AppendBytes(itemBytes, row);
        AppendText(itemBytes, title);
        AppendText(itemBytes, url);
    }
    ItemListHeader header;
    header.view = static_cast<uint8_t>(view);
    header.itemBytes = static_cast<uint32_t>(itemBytes.size());
    header.itemCount = static_cast<uint32_t>(items.size());
    header.treeBytes = static_cast<uint32_t>(tree.size() * sizeof(TreeRow));
    // The header goes first but needs the size of the item bytes, so those are built beforehand.
    // One item titled "abc" without an address, plus one tree row, gives 20 + 48 + 76 = 144.
    header.totalSize = static_cast<uint32_t>(sizeof header + itemBytes.size() + header.treeBytes);

    std::string block;
    block.reserve(header.totalSize);
    AppendBytes(block, header);
    block += itemBytes;
    for (const TreeRow& r : tree)
        AppendBytes(block, r);
    return block;
}

std::optional<ItemListBuffer> ItemListBuffer::Parse(std::string_view block) {
    auto read = ItemBlock::Read(block);
    if (!read)
        return std::nullopt;
    ItemListBuffer out;
    out.view = read->view;
    out.items.reserve(read->items.size());
    for (const BlockItem& item : read->items)
        out.items.push_back({item.row, std::string(item.title), std::string(item.url)});
    out.tree = std::move(read->tree);
    return out;
}

} // namespace velkin
