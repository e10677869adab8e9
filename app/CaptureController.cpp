/*
 * Turns a hot key's action code into one call on the capture flows and, when a trace is given,
 * reports the outcome as text. The flows work on the windows, accessibility and desktop input held
 * here, and reach back through the two host callbacks, which forward to the sinks passed at
 * construction.
 */
#include "app/CaptureController.h"

#include "capture/BrowserRegistry.h"
#include "capture/HotKeyActions.h"

#include <cstdio>
#include <optional>

namespace velkin {

// m_flows takes references into the members before it, so it must stay declared last; both backend
// pointers must be non-null.
CaptureController::CaptureController(InputPlatform& input, WindowBackends backends, ItemStore& store, NoticeSink notice,
                                     StoredSink stored)
    : m_backends(std::move(backends)), m_desktop(input), m_notice(std::move(notice)), m_stored(std::move(stored)),
      m_flows(*m_backends.windows, *m_backends.accessibility, m_desktop, store, TheBrowserRegistry(), *this) {}

void CaptureController::Run(int code, int argument, WindowId window, Clock::time_point pressedAt,
                            const std::function<void(const std::string&)>& trace) {
    // A running total, so this action's share is the difference taken after it.
    const auto waitedBefore = m_backends.accessibility->TimeInQueries();
    // Stays empty for actions that are not pastes, which keeps them apart from a withheld paste.
    std::optional<bool> pasted;
    switch (code) {
    case kActionGrabLink:
    case kActionGrabLinkByClick:
        m_flows.GrabLink(window);
        break;
    case kActionGrabNote:
        m_flows.GrabNote(window);
        break;
    case kActionPasteLogin:
        pasted = m_flows.PasteWebsiteLogin(window, false);
        break;
    case kActionPastePassword:
        pasted = m_flows.PasteWebsiteLogin(window, true);
        break;
    case kActionOpenLinkByKey:
        m_flows.OpenLinkByKey(argument);
        break;
    case kActionPasteNoteByKey:
        pasted = m_flows.PasteNoteByKey(argument, window);
        break;
    default:
        return;
    }
    if (!trace)
        return;
    // A website login that is not pasted has told the user why in the notice (a note paste by
    // key says nothing); the trace tells a test that the action is over either way.
    if (pasted) {
        trace("paste " + std::to_string(code) + (*pasted ? " sent" : " withheld"));
        return;
    }
    if (code != kActionGrabLink)
        return;
    using Ms = std::chrono::duration<double, std::milli>;
    // Counted from the key press, so any delay before Run is included, while the accessibility
    // time covers only the flow.
    const double total = Ms(Clock::now() - pressedAt).count();
    const double waited = Ms(m_backends.accessibility->TimeInQueries() - waitedBefore).count();
    char line[96];
    std::snprintf(line, sizeof line, "grab %d took %.1f ms, %.1f ms in accessibility", code, total, waited);
    trace(line);
}

void CaptureController::ShowGrabNotice(int image, const std::string& caption, const std::string& text) {
    m_notice(image, caption, text);
}

// An empty sink would throw std::bad_function_call.
void CaptureController::InsertStoredItem(const std::string& uuid) {
    m_stored(uuid);
}

} // namespace velkin
