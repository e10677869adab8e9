#pragma once

#include <atspi/atspi.h>

#include <cstdint>

namespace velkin {

// The Active Accessibility role number that stands for an AT-SPI role (accessible_role and the
// other MSAA numbers); 0 for roles with no counterpart, which no capture rule looks for.
int MsaaRoleOf(AtspiRole role);

// Whether objects of this role report a web document's address as their value.
bool IsDocumentRole(AtspiRole role);
// Whether objects of this role report their text as their value.
bool IsTextEntryRole(AtspiRole role);

// Active Accessibility state bits from an AT-SPI state set: invisible when the object is not
// showing, unavailable when it is not enabled, and the plain counterparts of the others. A
// missing set, or one of a defunct object, reads as invisible and unavailable.
std::uint32_t MsaaStateOf(AtspiStateSet* states);
// The state bits a text field adds by its role: a password field is protected, and a field
// the user cannot edit is read-only. Nothing for other roles.
std::uint32_t EntryStateOf(AtspiRole role, AtspiStateSet* states);

} // namespace velkin
