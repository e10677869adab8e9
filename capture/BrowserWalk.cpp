/*
 * Searches an accessibility tree for an object of one role and takes the address from it. Visit
 * recurses, and Match fills the finding when an object ends the search. True from Visit means
 * stop, not success: the object limit returns it too, with the finding still empty.
 */
#include "capture/BrowserWalk.h"

#include "capture/BrowserGrabResult.h"
#include "capture/BrowserText.h"

namespace velkin {
namespace {

constexpr int kMaxDepth = 64;
constexpr int kMaxObjects = 20000;

class Walk {
public:
    explicit Walk(int wantedRole) : wanted_(wantedRole) {}

    // True when the walk ends at this object or below it.
    bool Visit(AccessibleObject& object, int depth) {
        if (++visited_ > kMaxObjects)
            return true;
        if (object.Role() == wanted_ && Match(object))
            return true;
        // The depth limit only leaves out this object's children; the object limit above ends the
        // whole walk.
        if (depth >= kMaxDepth)
            return false;
        for (const auto& child : object.Children()) {
            // The state is tested on children only, so the root is visited whatever its state.
            if (child->State() & (accessible_state::kInvisible | accessible_state::kUnavailable))
                continue;
            if (Visit(*child, depth + 1))
                return true;
        }
        return false;
    }

    WalkFinding finding;

private:
    bool Match(AccessibleObject& object) {
        if (wanted_ == accessible_role::kPane) {
            finding = {true, CutToChars(object.Value(), GrabResult::kMaxAddressChars),
                       CutToChars(object.Name(), GrabResult::kMaxTitleChars)};
            return true;
        }
        if (wanted_ == accessible_role::kClient) {
            finding = {true, CutToChars(object.Name(), GrabResult::kMaxAddressChars), {}};
            return true;
        }
        std::string value = CutToChars(object.Value(), GrabResult::kMaxAddressChars);
        // The value is already cut, so a dot beyond the limit does not count.
        if (value.find('.') == std::string::npos)
            return false;
        finding = {true, std::move(value), {}};
        return true;
    }

    int wanted_;
    int visited_ = 0;
};

} // namespace

WalkFinding AccessibilityWalk(AccessibleObject& root, int wantedRole) {
    Walk walk(wantedRole);
    walk.Visit(root, 0);
    return walk.finding;
}

} // namespace velkin
