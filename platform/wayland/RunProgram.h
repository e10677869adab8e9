#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace velkin {

struct ProgramResult {
    std::optional<int> status; // the exit status; nothing when it did not start, end in time or exit
    std::string output;        // what it wrote to its standard output
};

// Runs a program found on PATH with exactly these arguments (no shell between), `input` on its
// standard input, and waits for it up to `limit`; a program still running then is killed. What it
// writes to its standard error is dropped.
ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                         std::chrono::milliseconds limit, const std::string& input = {});

// Whether a program of this name is on PATH.
bool ProgramOnPath(const std::string& program);

} // namespace velkin
