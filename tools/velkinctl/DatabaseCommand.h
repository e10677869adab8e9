#pragma once

#include <string>
#include <vector>

namespace velkinctl {

// velkinctl create | open | passwd | key | user | upgrade: database files and their keys.
// The database password comes from VELKIN_PASSWORD (empty when unset), a new one from
// VELKIN_NEW_PASSWORD; passwords never appear on the command line.
bool IsDatabaseCommand(const std::string& name);
int RunDatabaseCommand(const std::string& name, const std::vector<std::string>& args);
extern const char* const kDatabaseHelp;

} // namespace velkinctl
