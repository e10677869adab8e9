#pragma once

#include "capture/BrowserDesktop.h"

#include <optional>
#include <string>
#include <vector>

namespace velkin {

// The desktop of a test: records every step into a log shared with the fake windows, one line
// each ("pause 16", "pointer 253,45", "button down", "key 0x11 down", "clipboard read"), with
// " busy" appended to the steps of simulated input taken while the busy flag was up. Ctrl+C
// puts `copyResult` on the clipboard, as a browser with a selected address would, once
// `copiesIgnored` of them have copied nothing.
class BrowserDesktopFake : public BrowserDesktop {
public:
    explicit BrowserDesktopFake(std::vector<std::string>& log) : log_(log) {}

    std::optional<std::string> clipboard;
    std::optional<std::string> copyResult;
    // This many Ctrl+C copy nothing first, as in a browser whose address bar has no focus yet.
    int copiesIgnored = 0;
    Point pointer{400, 300};

    void Pause(int milliseconds) override;
    Point PointerPosition() override;
    void MovePointer(Point point) override;
    void LeftButton(bool press) override;
    void Key(std::uint8_t virtualKey, bool press) override;
    std::optional<std::string> ClipboardText() override;

private:
    void Write(const std::string& step);

    std::vector<std::string>& log_;
    bool controlDown_ = false;
};

} // namespace velkin
