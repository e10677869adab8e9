#pragma once

#include "store/records/FixedText.h"

#include <cstdint>

namespace velkin {

// The database's own row (vk_user) as the store reads it; missing fields read as 0 or empty.
struct UserRecord {
    int32_t created = 0;
    int32_t lastSyncTime = 0;
    int32_t dbVersion = 0;
    FixedText<64> notebookName;
    UuidText notebookUuid;
    uint8_t lastLoginType = 0;
    FixedText<24> keyFromServer;
    FixedText<256> lastAccount;
    FixedText<64> lastPassword;
};

} // namespace velkin
