#pragma once

#include "capture/BrowserKind.h"

#include <cstddef>
#include <string>

namespace velkin {

// What one capture found out about the foreground window, zeroed before each capture.
struct GrabResult {
    // At most this many characters of each text are kept, as the fixed buffers held them.
    static constexpr std::size_t kMaxTitleChars = 255;
    static constexpr std::size_t kMaxAddressChars = 511;
    static constexpr std::size_t kMaxExecutableChars = 259;

    BrowserKind kind = 0;   // 0, 1 or 10 to 22
    int method = 0;         // which target window was found (per browser)
    std::string title;      // UTF-8
    std::string address;    // UTF-8
    std::string executable; // the full path of the window's program
};

} // namespace velkin
