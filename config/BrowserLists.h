#pragma once

#include <array>
#include <string>
#include <vector>

namespace velkin {

class ProfileFile;

// The executables of the browsers Velkin has grabbed from, as the browser registry keeps them
// between runs: one path per known browser kind (10 + index) and, in order of first appearance,
// the other programs grabbed from ("custom" browsers, code 100 + index). The position is the
// code, so it must survive a save and a load unchanged.
struct BrowserLists {
    static constexpr int kKnownKinds = 13;

    std::array<std::string, kKnownKinds> known; // empty when never seen
    std::vector<std::string> custom;

    // Reads Browser\Support and Browser\Custom. The count is cut to the number of numbered
    // entries present; an entry missing below it reads as empty and keeps its position; a
    // negative count means none.
    static BrowserLists Read(const ProfileFile& profile);
    // Replaces both sections with these lists.
    void WriteTo(ProfileFile& profile) const;
};

// The process's lists, read from the profile at their first use.
BrowserLists& TheBrowserLists();

// Writes the process's lists to the profile in one atomic write (at exit). False when the
// profile could not be written.
bool SaveBrowserLists();

} // namespace velkin
