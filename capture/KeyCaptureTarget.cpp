/*
 * Holds one unowned pointer, null while nothing captures; setting replaces it, and clearing works
 * only for the target still registered.
 */
#include "capture/KeyCaptureTarget.h"

namespace velkin {
namespace {

KeyCaptureTarget* g_target = nullptr;

} // namespace

void SetKeyCaptureTarget(KeyCaptureTarget* target) {
    g_target = target;
}

void ClearKeyCaptureTarget(const KeyCaptureTarget* target) {
    if (g_target == target)
        g_target = nullptr;
}

KeyCaptureTarget* CurrentKeyCaptureTarget() {
    return g_target;
}

} // namespace velkin
