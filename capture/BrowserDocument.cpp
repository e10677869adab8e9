/*
 * Searches a window's accessibility objects depth first for its web page, with one counter
 * bounding the whole search.
 */
#include "capture/BrowserDocument.h"

#include "capture/BrowserGrabResult.h"
#include "capture/BrowserText.h"

namespace velkin {
namespace {

constexpr int kMaxDepth = 64;
constexpr int kMaxObjects = 20000;

class Search {
public:
    // Nothing returned means the caller goes on with the next sibling; a page with an address is
    // the answer. A page without one means the object limit was reached: as it still holds a
    // value, each caller returns it at once and the search unwinds.
    std::optional<ShownPage> Visit(AccessibleObject& object, int depth) {
        if (++visited_ > kMaxObjects)
            return ShownPage{};
        if (object.Role() == accessible_role::kDocument) {
            std::string address = object.Value();
            if (address.empty())
                return std::nullopt;
            return ShownPage{CutToChars(address, GrabResult::kMaxAddressChars),
                             CutToChars(object.Name(), GrabResult::kMaxTitleChars)};
        }
        if (depth >= kMaxDepth)
            return std::nullopt;
        for (const auto& child : object.Children()) {
            if (child->State() & (accessible_state::kInvisible | accessible_state::kUnavailable))
                continue;
            if (auto page = Visit(*child, depth + 1))
                return page;
        }
        return std::nullopt;
    }

private:
    int visited_ = 0;
};

} // namespace

std::optional<ShownPage> FindShownPage(AccessibleObject& root) {
    auto page = Search().Visit(root, 0);
    // The object limit ends the search with an empty page, which is no page.
    if (page && page->address.empty())
        return std::nullopt;
    return page;
}

} // namespace velkin
