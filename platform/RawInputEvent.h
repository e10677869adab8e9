#pragma once

#include <cstdint>

namespace velkin {

// One key or mouse button event of the whole desktop, whatever window has the focus.
struct RawInputEvent {
    enum class Kind : std::uint8_t { KeyDown, KeyUp, ButtonDown, ButtonUp };

    Kind kind = Kind::KeyDown;
    // Key events: the Windows virtual-key code of the key (kNoVirtualKey when it has none).
    // Button events: the button number, 1 left, 2 middle, 3 right, higher for the others.
    std::uint8_t code = 0;
    // When the input happened, in milliseconds of a clock that wraps around; only differences
    // between two events mean anything.
    std::uint32_t timeMs = 0;

    bool IsKey() const { return kind == Kind::KeyDown || kind == Kind::KeyUp; }
};

// The virtual-key code of a key that has none.
inline constexpr std::uint8_t kNoVirtualKey = 0xFF;
inline constexpr std::uint8_t kMiddleButton = 2;

// Receives raw input on the user-interface thread, one event at a time, in the order the
// events happened.
class RawInputSink {
public:
    virtual void OnRawInput(const RawInputEvent& event) = 0;

protected:
    ~RawInputSink() = default;
};

} // namespace velkin
