#pragma once

#include "platform/AccessibleObject.h"
#include "platform/linux/AtSpiCallBudget.h"
#include "platform/linux/AtSpiGlib.h"

#include <atspi/atspi.h>

#include <memory>
#include <optional>

namespace velkin {

// An AT-SPI object behind the Active Accessibility shape. Every query goes through the budget
// shared by all objects of one window's tree; once the budget is spent, queries answer empty
// at once. The value of an entry is its text, that of a document its address (the URI or
// DocURL document attribute).
class AtSpiObject : public AccessibleObject {
public:
    // Takes over one reference to `object`.
    AtSpiObject(AtspiAccessible* object, std::shared_ptr<AtSpiCallBudget> budget);

    int Role() override;
    std::string Name() override;
    std::string Value() override;
    std::uint32_t State() override;
    std::vector<std::unique_ptr<AccessibleObject>> Children() override;
    std::unique_ptr<AccessibleObject> Parent() override;
    // Through the Collection interface, which finds the focused objects in one call.
    std::unique_ptr<AccessibleObject> FocusedDescendant() override;

private:
    std::optional<AtspiRole> NativeRole();
    std::string DocumentAddress();
    std::string EntryText();

    GObjectPtr<AtspiAccessible> object_;
    std::shared_ptr<AtSpiCallBudget> budget_;
    std::optional<AtspiRole> role_;
};

} // namespace velkin
