#pragma once

#include "capture/BrowserKind.h"

namespace velkin {

// How the address is read from a browser's target window.
enum class AddressReading {
    None,                  // kind 0: nothing is read
    AccessibilityWalk,     // the accessibility walk for the wanted role
    ClickThenWalk,         // 12: a button press into the window at (6, 6), then the walk
    CopyThroughAddressBar, // 14 unless method 4: select the address bar and copy it
    WindowText,            // 18: the target's text (an edit control's text) is the address
    WindowTextOrWalk,      // 20 with method 3: the target's text if it holds a ".", else the walk
};

AddressReading AddressReadingFor(BrowserKind kind, int method);

// The accessible role (accessible_role numbers) that holds the address for this kind and method:
//   1, 10: pane; 11: document; 12, 18: title bar; 13: grouping with method 3, else editable
//   text; 14: editable text with method 4, else title bar; 15: client; 16, 21: editable text
//   with method 1, else title bar; 17: editable text with method 1, else pane; 19: client with
//   method 1, else pane; 20: editable text with method 3, else pane; all others: editable text.
int WantedRole(BrowserKind kind, int method);

} // namespace velkin
