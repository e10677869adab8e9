#pragma once

#include "platform/InputPlatform.h"
#include "platform/KeyDownState.h"

#include <initializer_list>
#include <vector>

namespace velkin {

// Desktop input for tests: the test plays the user (keys, buttons, windows, idle time) and
// reads back what the program simulated. Events reach the sink at once, inside the call that
// feeds them, so there is no descriptor to watch.
class FakeInputPlatform final : public InputPlatform {
public:
    // What the program sent, in order.
    struct Simulated {
        enum class Kind { Key, Click, Move, Button } kind;
        KeyStroke stroke; // Key; for Button, `down` tells press from release
        int x = 0, y = 0; // Click, Move
        std::uint8_t button = 0;
        bool busy = false; // whether the busy flag was up while it was sent
    };

    FakeInputPlatform() = default;

    // ---- The user ----
    void Feed(const RawInputEvent& event);
    void PressKey(std::uint8_t virtualKey);
    void ReleaseKey(std::uint8_t virtualKey);
    // Presses each key in order, then releases them in the reverse order.
    void TypeCombination(std::initializer_list<std::uint8_t> virtualKeys);
    void PressButton(std::uint8_t button);
    void ReleaseButton(std::uint8_t button);
    // The clock the events are stamped with.
    void SetTime(std::uint32_t timeMs) { m_timeMs = timeMs; }
    void Advance(std::uint32_t ms) { m_timeMs += ms; }
    void SetForegroundWindow(std::uint64_t window) { m_foreground = window; }
    void SetWindowUnderCursor(std::uint64_t window) { m_underCursor = window; }
    void SetPointer(ScreenPoint point) { m_pointer = point; }
    void SetIdleMilliseconds(std::optional<std::uint64_t> idle) { m_idle = idle; }
    // Which features the fake display has (all by default).
    void SetCapabilities(bool watch, bool idle, bool simulate);
    // Combinations another program holds: GrabKeys reports them and does not take them.
    void SetHeldElsewhere(std::vector<KeyGrab> combinations) { m_heldElsewhere = std::move(combinations); }

    // ---- What the program did ----
    const std::vector<Simulated>& SimulatedInput() const { return m_simulated; }
    bool Started() const { return m_sink != nullptr; }
    int ForegroundQueries() const { return m_foregroundQueries; }
    // The combinations the program holds now.
    const std::vector<KeyGrab>& Grabs() const { return m_grabs; }

    // ---- InputPlatform ----
    bool CanWatchInput() const override { return m_canWatch; }
    bool CanReadIdleTime() const override { return m_canIdle; }
    bool CanSimulateInput() const override { return m_canSimulate; }
    bool StartRawInput(RawInputSink* sink) override;
    int EventDescriptor() const override { return -1; }
    void Dispatch() override {}
    bool HasUndeliveredEvents() const override { return false; }
    std::vector<KeyGrab> GrabKeys(std::span<const KeyGrab> combinations) override;
    bool KeyDown(std::uint8_t virtualKey) const override { return m_keys.Down(virtualKey); }
    std::uint64_t ForegroundWindow() override;
    std::uint64_t WindowUnderCursor() override { return m_underCursor; }
    std::optional<std::uint64_t> IdleMilliseconds() override { return m_canIdle ? m_idle : std::nullopt; }
    bool SendKeys(std::span<const KeyStroke> strokes) override;
    bool SendClick(int x, int y, std::uint8_t button) override;
    bool SendPointerMove(int x, int y) override;
    bool SendButton(std::uint8_t button, bool down) override;
    std::optional<ScreenPoint> PointerPosition() override { return m_pointer; }

private:
    RawInputSink* m_sink = nullptr;
    KeyDownState m_keys;
    std::uint32_t m_timeMs = 1000;
    std::uint64_t m_foreground = 0;
    std::uint64_t m_underCursor = 0;
    std::optional<std::uint64_t> m_idle = 0;
    ScreenPoint m_pointer{400, 300};
    bool m_canWatch = true;
    bool m_canIdle = true;
    bool m_canSimulate = true;
    int m_foregroundQueries = 0;
    std::vector<Simulated> m_simulated;
    std::vector<KeyGrab> m_grabs;
    std::vector<KeyGrab> m_heldElsewhere;
};

} // namespace velkin
