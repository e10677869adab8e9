/*
 * Carries the option values between the dialog and AppSettings: Current builds the copy the dialog
 * edits, and Apply writes it back, saves it and tells the rest of the program. Apply compares old
 * and new values before it overwrites them. Messages and hooks follow only once the settings hold
 * the new values, because a receiver may read them there.
 */
#include "app/OptionsController.h"

#include "app/CVkWorkWnd.h"
#include "app/ShellIntegration.h"
#include "app/WorkMessages.h"
#include "app/WorkUi.h"
#include "config/AppSettings.h"
#include "config/SettingsStore.h"

#include <filesystem>

namespace velkin {

OptionsController::OptionsController(CVkWorkWnd& work, WorkUi& ui, std::string programPath)
    : m_work(work), m_ui(ui), m_programPath(std::move(programPath)) {}

void OptionsController::Run() {
    // m_open stays set as long as the dialog runs, so a command that arrives meanwhile opens no
    // second one.
    if (m_work.Locked() || m_open)
        return;
    m_open = true;
    m_ui.RunOptionsDialog(*this);
    m_open = false;
}

OptionValues OptionsController::Current() const {
    const AppSettings& s = Settings();
    OptionValues v;
    for (int slot = 0; slot < kHotKeySlots; ++slot)
        v.hotKeys[slot] = s.hotKeys[slot];
    v.idleMinutes = s.nIdleMinutes;
    v.autoLock = s.bAutoLock != 0;
    v.grabNotice = s.bGrabNotice != 0;
    v.loginEverySync = s.bLoginEverySync != 0;
    // A stored policy above 2 is shown as 0, the fallback Apply uses too: 7 becomes 0.
    v.updatePolicy = s.nUpdatePolicy <= 2 ? s.nUpdatePolicy : 0;
    // Asked afresh each time, since Apply keeps this switch in the autostart entry and not in the
    // settings.
    v.autostart = AutostartIsOn(m_programPath);
    v.actionWay = m_actionWay;
    v.sessionLacks = m_sessionLacks;
    v.heldElsewhere = m_heldElsewhere;
    return v;
}

void OptionsController::Apply(const OptionValues& values) {
    if (values.autostart) {
        WriteAutostartEntry(m_programPath);
    } else {
        std::error_code ec;
        // With the error code remove does not throw, and an entry that is already gone is no
        // error.
        std::filesystem::remove(AutostartEntryPath(), ec);
    }
    AppSettings& s = Settings();
    const bool lockChanged = (s.bAutoLock != 0) != values.autoLock;
    const bool loginChanged = (s.bLoginEverySync != 0) != values.loginEverySync;
    bool hotKeysChanged = false;
    for (int slot = 0; slot < kHotKeySlots; ++slot)
        if (slot != kGrabNote && !(s.hotKeys[slot] == values.hotKeys[slot])) {
            s.hotKeys[slot] = values.hotKeys[slot];
            hotKeysChanged = true;
        }
    // Zero minutes would lock at the first idle second, again after every unlock.
    s.nIdleMinutes = values.idleMinutes > 0 ? values.idleMinutes : 1;
    s.bAutoLock = values.autoLock ? 1 : 0;
    s.bGrabNotice = values.grabNotice ? 1 : 0;
    s.bLoginEverySync = values.loginEverySync ? 1 : 0;
    s.nUpdatePolicy =
        static_cast<std::uint8_t>(values.updatePolicy >= 0 && values.updatePolicy <= 2 ? values.updatePolicy : 0);
    if (lockChanged)
        m_work.Post(WM_VK_LOCKTIMER, 1, values.autoLock ? 1 : 0);
    if (loginChanged)
        m_work.Post(WM_VK_LOCKTIMER, 2, values.loginEverySync ? 1 : 0);
    SaveSettings();
    // Called on every OK without comparing values, unlike the two hooks below.
    if (m_syncSettingsChanged)
        m_syncSettingsChanged();
    if (hotKeysChanged && m_keyGrabsChanged)
        m_keyGrabsChanged();
    if (hotKeysChanged && m_hotKeysChanged)
        m_hotKeysChanged();
}

} // namespace velkin
