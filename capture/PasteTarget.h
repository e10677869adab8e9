#pragma once

#include "platform/Accessibility.h"
#include "platform/WindowSystem.h"

#include <string>
#include <string_view>

namespace velkin {

// Whether a website's login (or, with `password`, its password), looked up for the page at
// `address`, may go into browser window `window` now. Only when the window's accessibility
// frame is its own for certain, the window still shows the page at `address`, and the
// keyboard focus is on an editable entry inside that page (never the address bar) whose
// documents, frames included, all belong to the page's website; a password goes only into a
// password entry. Anything that cannot be told for sure is a no.
bool SecretMayGoTo(Accessibility& accessibility, WindowId window, const std::string& address, bool password);

// The same decision with its reason, for telling the user why nothing was pasted.
enum class SecretRefusal { None, WindowUncertain, PageChanged, NotThatField, OtherWebsite };
SecretRefusal WhySecretMayNotGoTo(Accessibility& accessibility, WindowId window, const std::string& address,
                                  bool password);

// Whether two addresses belong to one website as the login lookup counts it: the same scheme
// and host, http or https. An address of any other kind belongs to no website.
bool SameWebsite(std::string_view first, std::string_view second);

} // namespace velkin
