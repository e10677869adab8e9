#pragma once

#include <string>

namespace velkin::server {

// One line to standard error, with the time, written whole even when threads log at once.
void LogLine(const std::string& line);

} // namespace velkin::server
