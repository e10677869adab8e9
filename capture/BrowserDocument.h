#pragma once

#include "platform/AccessibleObject.h"

#include <optional>
#include <string>

namespace velkin {

// The page a browser window shows, read from its web document.
struct ShownPage {
    std::string address; // the document's address, scheme included; at most 511 characters
    std::string title;   // the document's name, the page title; at most 255 characters
};

// The showing web document of a window whose accessibility backend exposes documents: the first
// document object, depth first from `root`, that has an address. Children that are invisible or
// unavailable are skipped with their subtrees, so the documents of background tabs are passed
// over; documents are not entered (frames inside a page are parts of that page). Bounded like
// the accessibility walk. Nothing when no showing document has an address.
std::optional<ShownPage> FindShownPage(AccessibleObject& root);

} // namespace velkin
