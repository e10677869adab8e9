/*
 * Loads the known and custom browser paths from two profile sections and writes them back. Entry
 * names are list positions, so the custom list is rebuilt through an index map, not in the order
 * of the entries. The process-wide lists are read once, and a change to them stays in memory until
 * they are written out, as SaveBrowserLists does.
 */
#include "config/BrowserLists.h"

#include "config/Profile.h"
#include "config/ProfileFile.h"
#include "config/XdgPaths.h"

#include <algorithm>
#include <charconv>
#include <map>

namespace velkin {
namespace {

// The value name as a plain decimal number ("0", "1", … as they are written), or -1.
long long IndexOf(const std::string& name) {
    long long index = -1;
    const auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), index);
    // Converting back and comparing refuses other spellings of a number: "007" parses to 7 but is
    // not "7", so it cannot claim position 7.
    if (ec != std::errc{} || end != name.data() + name.size() || index < 0 || std::to_string(index) != name)
        return -1;
    return index;
}

} // namespace

BrowserLists BrowserLists::Read(const ProfileFile& profile) {
    BrowserLists lists;
    for (int i = 0; i < kKnownKinds; ++i)
        lists.known[static_cast<std::size_t>(i)] =
            profile.GetString(profile::kBrowserSupport, std::to_string(i)).value_or("");

    // Never more entries than the section holds: a damaged count must not make a loop (or a
    // list) of billions.
    const auto entries = profile.Entries(profile::kBrowserCustom);
    // The map points into entries, which must therefore outlive it. Of two entries with the same
    // index, emplace keeps the first.
    std::map<long long, const std::string*> byIndex;
    for (const auto& [name, value] : entries)
        if (const long long index = IndexOf(name); index >= 0)
            byIndex.emplace(index, &value);
    // A stored count of 5 with only entries 0 and 1 present gives 2.
    const long long count =
        std::min<long long>(profile.GetInt(profile::kBrowserCustom, profile::kCustomCounts).value_or(0),
                            static_cast<long long>(byIndex.size()));
    for (long long i = 0; i < count; ++i) {
        const auto it = byIndex.find(i);
        lists.custom.push_back(it == byIndex.end() ? std::string() : *it->second);
    }
    return lists;
}

void BrowserLists::WriteTo(ProfileFile& profile) const {
    std::vector<std::pair<std::string, std::string>> support;
    for (int i = 0; i < kKnownKinds; ++i)
        support.emplace_back(std::to_string(i), known[static_cast<std::size_t>(i)]);
    profile.ReplaceSection(profile::kBrowserSupport, support);

    std::vector<std::pair<std::string, std::string>> customEntries;
    customEntries.emplace_back(std::string(profile::kCustomCounts), std::to_string(custom.size()));
    for (std::size_t i = 0; i < custom.size(); ++i)
        customEntries.emplace_back(std::to_string(i), custom[i]);
    profile.ReplaceSection(profile::kBrowserCustom, customEntries);
}

BrowserLists& TheBrowserLists() {
    static BrowserLists lists = BrowserLists::Read(ProfileFile(ProfilePath()));
    return lists;
}

bool SaveBrowserLists() {
    ProfileFile profile(ProfilePath());
    // If nothing has used the lists yet, TheBrowserLists reads them here first, so the stored
    // lists are written back instead of empty ones.
    TheBrowserLists().WriteTo(profile);
    return profile.Save();
}

} // namespace velkin
