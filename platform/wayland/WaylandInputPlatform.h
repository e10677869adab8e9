#pragma once

#include "platform/InputPlatform.h"
#include "platform/wayland/WaylandIdle.h"
#include "platform/wayland/WaylandWindows.h"
#include "platform/wayland/WtypeKeys.h"

#include <memory>
#include <string>
#include <vector>

namespace velkin {

// Input in a Wayland session. A Wayland client sees no other client's input, so there is no
// raw input and no pointer: global actions come through the compositor's bindings or the
// desktop portal instead. The foreground window comes from the compositor (WaylandWindows),
// the idle time from WaylandIdle, and key strokes are sent through the virtual keyboard
// protocol by `wtype`.
class WaylandInputPlatform final : public InputPlatform {
public:
    explicit WaylandInputPlatform(InputLog log);

    bool CanWatchInput() const override { return false; }
    bool CanReadIdleTime() const override { return m_idle.Using() != WaylandIdle::Source::None; }
    bool CanSimulateInput() const override { return m_haveWtype; }
    std::vector<std::string> SessionLimits() const override { return m_limits; }

    bool StartRawInput(RawInputSink*) override { return false; }
    int EventDescriptor() const override { return -1; }
    void Dispatch() override {}
    bool HasUndeliveredEvents() const override { return false; }
    bool KeyDown(std::uint8_t) const override { return false; }
    std::uint64_t ForegroundWindow() override { return m_windows.ActiveWindow(); }
    std::uint64_t WindowUnderCursor() override { return 0; }
    std::optional<std::uint64_t> IdleMilliseconds() override { return m_idle.IdleMilliseconds(); }

    bool SendKeys(std::span<const KeyStroke> strokes) override;
    bool SendClick(int, int, std::uint8_t) override { return false; }
    bool SendPointerMove(int, int) override { return false; }
    bool SendButton(std::uint8_t, bool) override { return false; }
    std::optional<ScreenPoint> PointerPosition() override { return std::nullopt; }

private:
    WaylandWindows m_windows;
    WaylandIdle m_idle;
    WtypeKeys m_keys;
    bool m_haveWtype = false;
    std::vector<std::string> m_limits;
};

} // namespace velkin
