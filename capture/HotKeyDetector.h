#pragma once

#include "capture/HotKeyActions.h"
#include "config/HotKey.h"
#include "platform/InputPlatform.h"
#include "platform/RawInputEvent.h"

#include <cstdint>

namespace velkin {

// Turns the desktop's raw key and button events into hot key actions: compares each key press
// with the eight hot keys of the settings and posts the first action that matches to the work
// window; a middle button held more than 1.5 s over one window grabs a link. Ignores everything
// while the program simulates input itself, and hands every key press to a hot key edit that
// is capturing a combination. Runs on the user-interface thread; allocates nothing.
class HotKeyDetector final : public RawInputSink {
public:
    HotKeyDetector(InputPlatform& input, HotKeyHost& host);

    void OnRawInput(const RawInputEvent& event) override;

    // Whether `hotKey` matches a press of `v` with the keys now down: each function key it
    // names is down, its normal key (if any) is `v`, and it is not unset. Function keys down
    // but not part of it do not matter.
    bool Matches(const HotKey& hotKey, std::uint8_t v) const;

private:
    void OnKeyDown(std::uint8_t v);
    void OnKeyUp(std::uint8_t v);
    void OnButton(const RawInputEvent& event);
    void Post(int code, int argument, bool withForegroundWindow);

    InputPlatform& m_input;
    HotKeyHost& m_host;
    // The middle button's last press: when, and over which window.
    bool m_middlePressed = false;
    std::uint32_t m_middlePressMs = 0;
    std::uint64_t m_middleWindow = 0;
};

} // namespace velkin
