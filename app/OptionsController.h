#pragma once

#include "config/HotKey.h"

#include <functional>
#include <string>
#include <vector>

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
    // How the hot keys reach the program in this session, and what the session cannot do
    // (shown on the hot key page; nothing to edit).
    std::string actionWay;
    std::vector<std::string> sessionLacks;
    // The combinations another program holds, so that they could not be kept from it, by name.
    std::vector<std::string> heldElsewhere;
};

// The ways the hot keys reach the program.
inline constexpr char kWayX11Keyboard[] = "X11 keyboard";
inline constexpr char kWayPortal[] = "GlobalShortcuts portal";
inline constexpr char kWayCompositorBindings[] = "compositor bindings calling velkin-action";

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
    // Called after OK when a hot key combination changed.
    void SetHotKeysHook(std::function<void()> hook) { m_hotKeysChanged = std::move(hook); }
    // Called after OK when a hot key combination changed, to take the new combinations from
    // the display (beside the hook above, which the session's own way of binding sets).
    void SetKeyGrabsHook(std::function<void()> hook) { m_keyGrabsChanged = std::move(hook); }

    // What the hot key page shows of the session: the way in use (kWay…), and a line for each
    // thing the session cannot do.
    void SetActionWay(std::string way) { m_actionWay = std::move(way); }
    void AddSessionLack(std::string line) { m_sessionLacks.push_back(std::move(line)); }
    // The combinations that could not be taken from the display, by name; replaces the last.
    void SetHeldElsewhere(std::vector<std::string> names) { m_heldElsewhere = std::move(names); }

private:
    CVkWorkWnd& m_work;
    WorkUi& m_ui;
    std::string m_programPath;
    std::function<void()> m_syncSettingsChanged;
    std::function<void()> m_hotKeysChanged;
    std::function<void()> m_keyGrabsChanged;
    std::string m_actionWay = kWayX11Keyboard;
    std::vector<std::string> m_sessionLacks;
    std::vector<std::string> m_heldElsewhere;
    bool m_open = false;
};

} // namespace velkin
