#pragma once

#include <map>
#include <string>
#include <vector>

namespace velkin::testing {

struct VelkinctlResult {
    int exitCode = -1; // 128 + signal when it was killed
    std::string out;
    std::string err;
};

// Runs velkinctl as a user would: a real process with `input` on its standard input. The
// VELKIN_* variables of this process are left out; `env` gives the ones the run should see.
VelkinctlResult RunVelkinctl(const std::vector<std::string>& args, const std::string& input = {},
                             const std::map<std::string, std::string>& env = {});

} // namespace velkin::testing
