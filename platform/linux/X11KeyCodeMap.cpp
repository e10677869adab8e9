/*
 * Turns the server's keyboard mapping into two lookup tables, from key code to virtual key and
 * back. Load fetches the symbols, lends them to Build and frees them afterwards. Build clears both
 * tables first, so nothing of an earlier mapping survives a reload or a failed fetch.
 */
#include "platform/linux/X11KeyCodeMap.h"

#include "platform/RawInputEvent.h"
#include "platform/linux/KeySymToVirtualKey.h"
#include "platform/linux/X11InputResources.h"

#include <X11/Xlib.h>

namespace velkin {

bool X11KeyCodeMap::Load(Display* display) {
    int first = 0;
    int last = 0;
    XDisplayKeycodes(display, &first, &last);
    int perKey = 0;
    const int count = last - first + 1;
    XFreePtr<KeySym> symbols(XGetKeyboardMapping(display, static_cast<::KeyCode>(first), count, &perKey));
    if (!symbols || perKey <= 0) {
        Build(nullptr, first, 0, 0);
        return false;
    }
    Build(symbols.get(), first, count, perKey);
    return true;
}

void X11KeyCodeMap::Build(const unsigned long* symbols, int firstKeyCode, int keyCodeCount, int perKey) {
    m_virtualKey.fill(kNoVirtualKey);
    m_keyCode.fill(0);
    for (int i = 0; i < keyCodeCount; ++i) {
        const int keyCode = firstKeyCode + i;
        if (keyCode < 0 || keyCode > 255)
            continue;
        // With four symbols per key, the third key's row starts at symbols[8].
        const unsigned long* row = symbols + static_cast<long>(i) * perKey;
        const unsigned long level2 = perKey > 1 ? row[1] : 0;
        const std::uint8_t vk = KeyLevelsToVirtualKey(row[0], level2);
        m_virtualKey[keyCode] = vk;
        // Several keys can give one virtual key: the lowest key code wins, and 0 marks an entry
        // still free.
        if (vk != kNoVirtualKey && m_keyCode[vk] == 0)
            m_keyCode[vk] = static_cast<std::uint8_t>(keyCode);
    }
}

} // namespace velkin
