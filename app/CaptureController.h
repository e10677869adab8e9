#pragma once

#include "app/DesktopFill.h"
#include "capture/CaptureFlows.h"
#include "platform/WindowBackends.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace velkin {

class InputPlatform;
class ItemStore;

// Runs the grab and fill actions of the hot keys (codes 2 to 7 and 11) over the desktop's
// windows, accessibility, input and clipboard, and hands their feedback to the work window.
class CaptureController final : private CaptureHost {
public:
    using Clock = std::chrono::steady_clock;
    using NoticeSink = std::function<void(int image, const std::string& caption, const std::string& text)>;
    using StoredSink = std::function<void(const std::string& uuid)>;

    // `input` and `store` must outlive this object.
    CaptureController(InputPlatform& input, WindowBackends backends, ItemStore& store, NoticeSink notice,
                      StoredSink stored);

    // One action; `pressedAt` is when its hot key was seen, for the measurement the trace
    // reports (`trace` gets one line per grab of a link, and one per paste saying whether it
    // was sent or withheld).
    void Run(int code, int argument, WindowId window, Clock::time_point pressedAt,
             const std::function<void(const std::string&)>& trace);

    DesktopFill& Desktop() { return m_desktop; }
    // The flows and windows, for the drops that become links and notes like grabs do.
    CaptureFlows& Flows() { return m_flows; }
    WindowSystem& Windows() { return *m_backends.windows; }

private:
    void ShowGrabNotice(int image, const std::string& caption, const std::string& text) override;
    void InsertStoredItem(const std::string& uuid) override;

    WindowBackends m_backends;
    DesktopFill m_desktop;
    NoticeSink m_notice;
    StoredSink m_stored;
    CaptureFlows m_flows;
};

} // namespace velkin
