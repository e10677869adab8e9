#pragma once

#include "store/records/DbStateBlock.h"

#include <string>

namespace velkin {

// An item the store has just added outside the panel (a grab, a drop), as the tree shows it.
struct StoredItem {
    std::string uuid;
    std::string title;
    std::string url;
    int browser = 0;
};

// The main panel as the work window drives it. All calls on the user-interface thread.
class PanelWindow {
public:
    virtual ~PanelWindow() = default;

    // Shown on request of the work window: the first time as the settings remember it, later
    // brought to the front and slid in from a docked edge.
    virtual void ShowFromWork() = 0;
    virtual void HideFromWork() = 0;
    virtual bool Shown() const = 0;
    // Topmost again after a restore from the maximized state.
    virtual void MakeTopmost() = 0;
    // After a database change: the tree filled for the current view, the title, the fold
    // button and the information line.
    virtual void Reload() = 0;
    virtual void RefreshInfoLine() = 0;
    // One node for an item stored elsewhere, without refilling the tree.
    virtual void ShowStoredItem(const StoredItem& item) = 0;
    virtual void EnterConflictedMode(const std::string& uuid) = 0;
    virtual void LeaveConflictedMode() = 0;
    // The help view over the help database; `welcome` is the first start's.
    virtual void ShowHelpView(bool welcome) = 0;
    virtual bool InHelpView() const = 0;
    // The window's place and size into the settings (at exit).
    virtual void SavePlacement() = 0;
    // The note editor's pending changes written (before a lock or the exit); with `lock`, a
    // protected item it has opened is locked again. False when a change could not be written:
    // the editor keeps it (and the item open) and says why.
    virtual bool SaveEdits(bool lock) {
        (void)lock;
        return true;
    }
};

// What the main panel asks of the program around it.
class PanelHost {
public:
    // The open database's view state: current, return view, filter, remembered selections.
    virtual DbStateBlock& ViewState() = 0;
    // Posts a private message of the work window (WM_VK_PANEL codes, WM_VK_SYNC, WM_VK_CONFLICT).
    virtual void PostToWork(int message, long long first) = 0;
    // The item whose conflict is viewed or resolved ("View conflict", "Use this to solve").
    virtual void SetConflictItem(const std::string& uuid) = 0;
    // Conflicted mode ended by the Back button.
    virtual void ClearConflictItem() = 0;
    // The help database instead of the user's (true when it opened), and back again.
    virtual bool EnterHelpDatabase() = 0;
    virtual void LeaveHelpDatabase() = 0;
    // "Start" at the end of the first start's welcome: the database is opened or created.
    virtual void FirstRunDone() = 0;

protected:
    ~PanelHost() = default;
};

} // namespace velkin
