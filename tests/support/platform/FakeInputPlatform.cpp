/*
 * Plays the input platform for tests, without a display. Events from the test and from the Send
 * methods both pass through Feed, which updates the key state and then tells the sink. The Send
 * methods also record each request in m_simulated, with the busy state at that moment. A sink must
 * be set with StartRawInput before GrabKeys can hold anything.
 */
#include "tests/support/platform/FakeInputPlatform.h"

#include "platform/InputBusy.h"

#include <algorithm>
#include <vector>

namespace velkin {

void FakeInputPlatform::Feed(const RawInputEvent& event) {
    // The fake has no key codes of its own: a key is known by its virtual-key code.
    if (event.kind == RawInputEvent::Kind::KeyDown)
        m_keys.Press(event.code, event.code);
    else if (event.kind == RawInputEvent::Kind::KeyUp)
        m_keys.Release(event.code);
    // Comes after the key state is updated, so the sink finds it current; the state is kept even
    // when nobody watches.
    if (m_sink && m_canWatch)
        m_sink->OnRawInput(event);
}

void FakeInputPlatform::PressKey(std::uint8_t virtualKey) {
    Feed({RawInputEvent::Kind::KeyDown, virtualKey, m_timeMs});
}

void FakeInputPlatform::ReleaseKey(std::uint8_t virtualKey) {
    Feed({RawInputEvent::Kind::KeyUp, virtualKey, m_timeMs});
}

void FakeInputPlatform::TypeCombination(std::initializer_list<std::uint8_t> virtualKeys) {
    for (const std::uint8_t key : virtualKeys)
        PressKey(key);
    // Released in reverse order: Ctrl, Shift, A go down, then A, Shift, Ctrl come up, so the
    // modifiers are still held when A is released.
    std::vector<std::uint8_t> reversed(virtualKeys);
    std::reverse(reversed.begin(), reversed.end());
    for (const std::uint8_t key : reversed)
        ReleaseKey(key);
}

void FakeInputPlatform::PressButton(std::uint8_t button) {
    Feed({RawInputEvent::Kind::ButtonDown, button, m_timeMs});
}

void FakeInputPlatform::ReleaseButton(std::uint8_t button) {
    Feed({RawInputEvent::Kind::ButtonUp, button, m_timeMs});
}

void FakeInputPlatform::SetCapabilities(bool watch, bool idle, bool simulate) {
    m_canWatch = watch;
    m_canIdle = idle;
    m_canSimulate = simulate;
}

bool FakeInputPlatform::StartRawInput(RawInputSink* sink) {
    if (!m_canWatch)
        return false;
    m_sink = sink;
    // A null sink ends the watching and drops the grabs with it.
    if (!sink)
        m_grabs.clear();
    return true;
}

std::vector<KeyGrab> FakeInputPlatform::GrabKeys(std::span<const KeyGrab> combinations) {
    // Each call replaces the earlier set. If B is in m_heldElsewhere, asking for A and B holds A
    // and returns B.
    m_grabs.clear();
    std::vector<KeyGrab> refused;
    if (!m_sink)
        return refused;
    for (const KeyGrab& combination : combinations) {
        if (std::find(m_heldElsewhere.begin(), m_heldElsewhere.end(), combination) != m_heldElsewhere.end())
            refused.push_back(combination);
        else
            m_grabs.push_back(combination);
    }
    return refused;
}

std::uint64_t FakeInputPlatform::ForegroundWindow() {
    ++m_foregroundQueries;
    return m_foreground;
}

bool FakeInputPlatform::SendKeys(std::span<const KeyStroke> strokes) {
    if (!m_canSimulate || strokes.empty())
        return false;
    // Lasts until the return, so the sink is called by Feed while the scope is still open.
    InputBusyScope busy;
    for (const KeyStroke& stroke : strokes) {
        m_simulated.push_back({Simulated::Kind::Key, stroke, 0, 0, 0, InputBusy()});
        // As on a real display, the program's own strokes come back as raw input.
        Feed({stroke.down ? RawInputEvent::Kind::KeyDown : RawInputEvent::Kind::KeyUp, stroke.virtualKey, m_timeMs});
    }
    return true;
}

bool FakeInputPlatform::SendClick(int x, int y, std::uint8_t button) {
    if (!m_canSimulate || button == 0)
        return false;
    InputBusyScope busy;
    m_simulated.push_back({Simulated::Kind::Click, {}, x, y, button, InputBusy()});
    Feed({RawInputEvent::Kind::ButtonDown, button, m_timeMs});
    Feed({RawInputEvent::Kind::ButtonUp, button, m_timeMs});
    return true;
}

bool FakeInputPlatform::SendPointerMove(int x, int y) {
    if (!m_canSimulate)
        return false;
    // Kept for SendButton, which has no position of its own. A move feeds no event to the sink.
    m_pointer = {x, y};
    m_simulated.push_back({Simulated::Kind::Move, {}, x, y, 0, InputBusy()});
    return true;
}

bool FakeInputPlatform::SendButton(std::uint8_t button, bool down) {
    if (!m_canSimulate || button == 0)
        return false;
    InputBusyScope busy;
    // The key stroke only carries the down flag here. The position is that of the last
    // SendPointerMove; SendClick does not change it, so a move to 10,20 and a click at 50,60 still
    // leave 10,20.
    m_simulated.push_back({Simulated::Kind::Button, {0, down}, m_pointer.x, m_pointer.y, button, InputBusy()});
    Feed({down ? RawInputEvent::Kind::ButtonDown : RawInputEvent::Kind::ButtonUp, button, m_timeMs});
    return true;
}

} // namespace velkin
