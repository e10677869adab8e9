#pragma once

#include <string>

namespace velkin {

// Results of ItemStore::AddLinkItem.
enum AddLinkResultCode : int {
    kAddLinkFailed = 0,
    kAddLinkExists = 1, // the address was already stored; `uuid` names that link
    kAddLinkAdded = 2,
};

struct AddLinkResult {
    int result = kAddLinkFailed;
    std::string uuid;
};

// Results of ItemStore::ImportDatabase.
enum ImportResult : int {
    kImportNotOpen = 0,    // the store is not open, or the source is not a database of this program
    kImportUnreadable = 1, // wrong password, not a database, or a failure while copying
    kImportKeyRefused = 5, // the source's key could not be applied
    kImportOk = 100,
};

// The kinds of ItemStore::FillView.
enum ViewKind : int {
    kViewItems = 0,
    kViewTagTitles = 2,
};

// The kinds of ItemStore::GetShortcutItem.
enum ShortcutKind : int {
    kShortcutPasteNote = 0,
    kShortcutOpenLink = 1,
};

// What a shortcut key gives: a link's browser kind and address, or a note's text.
struct ShortcutItem {
    int browser = 0;
    std::string address;
    std::string doc;
};

} // namespace velkin
