// libFuzzer target: the stored and exchanged blocks of the store (the tree save block, the view
// block read two ways, the view-state block in its stored text form and the filter inside it).
// A block that reads must write back to bytes that read the same; the two readers of the view
// block must agree; the filter of any stored block must give a query without failing.

#include "fuzz/FuzzCheck.h"
#include "store/items/FilterClause.h"
#include "store/records/DbStateBlock.h"
#include "store/records/ItemBlock.h"
#include "store/records/ItemListBuffer.h"
#include "store/records/TreeSaveBuffer.h"
#include "store/sql/CppSQLite3Binary.h"

#include <cstring>
#include <string>

namespace {

using namespace velkin;

void TreeSave(std::string_view block) {
    const auto tree = TreeSaveBuffer::Parse(block);
    if (!tree)
        return;
    const std::string written = tree->Build();
    const auto again = TreeSaveBuffer::Parse(written);
    FUZZ_CHECK(again && again->Build() == written);
    FUZZ_CHECK(again->rows.size() == tree->rows.size() && again->trashed.size() == tree->trashed.size());
}

void ViewBlock(std::string_view block) {
    const auto list = ItemListBuffer::Parse(block);
    const auto inPlace = ItemBlock::Read(block);
    FUZZ_CHECK(list.has_value() == inPlace.has_value());
    if (!list)
        return;
    FUZZ_CHECK(list->view == inPlace->view && list->items.size() == inPlace->items.size() &&
               list->tree.size() == inPlace->tree.size());
    for (size_t i = 0; i < list->items.size(); ++i) {
        FUZZ_CHECK(list->items[i].title == inPlace->items[i].title);
        FUZZ_CHECK(list->items[i].url == inPlace->items[i].url);
    }
    const std::string written = list->Build();
    const auto again = ItemListBuffer::Parse(written);
    FUZZ_CHECK(again && again->Build() == written);
}

void Filter(const FilterSettings& filter) {
    for (const std::string_view key : {std::string_view(), std::string_view("0123456789abcd")}) {
        const auto clause = items::BuildFilterClause(filter, key);
        FUZZ_CHECK(clause.sql.find('\0') == std::string::npos);
        items::BuildListQuery(filter, key, "vk_item.szUuid");
    }
}

// The view state as kept in vk_user.blobState: the binary-to-text form of the 656-byte block.
void StateBlock(std::string_view stored) {
    const auto bytes = CppSQLite3Binary::Decode(stored);
    if (!bytes)
        return;
    FUZZ_CHECK(CppSQLite3Binary::Decode(CppSQLite3Binary::Encode(*bytes)) == bytes);
    if (bytes->size() != sizeof(DbStateBlock))
        return;
    DbStateBlock block;
    std::memcpy(&block, bytes->data(), sizeof block);
    if (block.marker == kFrameMagic)
        Filter(block.filter);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto [pick, rest] = fuzz::Split(data, size);
    switch (pick % 4) {
    case 0:
        TreeSave(rest);
        break;
    case 1:
        ViewBlock(rest);
        break;
    case 2:
        StateBlock(rest);
        break;
    default: {
        FilterSettings filter;
        std::memcpy(&filter, rest.data(), std::min(rest.size(), sizeof filter));
        Filter(filter);
        break;
    }
    }
    return 0;
}
