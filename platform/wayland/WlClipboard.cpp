/*
 * Reads and writes the session's clipboard by running wl-paste and wl-copy, each under a time
 * limit. The list of offered types serves as the test of its state: WlClipboardText looks there
 * for a text type before it pastes, and WlClipboardWaitForOffer polls it until something is
 * listed.
 */
#include "platform/wayland/WlClipboard.h"

#include "platform/wayland/RunProgram.h"

#include <sstream>
#include <thread>

namespace velkin {
namespace {

constexpr auto kLimit = std::chrono::milliseconds(1000);

// rfind from position 0 is a prefix test, so "text/plain;charset=utf-8" passes too. The other
// names are the X11 ones for text.
bool IsText(const std::string& type) {
    return type.rfind("text/plain", 0) == 0 || type == "UTF8_STRING" || type == "STRING" || type == "TEXT";
}

} // namespace

std::vector<std::string> WlClipboardTypes() {
    const ProgramResult listed = RunProgram("wl-paste", {"--list-types"}, kLimit);
    std::vector<std::string> types;
    if (listed.status != 0)
        return types;
    std::istringstream lines(listed.output);
    std::string line;
    while (std::getline(lines, line))
        if (!line.empty())
            types.push_back(line);
    return types;
}

std::optional<std::string> WlClipboardText() {
    bool text = false;
    for (const std::string& type : WlClipboardTypes())
        text = text || IsText(type);
    if (!text)
        return std::nullopt;
    // Without --no-newline, wl-paste adds a line break to text that was not on the clipboard.
    const ProgramResult pasted = RunProgram("wl-paste", {"--no-newline", "--type", "text"}, kLimit);
    if (pasted.status != 0)
        return std::nullopt;
    return pasted.output;
}

bool WlClipboardSet(const std::string& text) {
    return RunProgram("wl-copy", {"--type", kWlTextType}, kLimit, text).status == 0 && WlClipboardWaitForOffer();
}

bool WlClipboardClear() {
    return RunProgram("wl-copy", {"--clear"}, kLimit).status == 0;
}

std::vector<std::string> WlPasteOfferArguments() {
    return {"--foreground", "--type", kWlTextType};
}

bool WlClipboardWaitForOffer() {
    const auto deadline = std::chrono::steady_clock::now() + kLimit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (!WlClipboardTypes().empty())
            return true;
        // Each look starts a process, so a short pause keeps them from running back to back.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

} // namespace velkin
