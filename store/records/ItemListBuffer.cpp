#include "store/records/ItemListBuffer.h"

#include <cstring>
#include <type_traits>

namespace velkin {
namespace {

static_assert(std::is_trivially_copyable_v<ItemRow> && std::is_trivially_copyable_v<ItemListHeader>);

// A text as it goes into a row: cut at an embedded NUL, with its own NUL; nothing when empty.
std::string_view RowText(const std::string& s) { return std::string_view(s).substr(0, s.find('\0')); }

template <typename T> void AppendBytes(std::string& out, const T& value) {
    out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

void AppendText(std::string& out, std::string_view text) {
    if (text.empty())
        return;
    out.append(text);
    out.push_back('\0');
}

uint32_t StoredLength(std::string_view text) { return text.empty() ? 0 : static_cast<uint32_t>(text.size() + 1); }

} // namespace

std::string ItemListBuffer::Build() const {
    std::string itemBytes;
    for (const ItemListEntry& e : items) {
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
    ItemListHeader header;
    if (block.size() < sizeof header)
        return std::nullopt;
    std::memcpy(&header, block.data(), sizeof header);
    if (header.marker != ItemListHeader::kMarker || header.totalSize != block.size() ||
        uint64_t{sizeof header} + header.itemBytes + header.treeBytes != block.size() ||
        header.treeBytes % sizeof(TreeRow) != 0 || header.view > static_cast<uint8_t>(DataView::Help))
        return std::nullopt;

    ItemListBuffer out;
    out.view = static_cast<DataView>(header.view);
    std::string_view rows = block.substr(sizeof header, header.itemBytes);
    auto takeText = [&rows](uint32_t length, std::string& text) {
        if (length == 0)
            return true;
        if (rows.size() < length || rows[length - 1] != '\0')
            return false;
        text.assign(rows.substr(0, length - 1));
        rows.remove_prefix(length);
        return true;
    };
    for (uint32_t i = 0; i < header.itemCount; ++i) {
        ItemListEntry e;
        if (rows.size() < sizeof(ItemRow))
            return std::nullopt;
        std::memcpy(&e.row, rows.data(), sizeof(ItemRow));
        e.row.uuid.bytes[22] = '\0';
        rows.remove_prefix(sizeof(ItemRow));
        if (!takeText(e.row.titleLength, e.title) || !takeText(e.row.urlLength, e.url))
            return std::nullopt;
        out.items.push_back(std::move(e));
    }
    if (!rows.empty())
        return std::nullopt;

    const std::string_view treeBytes = block.substr(sizeof header + header.itemBytes);
    out.tree.resize(treeBytes.size() / sizeof(TreeRow));
    if (!out.tree.empty())
        std::memcpy(out.tree.data(), treeBytes.data(), treeBytes.size());
    for (TreeRow& r : out.tree)
        r.uuid.bytes[22] = r.parentUuid.bytes[22] = r.previousUuid.bytes[22] = '\0';
    return out;
}

} // namespace velkin
