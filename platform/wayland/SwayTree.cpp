/*
 * Turns sway's JSON replies into plain values. ParseSwayTree hands the parsed root to Collect,
 * which walks the tree depth first and appends a SwayWindow for each node IsView accepts;
 * SwayCommandSucceeded reads the other kind of reply, an array of results. Single values are read
 * through ValueOr, so one missing or oddly typed field costs its default rather than the whole
 * reply, while text that does not parse gives an empty list or false.
 */
#include "platform/wayland/SwayTree.h"

#include <Poco/Exception.h>
#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>
#include <Poco/JSON/Parser.h>

#include <algorithm>
#include <functional>

namespace velkin {
namespace {

using Poco::JSON::Array;
using Poco::JSON::Object;

template <typename T> T ValueOr(const Object::Ptr& node, const std::string& key, T fallback) {
    if (!node->has(key) || node->isNull(key))
        return fallback;
    try {
        return node->getValue<T>(key);
    } catch (const Poco::Exception&) {
        return fallback;
    }
}

// getObject gives a null pointer when the key is absent or holds something else, so a node without
// the rectangle gets a default area.
ScreenArea AreaOf(const Object::Ptr& node, const std::string& key) {
    const Object::Ptr rect = node->getObject(key);
    if (!rect)
        return {};
    return {ValueOr<int>(rect, "x", 0), ValueOr<int>(rect, "y", 0), ValueOr<int>(rect, "width", 0),
            ValueOr<int>(rect, "height", 0)};
}

// A view is a container with a client behind it: sway gives it a process id, and an app_id
// (native) or window properties (XWayland).
bool IsView(const Object::Ptr& node) {
    const std::string type = ValueOr<std::string>(node, "type", "");
    return (type == "con" || type == "floating_con") && node->has("pid") &&
           (node->has("app_id") || node->has("window_properties"));
}

// An app_id that is absent, null or empty falls through to the X11 class, which is how an XWayland
// window gets its name.
std::string AppIdOf(const Object::Ptr& node) {
    std::string id = ValueOr<std::string>(node, "app_id", "");
    if (id.empty())
        if (const Object::Ptr x11 = node->getObject("window_properties"))
            id = ValueOr<std::string>(x11, "class", "");
    return id;
}

// A node is appended before its children, and tiled children before floating ones; that is the
// order the caller receives. Children of a view are walked too.
void Collect(const Object::Ptr& node, std::vector<SwayWindow>& out) {
    if (IsView(node)) {
        SwayWindow w;
        w.id = ValueOr<std::int64_t>(node, "id", 0);
        // Clamped before the cast, since a pid of -1 would otherwise become 4294967295.
        w.pid = static_cast<std::uint32_t>(std::max<std::int64_t>(0, ValueOr<std::int64_t>(node, "pid", 0)));
        w.appId = AppIdOf(node);
        w.title = ValueOr<std::string>(node, "name", "");
        w.focused = ValueOr<bool>(node, "focused", false);
        w.visible = ValueOr<bool>(node, "visible", false);
        w.rect = AreaOf(node, "rect");
        w.windowRect = AreaOf(node, "window_rect");
        out.push_back(std::move(w));
    }
    for (const char* children : {"nodes", "floating_nodes"}) {
        const Array::Ptr list = node->getArray(children);
        if (!list)
            continue;
        for (std::size_t i = 0; i < list->size(); ++i)
            if (const Object::Ptr child = list->getObject(static_cast<unsigned>(i)))
                Collect(child, out);
    }
}

} // namespace

std::vector<SwayWindow> ParseSwayTree(std::string_view json) {
    std::vector<SwayWindow> windows;
    try {
        Poco::JSON::Parser parser;
        // extract throws a Poco exception when the reply's root is not an object, for example an
        // array, so that case ends in the handler below.
        const Object::Ptr root = parser.parse(std::string(json)).extract<Object::Ptr>();
        if (!root)
            return {};
        Collect(root, windows);
    } catch (const Poco::Exception&) {
        return {};
    } catch (const std::exception&) {
        return {};
    }
    // Stable, so the rest keep the tree's order: A, B (focused), C becomes B, A, C.
    std::stable_partition(windows.begin(), windows.end(), [](const SwayWindow& w) { return w.focused; });
    return windows;
}

bool SwayCommandSucceeded(std::string_view json) {
    try {
        Poco::JSON::Parser parser;
        const Array::Ptr results = parser.parse(std::string(json)).extract<Array::Ptr>();
        // An empty array confirms no command, so it counts as failure.
        if (!results || results->size() == 0)
            return false;
        for (std::size_t i = 0; i < results->size(); ++i) {
            const Object::Ptr result = results->getObject(static_cast<unsigned>(i));
            if (!result || !ValueOr<bool>(result, "success", false))
                return false;
        }
        return true;
    } catch (const Poco::Exception&) {
        return false;
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace velkin
