#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace velkin {

// The second start that only hands a named action to the running copy (`velkin --action NAME`,
// or the `velkin-action NAME` a compositor binding runs). Qt-free and display-free, so that a
// key bound in the desktop costs no more than a plain socket write.

// The single-instance socket: $XDG_RUNTIME_DIR, else the private temp folder (made when
// missing), named "CInstanceChecker_MMF_Velkin".
std::filesystem::path InstanceSocketPath();

// What a connection says first: an activation with a command line, or a named action.
inline constexpr std::string_view kActivateGreeting = "velkin-activate\n";
inline constexpr std::string_view kActionGreeting = "velkin-action\n";

// The command line asks for an action: its first argument is "--action" or "--action=NAME".
bool IsActionCommand(std::span<const std::string> arguments);

// Runs `velkin --action NAME` (or `--action=NAME`) and gives its exit code: 0 when the running
// copy took the action, 1 when no copy runs (nothing is started) or it did not take the
// action, 2 when the name is none of the actions' (the names are listed). Messages go to
// standard error.
int RunActionCommand(std::span<const std::string> arguments);

} // namespace velkin
