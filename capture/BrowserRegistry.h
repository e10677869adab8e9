#pragma once

#include "capture/BrowserKind.h"

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace velkin {

struct BrowserLists;

// One item of the browser menu (the tree's "Open link" submenu).
struct BrowserMenuItem {
    int command = 0;      // 32501 for "Default", then consecutive from 32502
    BrowserKind code = 0; // the browser it opens the link in; 0 for the default browser
    std::string text;
    int image = 0; // index in the item image list
};

// The browser registry: the executable of each known browser kind as last seen, the custom
// browsers (any other program grabbed from) in order of first appearance, and their pictures.
// It works on the lists it is given, which the configuration keeps between runs. Used on the
// user-interface thread only.
class BrowserRegistry {
public:
    static constexpr int kGenericImage = 18;
    // The item image list holds the program's 37 pictures; custom browsers' pictures follow.
    static constexpr int kFirstAppendedImage = 37;
    static constexpr int kDefaultCommand = 32501;
    // n8Browser is 8 bits wide: 100 + n must stay below 256.
    static constexpr int kMaxCustomBrowsers = 156;

    // The picture of a program from its executable path (an icon name or file); empty for none.
    using IconLookup = std::function<std::string(const std::string& executable)>;
    // A language text by number and section.
    using TextLookup = std::function<std::string(int number, std::string_view section)>;

    BrowserRegistry(BrowserLists& lists, IconLookup icons);

    // `RegisterBrowser`: 0 when the path is shorter than 3 characters. Kinds 10 to 22 store the
    // path as that kind's executable and return the kind. Any other kind is a custom browser:
    // the path is looked up in the custom list without regard to case and 100 + its position
    // returned; a new path is appended (its picture looked up and appended to the image list)
    // and 100 + its position returned; 0 when the list is full.
    BrowserKind RegisterBrowser(BrowserKind kind, const std::string& path);
    // `BrowserExecutable`: the path stored for 10 to 22, the custom path for 100 + n, else empty.
    std::string BrowserExecutable(BrowserKind code) const;
    // `BrowserIcon`: the generic image 18 for codes below 10; code + 14 for 10 to 22; for
    // 100 + n the custom browser's own picture when it was registered during this run and has
    // one, else 18.
    int BrowserIcon(BrowserKind code) const;
    // The picture of an appended image (index from kFirstAppendedImage on): an icon name of the
    // desktop's icon theme or a file path. Empty for any other index.
    std::string AppendedPicture(int image) const;
    // The browser menu: "Default" (MENU 26) with the generic picture, then each known browser
    // whose executable is known, in code order (BROWSER code - 9, or the browser's own name
    // when BrowserNameFromExecutable knows its executable), then each custom browser (its own
    // name, else its executable's file name).
    std::vector<BrowserMenuItem> BrowserMenu(const TextLookup& text) const;

private:
    BrowserLists& lists_;
    IconLookup icons_;
    std::vector<std::string> pictures_;       // appended images, in order
    std::map<std::size_t, int> customImages_; // custom position -> image index
};

// The process's registry, over the configuration's browser lists (read at their first use),
// with pictures from the desktop entries.
BrowserRegistry& TheBrowserRegistry();

} // namespace velkin
