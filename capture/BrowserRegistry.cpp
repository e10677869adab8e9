/*
 * Gives each browser a stable number and turns that number back into an executable, a picture and
 * a menu item. RegisterBrowser writes the path into the shared lists, at a fixed place for a known
 * kind and at the end for a custom one; the other methods only read. A custom browser's number is
 * 100 plus its position, so removing or reordering entries in the list would make numbers already
 * handed out point to other browsers.
 */
#include "capture/BrowserRegistry.h"

#include "capture/BrowserDesktopEntries.h"
#include "config/BrowserLists.h"
#include "config/LangText.h"
#include "config/TextUtil.h"

namespace velkin {

BrowserRegistry::BrowserRegistry(BrowserLists& lists, IconLookup icons) : lists_(lists), icons_(std::move(icons)) {}

BrowserKind BrowserRegistry::RegisterBrowser(BrowserKind kind, const std::string& path) {
    if (path.size() < 3)
        return browser_kind::kUnknown;
    if (IsKnownBrowser(kind)) {
        lists_.known[static_cast<std::size_t>(kind - browser_kind::kFirstKnown)] = path;
        return kind;
    }
    // A path already in the list returns here, before any picture lookup. The third entry, at
    // position 2, gives 102.
    for (std::size_t i = 0; i < lists_.custom.size(); ++i)
        if (EqualsNoCase(lists_.custom[i], path))
            return browser_kind::kFirstCustom + static_cast<BrowserKind>(i);
    if (lists_.custom.size() >= static_cast<std::size_t>(kMaxCustomBrowsers))
        return browser_kind::kUnknown;
    const std::size_t position = lists_.custom.size();
    lists_.custom.push_back(path);
    // The lookup may be an empty function, which must not be called. Only a browser with a picture
    // gets an image index: the first gets 37, the next 38, whatever their positions in the list.
    if (std::string picture = icons_ ? icons_(path) : std::string(); !picture.empty()) {
        customImages_[position] = kFirstAppendedImage + static_cast<int>(pictures_.size());
        pictures_.push_back(std::move(picture));
    }
    return browser_kind::kFirstCustom + static_cast<BrowserKind>(position);
}

std::string BrowserRegistry::BrowserExecutable(BrowserKind code) const {
    if (IsKnownBrowser(code))
        return lists_.known[static_cast<std::size_t>(code - browser_kind::kFirstKnown)];
    if (code >= browser_kind::kFirstCustom) {
        // Code 102 gives position 2; the check covers numbers whose entry the list does not have.
        const auto position = static_cast<std::size_t>(code - browser_kind::kFirstCustom);
        if (position < lists_.custom.size())
            return lists_.custom[position];
    }
    return {};
}

int BrowserRegistry::BrowserIcon(BrowserKind code) const {
    // Kinds 10 to 22 give images 24 to 36, the last ones before the appended pictures.
    if (IsKnownBrowser(code))
        return code + 14;
    if (code >= browser_kind::kFirstCustom) {
        const auto it = customImages_.find(static_cast<std::size_t>(code - browser_kind::kFirstCustom));
        if (it != customImages_.end())
            return it->second;
    }
    return kGenericImage;
}

std::string BrowserRegistry::AppendedPicture(int image) const {
    const int position = image - kFirstAppendedImage;
    if (position < 0 || position >= static_cast<int>(pictures_.size()))
        return {};
    return pictures_[static_cast<std::size_t>(position)];
}

std::vector<BrowserMenuItem> BrowserRegistry::BrowserMenu(const TextLookup& text) const {
    std::vector<BrowserMenuItem> menu;
    // Numbers go only to items that are added, so a command depends on which browsers are present;
    // the item's code tells which browser it means.
    int command = kDefaultCommand;
    menu.push_back({command++, browser_kind::kUnknown, text(26, lang::kMenu), kGenericImage});
    for (BrowserKind code = browser_kind::kFirstKnown; code <= browser_kind::kLastKnown; ++code) {
        const std::string executable = BrowserExecutable(code);
        if (executable.empty())
            continue;
        // The kind's name, unless the program seen under it is another browser of that kind.
        const std::string_view own = BrowserNameFromExecutable(executable);
        // Text numbers run from 1 for kind 10 to 13 for kind 22. Chromium stored under kind 13
        // shows its own name instead of text 4.
        menu.push_back(
            {command++, code, own.empty() ? text(code - 9, lang::kBrowser) : std::string(own), BrowserIcon(code)});
    }
    for (std::size_t i = 0; i < lists_.custom.size(); ++i) {
        // An entry lost from the configuration keeps its number but offers nothing to open.
        if (lists_.custom[i].empty())
            continue;
        const BrowserKind code = browser_kind::kFirstCustom + static_cast<BrowserKind>(i);
        const std::string_view own = BrowserNameFromExecutable(lists_.custom[i]);
        menu.push_back({command++, code, std::string(own.empty() ? ExecutableFileName(lists_.custom[i]) : own),
                        BrowserIcon(code)});
    }
    return menu;
}

BrowserRegistry& TheBrowserRegistry() {
    // Built at the first call and kept for the rest of the run. The entry folders are worked out
    // anew at each picture lookup.
    static BrowserRegistry registry(TheBrowserLists(), [](const std::string& executable) {
        return FindDesktopEntryIcon(executable, DesktopEntryFolders());
    });
    return registry;
}

} // namespace velkin
