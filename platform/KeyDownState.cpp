#include "platform/KeyDownState.h"

namespace velkin {

void KeyDownState::Press(std::uint8_t physicalKey, std::uint8_t virtualKey) {
    if (virtualKey == 0 || m_virtualKeyOf[physicalKey] != 0)
        return;
    m_virtualKeyOf[physicalKey] = virtualKey;
    ++m_downCount[virtualKey];
}

void KeyDownState::Release(std::uint8_t physicalKey) {
    const std::uint8_t virtualKey = m_virtualKeyOf[physicalKey];
    if (virtualKey == 0)
        return;
    m_virtualKeyOf[physicalKey] = 0;
    --m_downCount[virtualKey];
}

void KeyDownState::Clear() {
    m_virtualKeyOf.fill(0);
    m_downCount.fill(0);
}

} // namespace velkin
