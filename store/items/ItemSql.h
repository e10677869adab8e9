#pragma once

#include "store/fields/NormaliseUrl.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace velkin {

class CppSQLite3DB;

// Small pieces shared by the item operations. Functions that take a connection throw
// CppSQLite3Exception; the ItemStore operations that call them catch it.
namespace items {

// Byte limits of the plain texts, cut before they are scrambled.
constexpr size_t kTitleLimit = 175;
constexpr size_t kTagsLimit = 255;
constexpr size_t kPwdTipLimit = 127;
constexpr size_t kTagTitleLimit = 64;
constexpr size_t kUuidChars = 22;

// An item identifier has exactly 22 characters; anything else names no item.
inline bool IsItemUuid(std::string_view uuid) {
    return uuid.size() == kUuidChars;
}

// An item is protected by its password when it carries a 22-character verifier.
inline bool HasVerifier(std::string_view checksum) {
    return checksum.size() == kUuidChars;
}

// The longest prefix of at most `limit` bytes that does not end inside a character.
std::string CutText(std::string_view text, size_t limit);

// The address as a link stores it. An empty address is no web address, so it gets no digests
// (else every address-less item would share the digest of "http://").
NormalisedUrl LinkAddress(std::string_view address);

// Escapes '%', '_' and '\' so that a (scrambled) token is matched as itself by
// LIKE … ESCAPE '\', and wraps it in '%' for a match anywhere.
std::string LikeAnywhere(std::string_view token);

// "UPDATE <table> SET <column>=?,[nUpdateTime=…,]bSynced=0 where szUuid=?" for one of the
// tables keyed by item or tag identifiers; the column must be one the table has (names cannot
// be bound, so only known names go into the text). False for an unknown table or column, else
// whether a row changed.
bool SetFieldOn(CppSQLite3DB& db, std::string_view table, std::string_view column, std::string_view value,
                std::string_view uuid);

} // namespace items
} // namespace velkin
