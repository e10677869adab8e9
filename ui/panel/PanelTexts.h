#pragma once

#include "store/records/FilterSettings.h"

#include <string>

namespace velkin {

// The view's name as the information line starts: "Tree view", "Hot view", … (codes above 4
// read as the tree view).
std::string ViewNameText(int view);
// The list view's condition text ("State:All;Folder?:Yes,…") and order text.
std::string FilterConditionText(const FilterSettings& filter);
std::string FilterOrderText(const FilterSettings& filter);
// The information line of `view` for a tree of `nodeCount` nodes (the tree view's Trash node
// is not counted).
std::string InfoLineText(int view, int nodeCount, const FilterSettings& filter);
// The window title: the product and the open database's file name, marked in conflicted mode.
std::string PanelTitleText(const std::string& databasePath, bool conflicted);

} // namespace velkin
