/*
 * Free functions without state that turn an item's properties into its label text and its picture
 * numbers; ItemLabel gets its key names from ShortcutKeyName.
 */
#include "ui/tree/ItemLabels.h"

namespace velkin {

std::string ShortcutKeyName(const std::array<HotKey, kHotKeySlots>& hotKeys, KeyKind kind, int key) {
    // A copy, so putting the digit in leaves the configured prefix as it is.
    HotKey name = hotKeys[kind == KeyKind::Paste ? kPasteNotePrefix : kOpenLinkPrefix];
    // 10 gives 0 and 3 gives 3, while 0 and 12 both fall back to 1.
    const int digit = key == 10 ? 0 : (key >= 1 && key <= 9 ? key : 1);
    name.key = static_cast<std::uint8_t>('0' + digit);
    return HotKeyName(name);
}

std::string ItemLabel(std::string_view title, int pasteKey, int openKey,
                      const std::array<HotKey, kHotKeySlots>& hotKeys) {
    std::string label(title);
    if (pasteKey > 0) {
        label += " ( Paste: " + ShortcutKeyName(hotKeys, KeyKind::Paste, pasteKey);
        if (openKey > 0)
            label += " ; Open: " + ShortcutKeyName(hotKeys, KeyKind::Open, openKey);
        label += " )";
    } else if (openKey > 0) {
        label += " ( Open: " + ShortcutKeyName(hotKeys, KeyKind::Open, openKey) + " )";
    }
    return label;
}

int ItemImage(bool hasChildren, bool hasLink, int browserIcon) {
    // Children win over a link: a link item with children shows the folder.
    if (hasChildren)
        return picture::kFolder;
    if (hasLink)
        return browserIcon;
    return picture::kNote;
}

int OverlayImage(int conflict, int state, bool isProtected) {
    // Overlays 1 to 6 of the image list are its pictures 13, 14, 15, 16, 9 and 8.
    if (conflict == 1)
        return 9;
    // Reached only without a conflict, so a conflict copy in the trash shows 9, not 16.
    switch (state) {
    case 2:
        return 16;
    case 1:
        return isProtected ? 15 : 13;
    default:
        return isProtected ? 14 : 0;
    }
}

} // namespace velkin
