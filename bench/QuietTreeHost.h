#pragma once

#include "ui/tree/ItemTreeView.h"

#include <string>

namespace velkin::bench {

// A host for an item tree timed on its own: no panel reacts to its notices.
struct QuietTreeHost : ItemTreeHost {
    void OnItemSelected(const TreeItemInfo*) override {}
    void OnTitleEdited(const std::string&, const std::string&) override {}
    void RefreshInfoLine() override {}
    void CreateNewItemRequested() override {}
    void ToggleSimpleView() override {}
    void ViewConflict(const std::string&) override {}
    void SolveConflict(const std::string&) override {}
    void RefreshPanel() override {}
};

} // namespace velkin::bench
