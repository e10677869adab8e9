#pragma once

#include <string>
#include <vector>

namespace velkinctl {

// The item commands: add-note, add-link, set, item-password, show, view, tags, tag, tree,
// save-tree, delete, empty-trash, resolve, import, export-csv, login-for, shortcut. The
// database password comes from VELKIN_PASSWORD, an item password from VELKIN_ITEM_PASSWORD
// (a new one from VELKIN_NEW_ITEM_PASSWORD), an import source's from VELKIN_SOURCE_PASSWORD.
bool IsItemCommand(const std::string& name);
int RunItemCommand(const std::string& name, const std::vector<std::string>& args);
extern const char* const kItemHelp;

} // namespace velkinctl
