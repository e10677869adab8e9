/*
 * Checks a view block's header against its real size, walks the item rows with the texts behind
 * them, then copies out the tree rows. Titles and addresses stay as views into the caller's
 * memory. A mismatch found on the way gives no result at all, not a partial one.
 */
#include "store/records/ItemBlock.h"

#include <cstring>

namespace velkin {

std::optional<ItemBlock> ItemBlock::Read(std::string_view block) {
    ItemListHeader header;
    if (block.size() < sizeof header)
        return std::nullopt;
    std::memcpy(&header, block.data(), sizeof header);
    // The sum is taken in 64 bits so that large stored sizes cannot wrap round and match. One item
    // titled "ab" with no address and no tree gives 20 + (44 + 3) + 0 = 67 bytes.
    if (header.marker != ItemListHeader::kMarker || header.totalSize != block.size() ||
        uint64_t{sizeof header} + header.itemBytes + header.treeBytes != block.size() ||
        header.treeBytes % sizeof(TreeRow) != 0 || header.view > static_cast<uint8_t>(DataView::Help))
        return std::nullopt;

    ItemBlock out;
    out.view = static_cast<DataView>(header.view);
    std::string_view rows = block.substr(sizeof header, header.itemBytes);
    auto takeText = [&rows](uint32_t length, std::string_view& text) {
        if (length == 0)
            return true;
        // The stored length counts the NUL, so "ab" is stored as 3 and yields a view of 2
        // characters.
        if (rows.size() < length || rows[length - 1] != '\0')
            return false;
        text = rows.substr(0, length - 1);
        rows.remove_prefix(length);
        return true;
    };
    // A count no block of this size can hold is not believed.
    out.items.reserve(std::min<size_t>(header.itemCount, rows.size() / sizeof(ItemRow)));
    for (uint32_t i = 0; i < header.itemCount; ++i) {
        BlockItem item;
        if (rows.size() < sizeof(ItemRow))
            return std::nullopt;
        std::memcpy(&item.row, rows.data(), sizeof(ItemRow));
        item.row.uuid.bytes[22] = '\0';
        rows.remove_prefix(sizeof(ItemRow));
        if (!takeText(item.row.titleLength, item.title) || !takeText(item.row.urlLength, item.url))
            return std::nullopt;
        out.items.push_back(item);
    }
    // Bytes left over mean that itemCount and itemBytes disagree.
    if (!rows.empty())
        return std::nullopt;

    const std::string_view treeBytes = block.substr(sizeof header + header.itemBytes);
    out.tree.resize(treeBytes.size() / sizeof(TreeRow));
    // The guard keeps memcpy from getting the null pointer an empty vector may return.
    if (!out.tree.empty())
        std::memcpy(out.tree.data(), treeBytes.data(), treeBytes.size());
    for (TreeRow& r : out.tree)
        r.uuid.bytes[22] = r.parentUuid.bytes[22] = r.previousUuid.bytes[22] = '\0';
    return out;
}

} // namespace velkin
