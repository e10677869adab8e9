#pragma once

#include "config/HotKey.h"

#include <array>
#include <string>
#include <string_view>

namespace velkin {

// The two kinds of item shortcut key.
enum class KeyKind { Paste, Open };

// An item shortcut key (1 to 10) as it is named: the prefix hot key's function keys and the
// digit ("Ctrl + 3"; 10 is the digit 0, anything outside 0 to 10 shows as 1).
std::string ShortcutKeyName(const std::array<HotKey, kHotKeySlots>& hotKeys, KeyKind kind, int key);

// A node's label: the title, and when the item has a paste or open-link shortcut a space and
// "( Paste: keys )", "( Paste: keys ; Open: keys )" or "( Open: keys )".
std::string ItemLabel(std::string_view title, int pasteKey, int openKey,
                      const std::array<HotKey, kHotKeySlots>& hotKeys);

// Pictures of the item image list.
namespace picture {
inline constexpr int kNewItem = 3, kRestore = 4, kShortcutKey = 7, kNote = 17, kGenericBrowser = 18, kTrash = 19,
                     kFolder = 20, kHot = 22, kConflict = 23;
} // namespace picture

// The picture of an item: 20 with children, else the browser's for a link (`browserIcon`, the
// registry's BrowserIcon of its code), else 17.
int ItemImage(bool hasChildren, bool hasLink, int browserIcon);

// The overlay picture of an item (0 for none): a conflict copy's item 9; otherwise by state,
// in the trash 16, hot 15 when encrypted else 13, normal 14 when encrypted else none.
int OverlayImage(int conflict, int state, bool isProtected);

} // namespace velkin
