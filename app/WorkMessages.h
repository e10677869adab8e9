#pragma once

#include <string_view>

namespace velkin {

// The product's title: the tray icon's tip and the caption of the program's message boxes.
inline constexpr std::string_view kProductTitle = "Velkin";

// The work window's private messages. The numbers are fixed: other windows and the workers
// post them, and they travel as queued events with their two parameters.
enum WorkMessage : int {
    WM_COMMAND = 0x0111, // a menu or button command posted by another window: first = its id
    WM_VK_HOTKEY = 0x565,
    WM_VK_PANEL = 0x566,
    WM_VK_REFRESH = 0x572,
    WM_VK_DROP = 0x574,
    WM_VK_DBSTART = 0x575,
    WM_VK_DBOPENED = 0x576,
    WM_VK_PWDREFRESH = 0x577, // to the password dialog: apply the texts again
    WM_VK_PANELREFRESH = 0x578,
    WM_VK_LOCKTIMER = 0x579,
    WM_VK_CONFLICT = 0x580,
    WM_VK_UPDATE = 0x581,
    WM_VK_SYNC = 0x590,
    WM_VK_SERVICE = 0x591,
    WM_VK_TRAY = 0xA88,
};

// Menu and button commands of the work window.
enum WorkCommand : int {
    ID_OPEN_DATABASE = 32770,
    ID_MAIN_WINDOW = 32771,
    ID_FLOAT_WINDOW = 32772,
    ID_SETTINGS = 32773,
    ID_ABOUT = 32774,
    ID_EXIT = 32775,
    ID_ONLINE_DOCUMENTATION = 32797,
    ID_COMMENT = 32798,
    ID_UNLOCK = 32813,
    ID_HELP = 32817,
    ID_EXPORT_DATA = 40227,
    ID_SELECT_DATABASE = 40239,
    ID_CREATE_DATABASE = 40240,
    ID_IMPORT_DATABASE = 40265,
};

// WM_VK_PANEL codes.
enum PanelCode : int {
    kPanelHide = 1,
    kPanelLock = 2,
    kPanelHideThenShow = 3,
    kPanelHideShowBasket = 4,
    kPanelUnlock = 5,
    kPanelTopmost = 6,
    kPanelFirstSlideIn = 7,
    kPanelShow = 8,
};

// The tray icon's identifier and the mouse events its notification carries.
constexpr int kTrayIconId = 129;
enum TrayMouse : int { kTrayLeftUp = 0x0202, kTrayLeftDoubleClick = 0x0203, kTrayRightUp = 0x0205 };

// The tray menu's forms.
enum TrayMenuForm : int { kMenuNormal = 0, kMenuNoDatabase = 1, kMenuLocked = 2, kMenuBasket = 4, kMenuFirstRun = 5 };

// Pictures of the tray icon, by their index in the program's image list.
enum TrayImage : int { kTrayImageNormal = 1, kTrayImageNoDatabase = 2, kTrayImageLocked = 10 };

// Work window timers.
constexpr int kLockTimerId = 7;
constexpr int kLockTimerMs = 2000;

} // namespace velkin
