/*
 * Converts the tree rows and trashed identifiers to and from one flat block headed by two counts.
 * Both lists are copied as raw memory, so the layout of TreeRow and UuidText in memory is also the
 * stored format.
 */
#include "store/records/TreeSaveBuffer.h"

#include <cstring>
#include <type_traits>

namespace velkin {

static_assert(std::is_trivially_copyable_v<TreeRow> && std::is_trivially_copyable_v<UuidText>);

std::string TreeSaveBuffer::Build() const {
    const uint32_t n = static_cast<uint32_t>(rows.size());
    const uint32_t m = static_cast<uint32_t>(trashed.size());
    // Two rows and one trashed item take 8 + 2 * 76 + 23 = 183 bytes.
    std::string block(8 + n * sizeof(TreeRow) + m * sizeof(UuidText), '\0');
    char* p = block.data();
    std::memcpy(p, &n, 4);
    std::memcpy(p + 4, &m, 4);
    // An empty vector may return a null pointer, which memcpy must not be given even for zero
    // bytes.
    if (n)
        std::memcpy(p + 8, rows.data(), n * sizeof(TreeRow));
    if (m)
        std::memcpy(p + 8 + n * sizeof(TreeRow), trashed.data(), m * sizeof(UuidText));
    return block;
}

std::optional<TreeSaveBuffer> TreeSaveBuffer::Parse(std::string_view block) {
    if (block.size() < 8)
        return std::nullopt;
    uint32_t n = 0, m = 0;
    std::memcpy(&n, block.data(), 4);
    std::memcpy(&m, block.data() + 4, 4);
    // Computed in 64 bits so it cannot wrap, and checked before the resizes, so a wrong count
    // cannot trigger a huge allocation.
    if (block.size() != 8 + uint64_t{n} * sizeof(TreeRow) + uint64_t{m} * sizeof(UuidText))
        return std::nullopt;
    TreeSaveBuffer out;
    out.rows.resize(n);
    out.trashed.resize(m);
    if (n)
        std::memcpy(out.rows.data(), block.data() + 8, n * sizeof(TreeRow));
    if (m)
        std::memcpy(out.trashed.data(), block.data() + 8 + n * sizeof(TreeRow), m * sizeof(UuidText));
    // Every identifier ends inside its field, whatever the block held.
    for (TreeRow& r : out.rows) {
        r.uuid.bytes[22] = r.parentUuid.bytes[22] = r.previousUuid.bytes[22] = '\0';
    }
    for (UuidText& u : out.trashed)
        u.bytes[22] = '\0';
    return out;
}

} // namespace velkin
