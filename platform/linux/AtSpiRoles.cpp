#include "platform/linux/AtSpiRoles.h"

#include "platform/AccessibleObject.h"

namespace velkin {

int MsaaRoleOf(AtspiRole role) {
    switch (role) {
    case ATSPI_ROLE_TITLE_BAR:
        return accessible_role::kTitleBar;
    case ATSPI_ROLE_MENU_BAR:
        return 2;
    case ATSPI_ROLE_SCROLL_BAR:
        return 3;
    case ATSPI_ROLE_ALERT:
    case ATSPI_ROLE_NOTIFICATION:
        return 8;
    case ATSPI_ROLE_FRAME:
    case ATSPI_ROLE_WINDOW:
        return accessible_role::kWindow;
    case ATSPI_ROLE_MENU:
    case ATSPI_ROLE_POPUP_MENU:
        return 11;
    case ATSPI_ROLE_MENU_ITEM:
    case ATSPI_ROLE_CHECK_MENU_ITEM:
    case ATSPI_ROLE_RADIO_MENU_ITEM:
    case ATSPI_ROLE_TEAROFF_MENU_ITEM:
        return 12;
    case ATSPI_ROLE_TOOL_TIP:
        return 13;
    case ATSPI_ROLE_APPLICATION:
        return 14;
    case ATSPI_ROLE_DOCUMENT_WEB:
    case ATSPI_ROLE_DOCUMENT_FRAME:
    case ATSPI_ROLE_DOCUMENT_TEXT:
    case ATSPI_ROLE_DOCUMENT_EMAIL:
    case ATSPI_ROLE_DOCUMENT_PRESENTATION:
    case ATSPI_ROLE_DOCUMENT_SPREADSHEET:
        return accessible_role::kDocument;
    case ATSPI_ROLE_PANEL:
    case ATSPI_ROLE_SCROLL_PANE:
    case ATSPI_ROLE_SPLIT_PANE:
    case ATSPI_ROLE_INTERNAL_FRAME:
        return accessible_role::kPane;
    case ATSPI_ROLE_CHART:
        return 17;
    case ATSPI_ROLE_DIALOG:
    case ATSPI_ROLE_FILE_CHOOSER:
        return 18;
    case ATSPI_ROLE_GROUPING:
        return accessible_role::kGrouping;
    case ATSPI_ROLE_SEPARATOR:
        return 21;
    case ATSPI_ROLE_TOOL_BAR:
        return 22;
    case ATSPI_ROLE_STATUS_BAR:
        return 23;
    case ATSPI_ROLE_TABLE:
    case ATSPI_ROLE_TREE_TABLE:
        return 24;
    case ATSPI_ROLE_COLUMN_HEADER:
        return 25;
    case ATSPI_ROLE_ROW_HEADER:
        return 26;
    case ATSPI_ROLE_TABLE_ROW:
        return 28;
    case ATSPI_ROLE_TABLE_CELL:
        return 29;
    case ATSPI_ROLE_LINK:
        return 30;
    case ATSPI_ROLE_LIST:
    case ATSPI_ROLE_LIST_BOX:
        return 33;
    case ATSPI_ROLE_LIST_ITEM:
        return 34;
    case ATSPI_ROLE_TREE:
        return 35;
    case ATSPI_ROLE_TREE_ITEM:
        return 36;
    case ATSPI_ROLE_PAGE_TAB:
        return 37;
    case ATSPI_ROLE_IMAGE:
    case ATSPI_ROLE_ICON:
        return 40;
    case ATSPI_ROLE_LABEL:
    case ATSPI_ROLE_STATIC:
        return 41;
    case ATSPI_ROLE_ENTRY:
    case ATSPI_ROLE_TEXT:
    case ATSPI_ROLE_PASSWORD_TEXT:
    case ATSPI_ROLE_EDITBAR:
        return accessible_role::kEditableText;
    case ATSPI_ROLE_PUSH_BUTTON:
    case ATSPI_ROLE_TOGGLE_BUTTON:
        return 43;
    case ATSPI_ROLE_CHECK_BOX:
        return 44;
    case ATSPI_ROLE_RADIO_BUTTON:
        return 45;
    case ATSPI_ROLE_COMBO_BOX:
        return 46;
    case ATSPI_ROLE_PROGRESS_BAR:
        return 48;
    case ATSPI_ROLE_DIAL:
        return 49;
    case ATSPI_ROLE_SLIDER:
        return 51;
    case ATSPI_ROLE_SPIN_BUTTON:
        return 52;
    case ATSPI_ROLE_ANIMATION:
        return 54;
    case ATSPI_ROLE_PAGE_TAB_LIST:
        return 60;
    default:
        return accessible_role::kNone;
    }
}

bool IsDocumentRole(AtspiRole role) {
    return MsaaRoleOf(role) == accessible_role::kDocument;
}

bool IsTextEntryRole(AtspiRole role) {
    // A password field's text is never read: only its role is of interest.
    return role == ATSPI_ROLE_ENTRY || role == ATSPI_ROLE_TEXT || role == ATSPI_ROLE_EDITBAR;
}

std::uint32_t MsaaStateOf(AtspiStateSet* states) {
    using namespace accessible_state;
    if (!states || atspi_state_set_contains(states, ATSPI_STATE_DEFUNCT))
        return kInvisible | kUnavailable;
    const auto has = [states](AtspiStateType state) { return atspi_state_set_contains(states, state) != FALSE; };
    std::uint32_t bits = 0;
    if (!has(ATSPI_STATE_SHOWING))
        bits |= kInvisible;
    if (!has(ATSPI_STATE_ENABLED))
        bits |= kUnavailable;
    if (has(ATSPI_STATE_SELECTED))
        bits |= kSelected;
    if (has(ATSPI_STATE_FOCUSED))
        bits |= kFocused;
    if (has(ATSPI_STATE_CHECKED))
        bits |= kChecked;
    if (has(ATSPI_STATE_READ_ONLY))
        bits |= kReadOnly;
    if (has(ATSPI_STATE_FOCUSABLE))
        bits |= kFocusable;
    return bits;
}

std::uint32_t EntryStateOf(AtspiRole role, AtspiStateSet* states) {
    using namespace accessible_state;
    if (role != ATSPI_ROLE_PASSWORD_TEXT && !IsTextEntryRole(role))
        return 0;
    std::uint32_t bits = role == ATSPI_ROLE_PASSWORD_TEXT ? kProtected : 0;
    if (!states || !atspi_state_set_contains(states, ATSPI_STATE_EDITABLE))
        bits |= kReadOnly;
    return bits;
}

} // namespace velkin
