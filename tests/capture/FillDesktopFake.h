#pragma once

#include "BrowserDesktopFake.h"
#include "capture/CaptureFlows.h"

#include <optional>
#include <string>
#include <vector>

namespace velkin {

// The desktop of a fill test: the capture's steps go to a BrowserDesktopFake (`browser`, whose
// clipboard a test sets), and each fill step is written to the same log: "selection read",
// "offer text <text>" or "offer secret <text>", "start <executable> <argument>",
// "open <address>".
class FillDesktopFake : public FillDesktop {
public:
    explicit FillDesktopFake(std::vector<std::string>& log) : browser(log), log_(log) {}

    BrowserDesktopFake browser;
    std::optional<std::string> selection;
    bool offerWorks = true;
    bool startWorks = true;

    void Pause(int milliseconds) override { browser.Pause(milliseconds); }
    Point PointerPosition() override { return browser.PointerPosition(); }
    void MovePointer(Point point) override { browser.MovePointer(point); }
    void LeftButton(bool press) override { browser.LeftButton(press); }
    void Key(std::uint8_t virtualKey, bool press) override { browser.Key(virtualKey, press); }
    std::optional<std::string> ClipboardText() override { return browser.ClipboardText(); }

    std::optional<std::string> SelectionText() override;
    bool OfferPaste(const std::string& text, bool secret) override;
    bool StartProgram(const std::string& executable, const std::string& argument) override;
    bool OpenWithDesktop(const std::string& address) override;

private:
    std::vector<std::string>& log_;
};

} // namespace velkin
