#pragma once

#include <string>
#include <string_view>

namespace velkin {

// How an address is opened: `target` goes to `program` as its one argument, or, when `program`
// is empty, to the desktop's handler for it (normally the default browser).
struct AddressOpening {
    std::string target;
    std::string program;
};

// The target for an address: "http://" for an empty one; the address itself when it has a
// scheme (a ":" after its first character), else "mailto:" before it when it holds an "@",
// else "http://" before it. `executable` is used only when it names an existing program, and
// for an address with a scheme only when that scheme is http or https. A target that begins
// with "-" never goes to a program, which would take it for an option.
AddressOpening PlanOpenAddress(std::string_view address, std::string_view executable);

// Opens an address as PlanOpenAddress says, without a shell, and without waiting for the
// program. Failures are not reported.
void OpenAddress(std::string_view address, std::string_view executable);

} // namespace velkin
