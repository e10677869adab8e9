/*
 * Builds the panel's information line and window title from numbered language texts. InfoLineText
 * joins the view's name with either the filter's condition and order text (view 2) or a node
 * count. The helper functions add their own separators, so the pieces are simply appended.
 */
#include "ui/panel/PanelTexts.h"

#include "app/WorkMessages.h"
#include "config/LangText.h"

#include <cstring>
#include <filesystem>

namespace velkin {
namespace {

std::string Panel(int n) {
    return LoadLangText(n, lang::kPanel);
}
std::string Label(int n) {
    return LoadLangText(n, lang::kLabel);
}

// "Folder?:Yes," for a yes/no condition that is set, nothing for "any".
std::string YesNo(int label, int code) {
    // Code 1 gives text 264 and code 2 text 265.
    if (code != 1 && code != 2)
        return {};
    return Panel(label) + ":" + Panel(code == 1 ? 264 : 265) + ",";
}

// Stops at the field's size, so a field filled to its last byte without a terminator is not read
// past its end.
std::string Bounded(const char* text, std::size_t size) {
    return std::string(text, strnlen(text, size));
}

} // namespace

std::string ViewNameText(int view) {
    // Views 0 to 4 map to texts 275 to 279; negative codes also read as the tree view.
    const int number = view >= 0 && view <= 4 ? 275 + view : 275;
    // The language file drops the blank that starts " view".
    return Panel(number) + " " + Panel(282);
}

std::string FilterConditionText(const FilterSettings& f) {
    static constexpr int kStateNames[] = {280, 261, 262, 263};
    // A state above 3 would index past the table, so it reads as 0, text 280.
    const int state = f.state <= 3 ? f.state : 0;
    std::string text = Panel(251) + ":" + Panel(kStateNames[state]) + ";";
    text += YesNo(252, f.folder);
    text += YesNo(253, f.isProtected);
    text += YesNo(254, f.synchronised);
    text += YesNo(255, f.conflicted);
    if (const std::string tags = Bounded(f.tagText, sizeof f.tagText); !tags.empty())
        text += Label(12) + ":" + tags + ",";
    if (const std::string search = Bounded(f.searchText, sizeof f.searchText); !search.empty())
        text += Label(13) + ":" + search + ",";
    return text;
}

std::string FilterOrderText(const FilterSettings& f) {
    // Entry 0 is only filler, since the check below admits 1 to 4; order 3 gives text 272.
    static constexpr int kOrderNames[] = {0, 268, 269, 272, 273};
    if (f.orderBy < 1 || f.orderBy > 4)
        return {};
    std::string text = Panel(256) + ":" + Panel(kOrderNames[f.orderBy]);
    if (f.direction == 1 || f.direction == 2)
        text += "," + Panel(f.direction == 1 ? 266 : 267);
    return text;
}

std::string InfoLineText(int view, int nodeCount, const FilterSettings& filter) {
    const std::string name = ViewNameText(view);
    // In view 0, 8 nodes show as 7, while an empty tree stays at 0 instead of -1.
    const int counted = view == 0 && nodeCount > 0 ? nodeCount - 1 : nodeCount;
    std::string count = Label(14);
    // Replaces the 8 characters of the placeholder; a language text without it is shown unchanged.
    if (const auto at = count.find("<COUNTS>"); at != std::string::npos)
        count.replace(at, 8, std::to_string(counted));
    switch (view) {
    case 2:
        return name + " , " + FilterConditionText(filter) + " " + FilterOrderText(filter);
    case 4:
        return name + " , " + Panel(281) + " , " + count;
    default:
        return name + " , " + count + ".";
    }
}

std::string PanelTitleText(const std::string& databasePath, bool conflicted) {
    // The trailing blank separates the file name from the conflict mark.
    std::string title =
        std::string(kProductTitle) + " - " + std::filesystem::path(databasePath).filename().string() + " ";
    if (conflicted)
        title += Panel(1);
    return title;
}

} // namespace velkin
