/*
 * Writes each fill step to the shared log before answering, so a step the test has set to fail is
 * still seen there.
 */
#include "FillDesktopFake.h"

namespace velkin {

std::optional<std::string> FillDesktopFake::SelectionText() {
    log_.push_back("selection read");
    return selection;
}

bool FillDesktopFake::OfferPaste(const std::string& text, bool secret) {
    log_.push_back((secret ? "offer secret " : "offer text ") + text);
    // A refused offer leaves the clipboard with its earlier content.
    if (offerWorks)
        browser.clipboard = text;
    return offerWorks;
}

bool FillDesktopFake::StartProgram(const std::string& executable, const std::string& argument) {
    log_.push_back("start " + executable + " " + argument);
    return startWorks;
}

bool FillDesktopFake::OpenWithDesktop(const std::string& address) {
    log_.push_back("open " + address);
    return true;
}

} // namespace velkin
