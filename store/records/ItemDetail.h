#pragma once

#include "store/records/FixedText.h"

#include <cstdint>
#include <string>

namespace velkin {

// One item with every field in plain text, as the editor shows it.
struct ItemDetail {
    UuidText uuid;
    UuidText checksum; // szChecksum: empty when the item has no password
    uint8_t state = 0;
    uint8_t browser = 0;
    int32_t created = 0;
    int32_t updated = 0;
    int32_t docSize = 0;
    int32_t children = 0;
    int32_t firstVisibleChar = 0;
    uint8_t synced = 0;
    uint8_t conflict = 0;
    uint8_t openUrlKey = 0;
    uint8_t pasteKey = 0;
    // 1 when the item has no password or the given one matched; else 0, and then login,
    // password and doc are empty.
    uint8_t unlocked = 0;
    std::string title;
    std::string url;
    std::string tags;
    std::string pwdTip;
    std::string login;
    std::string password;
    std::string doc;
};

} // namespace velkin
