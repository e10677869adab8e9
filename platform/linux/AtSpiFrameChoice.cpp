#include "platform/linux/AtSpiFrameChoice.h"

#include <cstdlib>

namespace velkin {
namespace {

// Scaled desktops round positions and sizes; a window moved by a pixel is still that window.
constexpr int kSlackPixels = 2;

bool Near(const ScreenArea& a, const ScreenArea& b) {
    const auto close = [](int p, int q) { return std::abs(p - q) <= kSlackPixels; };
    return close(a.x, b.x) && close(a.y, b.y) && close(a.width, b.width) && close(a.height, b.height);
}

bool InPlace(const WindowFacts& window, const FrameFacts& frame) {
    return window.placesOnScreen && window.placement && frame.extents && frame.extents->width > 0 &&
           frame.extents->height > 0 &&
           (Near(*frame.extents, window.placement->client) || Near(*frame.extents, window.placement->frame) ||
            Near(*frame.extents, window.placement->drawn));
}

int NamedLikeTheWindow(const WindowFacts& window, const std::vector<FrameFacts>& frames,
                       const std::vector<int>& among) {
    if (window.title.empty())
        return -1;
    for (const int i : among)
        if (frames[i].name == window.title)
            return i;
    return -1;
}

} // namespace

FrameChoice ChooseFrame(const WindowFacts& window, const std::vector<FrameFacts>& frames) {
    std::vector<int> placed, agreeing, all;
    for (int i = 0; i < static_cast<int>(frames.size()); ++i) {
        all.push_back(i);
        if (!InPlace(window, frames[i]))
            continue;
        placed.push_back(i);
        if (frames[i].active == window.active)
            agreeing.push_back(i);
    }
    if (agreeing.size() == 1)
        return {agreeing.front(), true};
    if (!window.placesOnScreen && window.active) {
        std::vector<int> active;
        for (const int i : all)
            if (frames[i].active)
                active.push_back(i);
        if (active.size() == 1 && frames[active.front()].name == window.title)
            return {active.front(), true};
    }

    for (const auto* among : {&agreeing, &placed, &all})
        if (const int named = NamedLikeTheWindow(window, frames, *among); named >= 0)
            return {named, false};
    for (const int i : all)
        if (frames[i].active)
            return {i, false};
    if (frames.size() == 1)
        return {0, false};
    return {};
}

} // namespace velkin
