#pragma once

#include "config/HotKey.h"

#include <functional>
#include <string>

namespace velkin {

class CVkWorkWnd;
class WorkUi;

// The values the option pages edit. The dialog works on a copy; nothing reaches the settings
// before OK.
struct OptionValues {
    HotKey hotKeys[kHotKeySlots] = {};
    int idleMinutes = 3;
    bool autoLock = true;
    bool grabNotice = true;
    bool loginEverySync = false;
    int updatePolicy = 0; // 0 automatically, 1 ask first, 2 never check
    bool autostart = false;
};

// The options dialog's side in the work window (command 32773): one dialog at a time, never
// while locked; on OK the values go into the settings, which are saved at once, and take
// effect without a restart.
class OptionsController {
public:
    // `programPath` is what the autostart entry starts.
    OptionsController(CVkWorkWnd& work, WorkUi& ui, std::string programPath);

    // Command 32773.
    void Run();
    bool Open() const { return m_open; }

    // The values as they are now, for a dialog that opens.
    OptionValues Current() const;
    // OK: the values into the settings (slot 4 stays as it is: its combination is fixed), the
    // autostart entry written or removed, the lock timer and the sync sign-in told of changed
    // switches, the settings saved.
    void Apply(const OptionValues& values);

    // Called after OK when a setting the sync reads may have changed.
    void SetSyncSettingsHook(std::function<void()> hook) { m_syncSettingsChanged = std::move(hook); }

private:
    CVkWorkWnd& m_work;
    WorkUi& m_ui;
    std::string m_programPath;
    std::function<void()> m_syncSettingsChanged;
    bool m_open = false;
};

} // namespace velkin
