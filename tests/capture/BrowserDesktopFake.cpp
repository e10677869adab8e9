#include "BrowserDesktopFake.h"

#include "platform/InputBusy.h"

#include <cstdio>

namespace velkin {

void BrowserDesktopFake::Write(const std::string& step) {
    log_.push_back(InputBusy() ? step + " busy" : step);
}

void BrowserDesktopFake::Pause(int milliseconds) {
    log_.push_back("pause " + std::to_string(milliseconds));
}

BrowserDesktop::Point BrowserDesktopFake::PointerPosition() {
    return pointer;
}

void BrowserDesktopFake::MovePointer(Point point) {
    pointer = point;
    Write("pointer " + std::to_string(point.x) + "," + std::to_string(point.y));
}

void BrowserDesktopFake::LeftButton(bool press) {
    Write(press ? "button down" : "button up");
}

void BrowserDesktopFake::Key(std::uint8_t virtualKey, bool press) {
    char code[8];
    std::snprintf(code, sizeof code, "0x%02X", virtualKey);
    Write(std::string("key ") + code + (press ? " down" : " up"));
    if (virtualKey == 0x11)
        controlDown_ = press;
    if (virtualKey == 0x43 && press && controlDown_ && copiesIgnored-- <= 0 && copyResult)
        clipboard = copyResult;
}

std::optional<std::string> BrowserDesktopFake::ClipboardText() {
    log_.push_back("clipboard read");
    return clipboard;
}

} // namespace velkin
