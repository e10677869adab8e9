#pragma once

#include "platform/InputPlatform.h"
#include "platform/KeyDownState.h"
#include "platform/linux/SleepAwareIdle.h"
#include "platform/linux/X11InputResources.h"
#include "platform/linux/X11KeyCodeMap.h"

#include <array>

union _XEvent;

namespace velkin {

// Desktop input on an X server, over a connection of its own (the toolkit keeps its own):
// XInput 2 raw key and button events selected on the root window, which arrive whatever window
// has the focus; the keys held followed from those events; _NET_ACTIVE_WINDOW (else the input
// focus) as the foreground window; passive key grabs on the root window for the hot keys, so
// that the program in front does not get them too; the XScreenSaver extension's idle time with the time slept
// added; XTest for simulated input.
class X11InputPlatform final : public InputPlatform {
public:
    // Opens the connection and learns which extensions the server has; what is missing is
    // written to `log` once, here. `clocks` measure the time slept for the idle time.
    explicit X11InputPlatform(InputLog log, SleepClocks clocks = SleepClocks::Machine());
    ~X11InputPlatform() override;

    bool CanWatchInput() const override { return m_xiOpcode >= 0; }
    bool CanReadIdleTime() const override { return m_idleInfo != nullptr; }
    bool CanSimulateInput() const override { return m_hasXTest; }

    bool StartRawInput(RawInputSink* sink) override;
    int EventDescriptor() const override;
    void Dispatch() override;
    bool HasUndeliveredEvents() const override;
    std::vector<KeyGrab> GrabKeys(std::span<const KeyGrab> combinations) override;

    bool KeyDown(std::uint8_t virtualKey) const override { return m_keys.Down(virtualKey); }
    std::uint64_t ForegroundWindow() override;
    std::uint64_t WindowUnderCursor() override;
    std::optional<std::uint64_t> IdleMilliseconds() override;

    bool SendKeys(std::span<const KeyStroke> strokes) override;
    bool SendClick(int x, int y, std::uint8_t button) override;
    bool SendPointerMove(int x, int y) override;
    bool SendButton(std::uint8_t button, bool down) override;
    std::optional<ScreenPoint> PointerPosition() override;

private:
    void Handle(_XEvent& event);
    void HandleRaw(int type, const void* data);
    void DeliverKey(bool down, std::uint8_t keyCode, std::uint32_t timeMs);
    void ReadKeysHeld();
    bool HasClientState(unsigned long window);
    void LogOnce(bool& said, const std::string& line);
    std::vector<KeyGrab> TakeGrabs();
    void ReleaseGrabs();

    InputLog m_log;
    XDisplayHandle m_display;
    unsigned long m_root = 0; // the root window
    int m_xiOpcode = -1;
    int m_xkbEventBase = -1; // keyboard mapping changes arrive as XKB events
    bool m_hasXTest = false;
    XFreePtr<void> m_idleInfo; // an XScreenSaverInfo, filled at every idle reading
    unsigned long m_activeWindowAtom = 0;
    unsigned long m_wmStateAtom = 0;
    RawInputSink* m_sink = nullptr;
    bool m_selected = false;
    X11KeyCodeMap m_keyMap;
    KeyDownState m_keys;
    std::array<bool, 256> m_rawDown{}; // by key code, as the key events delivered left them
    SleepAwareIdle m_sleep;
    bool m_saidUnreadable = false;
    bool m_saidNoRawInput = false;
    // The combinations asked for, and the passive grabs held for them: key code and modifier
    // mask, each also held with the lock modifiers.
    std::vector<KeyGrab> m_wantedGrabs;
    struct HeldGrab {
        int keyCode;
        unsigned int modifiers;
    };
    std::vector<HeldGrab> m_heldGrabs;
};

} // namespace velkin
