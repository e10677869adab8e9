#pragma once

#include "config/LangMessage.h"
#include "store/ItemStore.h"

#include <string>

namespace velkin {

// The language table's messages of a write the store did not take.
inline constexpr int kMessageNotSaved = 29;    // the change could not be saved
inline constexpr int kMessageNotExported = 30; // the data could not be exported

// Message `number` with, on a line of its own, why the store's last write failed: the user
// learns what was not kept and what to do about it (free some space, make the file writable).
inline std::string WriteFailureText(const ItemStore& store, int number = kMessageNotSaved) {
    const std::string reason = store.LastWriteError();
    return reason.empty() ? LangMessageText(number) : LangMessageText(number) + "\n" + reason;
}

} // namespace velkin
