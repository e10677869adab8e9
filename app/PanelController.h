#pragma once

#include "app/PanelWindow.h"

#include <string>

namespace velkin {

class CVkWorkWnd;
class ItemStore;
class WorkUi;

// The work window's reach to the main panel: the panel codes, the refresh, the conflict
// messages, "Open Velkin" and help, and what the panel asks back (view state, help database,
// the end of the first start).
class PanelController final : public PanelHost {
public:
    PanelController(CVkWorkWnd& work, WorkUi& ui, ItemStore& store);

    void Attach(PanelWindow* panel) { m_panel = panel; }
    PanelWindow* Panel() const { return m_panel; }

    // WM_VK_PANEL codes 1, 3, 4, 6 and 8.
    void OnPanelCode(int code);
    // WM_VK_REFRESH.
    void OnRefresh();
    // WM_VK_CONFLICT 1 (show the conflict view) and 2 (resolve with the conflict item).
    void OnConflict(int code);
    // Command 32771.
    void ShowMainWindow();
    // Command 32817, and the first start's welcome.
    void ShowHelp(bool welcome);
    // The first database opened: the panel as the settings remember it.
    void ShowAsRemembered();
    // A grab stored `uuid`: one node in the tree and the information line, no refill.
    void OnItemStored(const std::string& uuid);
    void RefreshInfoLine();
    // Before the settings are saved at exit.
    void SavePlacement();
    // The editor's pending changes, before the program locks (`lock`), exits or leaves the
    // open database; false when the store did not take them (the editor keeps them and says
    // why).
    bool SaveEdits(bool lock);

    const std::string& ConflictItem() const { return m_conflictItem; }
    bool ConflictedMode() const { return m_conflictItem.size() == 22; }

    DbStateBlock& ViewState() override;
    void PostToWork(int message, long long first) override;
    void SetConflictItem(const std::string& uuid) override;
    void ClearConflictItem() override;
    bool EnterHelpDatabase() override;
    void LeaveHelpDatabase() override;
    void FirstRunDone() override;

private:
    CVkWorkWnd& m_work;
    WorkUi& m_ui;
    ItemStore& m_store;
    PanelWindow* m_panel = nullptr;
    std::string m_conflictItem;
};

} // namespace velkin
