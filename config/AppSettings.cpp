/*
 * Builds the default settings record and keeps the one live copy, which Settings() hands out by
 * reference and ResetSettings() overwrites in place, so references already held stay valid and see
 * the defaults.
 */
#include "config/AppSettings.h"

#include <cstring>
#include <type_traits>

namespace velkin {

static_assert(std::is_trivially_copyable_v<AppSettings> && std::is_standard_layout_v<AppSettings>,
              "the record is copied to and from its stored bytes");

AppSettings DefaultSettings() {
    AppSettings s{}; // every field zero: the layout has no padding to leave undefined
    s.nSize = AppSettings::kSize;
    s.nMarker = AppSettings::kMarker;
    for (int slot = 0; slot < kHotKeySlots; ++slot)
        s.hotKeys[slot] = kDefaultHotKeys[static_cast<std::size_t>(slot)];
    s.nIdleMinutes = 3;
    s.bAutoLock = 1;
    s.bGrabNotice = 1;
    s.nBasketLeft = 200;
    s.nBasketTop = 200;
    s.colours[1] = 0x00A68377;
    s.nTreeWidth = 250;
    s.bShowLinkFields = 1;
    s.bPanelVisible = 1;
    s.bBasketVisible = 1;
    return s;
}

AppSettings& Settings() {
    static AppSettings settings = DefaultSettings();
    return settings;
}

void ResetSettings() {
    Settings() = DefaultSettings();
}

// The view points into the record, so it must not outlive it; strnlen stops at the field's size
// when no zero byte ends the text.
std::string_view PendingQuestionText(const AppSettings& settings) {
    const char* text = settings.szPendingQuestions;
    return std::string_view(text, ::strnlen(text, AppSettings::kPendingQuestionsSize));
}

} // namespace velkin
