#pragma once

#include "store/ItemStore.h"
#include "tools/velkinctl/CommandLine.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velkinctl::items {

// An environment variable, empty when unset.
std::string Env(const char* name);

// Loads the key material from this program's file and opens `path` with VELKIN_PASSWORD; on
// failure says why on standard error and gives the exit code in `rc`.
bool OpenStore(velkin::ItemStore& store, const std::string& path, int& rc);

// The whole file at `path`, or nothing when it cannot be read.
std::optional<std::string> ReadFile(const std::string& path);

// A text as one output field: '\' becomes "\\", line feed "\n", carriage return "\r" and tab
// "\t", so that every record stays on its line and its fields apart.
std::string Escape(std::string_view text);

// A whole decimal number within [low, high], or nothing.
std::optional<int> ParseNumber(std::string_view text, int low, int high);

// Checks that `uuid` is an item identifier (22 characters); else says so and returns false.
bool CheckUuid(const std::string& uuid);

// Parses the arguments of `name` and checks the count of positional words; on failure
// prints the usage and sets `rc`.
std::optional<CommandLine> ParseArgs(const std::string& name, const std::vector<std::string>& args, size_t positional,
                                     const std::set<std::string>& flags, const std::set<std::string>& options,
                                     const std::string& usage, int& rc);

// Commands that read: show, view, tags, tree, login-for, shortcut.
bool IsReadCommand(const std::string& name);
int RunReadCommand(const std::string& name, const std::vector<std::string>& args);

} // namespace velkinctl::items
