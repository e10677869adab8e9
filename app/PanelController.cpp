/*
 * Passes the work window's messages on to the main panel and answers what the panel asks of the
 * program. The panel is attached from outside and may be missing, in which case the calls meant
 * for it do nothing. The conflict item and the view state link the two directions: the panel sets
 * an item or switches the database here, and later messages work with what that left behind.
 */
#include "app/PanelController.h"

#include "app/CVkWorkWnd.h"
#include "app/WorkMessages.h"
#include "app/WorkUi.h"
#include "app/WriteFailure.h"
#include "config/AppSettings.h"
#include "config/SettingsStore.h"
#include "config/XdgPaths.h"
#include "store/ItemStore.h"

namespace velkin {

namespace {
// The help database's private temporary file.
constexpr const char* kHelpFileName = "_6158-$";
} // namespace

PanelController::PanelController(CVkWorkWnd& work, WorkUi& ui, ItemStore& store)
    : m_work(work), m_ui(ui), m_store(store) {}

void PanelController::OnPanelCode(int code) {
    if (!m_panel)
        return;
    switch (code) {
    case kPanelHide:
        m_panel->HideFromWork();
        break;
    case kPanelHideThenShow:
        m_panel->HideFromWork();
        m_panel->ShowFromWork();
        break;
    case kPanelHideShowBasket:
        m_panel->HideFromWork();
        m_ui.ShowBasket(true);
        break;
    case kPanelTopmost:
        m_panel->MakeTopmost();
        break;
    case kPanelShow:
        m_panel->ShowFromWork();
        break;
    default:
        break;
    }
}

void PanelController::OnRefresh() {
    if (m_panel)
        m_panel->Reload();
}

void PanelController::OnConflict(int code) {
    if (code == 1) {
        // The mode counts as on only while the item has 22 characters, so a message handled after
        // the item was cleared does nothing.
        if (m_panel && ConflictedMode())
            m_panel->EnterConflictedMode(m_conflictItem);
    } else if (code == 2) {
        if (!ConflictedMode())
            return;
        // If the write fails, the panel stays in the conflict view and the item stays set, so the
        // same command can be tried again.
        if (!m_store.ResolveConflict(m_conflictItem)) {
            m_ui.ShowText(WriteFailureText(m_store));
            return;
        }
        if (m_panel)
            m_panel->LeaveConflictedMode();
        m_ui.ShowMessage(13);
    }
}

void PanelController::ShowMainWindow() {
    if (m_panel)
        m_panel->ShowFromWork();
}

void PanelController::ShowHelp(bool welcome) {
    if (m_panel)
        m_panel->ShowHelpView(welcome);
}

void PanelController::ShowAsRemembered() {
    if (m_panel && Settings().bPanelVisible)
        m_panel->ShowFromWork();
}

void PanelController::OnItemStored(const std::string& uuid) {
    if (!m_panel)
        return;
    StoredItem item;
    item.uuid = uuid;
    // An item that cannot be loaded still gets its node, with only the uuid filled in.
    if (const auto detail = m_store.LoadItem(uuid, "")) {
        item.title = detail->title;
        item.url = detail->url;
        item.browser = detail->browser;
    }
    m_panel->ShowStoredItem(item);
}

void PanelController::RefreshInfoLine() {
    if (m_panel)
        m_panel->RefreshInfoLine();
}

void PanelController::SavePlacement() {
    if (m_panel)
        m_panel->SavePlacement();
}

bool PanelController::SaveEdits(bool lock) {
    // Without a panel there are no edits to lose, so the answer is true.
    return !m_panel || m_panel->SaveEdits(lock);
}

DbStateBlock& PanelController::ViewState() {
    return m_work.ViewState();
}

void PanelController::PostToWork(int message, long long first) {
    m_work.Post(message, first);
}

void PanelController::SetConflictItem(const std::string& uuid) {
    m_conflictItem = uuid;
}

void PanelController::ClearConflictItem() {
    m_conflictItem.clear();
}

bool PanelController::EnterHelpDatabase() {
    // The editor's pending text goes to the database it was typed in, before the switch; what
    // the store does not take the editor keeps, tried again once that database is back.
    SaveEdits(false);
    // When the help is already open, the view state is the help's and not the user's, so it is not
    // saved. The save has to come before the reset below, which wipes the block.
    if (!m_store.InHelpDatabase())
        m_work.SaveViewState();
    // A failed open returns before the reset, so the view state in memory stays as it was.
    if (m_store.OpenHelpDatabase((PrivateTempFolder() / kHelpFileName).string()) != kOpenOk)
        return false;
    DbStateBlock& state = m_work.ViewState();
    state = DbStateBlock();
    m_store.LoadStateBlock(state);
    return true;
}

void PanelController::LeaveHelpDatabase() {
    SaveEdits(false);
    DbStateBlock& state = m_work.ViewState();
    // Cleared before the close: if the user's database does not come back, the block stays at its
    // defaults and does not keep the help's view.
    state = DbStateBlock();
    if (m_store.CloseHelpDatabase() == kOpenOk)
        m_store.LoadStateBlock(state);
}

void PanelController::FirstRunDone() {
    // The first start is ended before the message is posted, so its handler finds it already over.
    m_work.EndFirstRun();
    m_work.Post(WM_VK_DBSTART);
}

} // namespace velkin
