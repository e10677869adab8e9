#pragma once

#include <optional>
#include <string>
#include <vector>

namespace velkin {

// The session's clipboard through wl-clipboard's programs, which use the data-control protocol:
// unlike a Wayland client's own clipboard, it needs no keyboard focus, and Velkin never has
// the focus when a paste is asked for. Each call waits at most a second.

// The MIME type texts are offered under.
inline constexpr const char* kWlTextType = "text/plain;charset=utf-8";

// The MIME types on offer; empty when the clipboard is empty or cannot be read.
std::vector<std::string> WlClipboardTypes();
// The clipboard's text; nothing when it holds no text.
std::optional<std::string> WlClipboardText();
// Puts `text` on the clipboard (a wl-copy of its own serves it) and returns once it is there.
bool WlClipboardSet(const std::string& text);
// Empties the clipboard.
bool WlClipboardClear();
// The arguments of the wl-copy that offers a paste: it stays until it is ended, or another
// program takes the clipboard. Not for one read only: Chromium reads every new offer when it
// appears, before any paste. It reads the text from its standard input: a text on the command
// line would be readable by every user of the machine.
std::vector<std::string> WlPasteOfferArguments();
// Waits until the clipboard offers anything, after a wl-copy has been started.
bool WlClipboardWaitForOffer();

} // namespace velkin
