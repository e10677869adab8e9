/*
 * Cuts text through utf8::FirstChars and returns a string of its own.
 */
#include "capture/BrowserText.h"

#include "base/Utf8.h"

namespace velkin {

std::string CutToChars(std::string_view text, std::size_t maxChars) {
    return std::string(utf8::FirstChars(text, maxChars));
}

} // namespace velkin
