#include "platform/linux/AtSpiAccessibility.h"

#include "platform/linux/AtSpiCallBudget.h"
#include "platform/linux/AtSpiFrameChoice.h"
#include "platform/linux/AtSpiGlib.h"
#include "platform/linux/AtSpiObject.h"
#include "platform/linux/AtSpiRoles.h"
#include "platform/linux/AtSpiStatus.h"

#include <atspi/atspi.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace velkin {
namespace {

// The accessible frames an application shows as top-level windows.
bool IsTopLevelRole(AtspiRole role) {
    return role == ATSPI_ROLE_FRAME || role == ATSPI_ROLE_WINDOW || role == ATSPI_ROLE_DIALOG;
}

// Runs one query through the budget; the result of `query`, or `fallback` when the budget is
// spent or the query failed.
template <typename Result, typename Call> Result Ask(AtSpiCallBudget& budget, Result fallback, Call&& query) {
    if (!budget.Open())
        return fallback;
    const auto start = AtSpiCallBudget::Clock::now();
    GError* error = nullptr;
    Result result = query(&error);
    const GErrorPtr owned(error);
    budget.Finish(start, owned != nullptr);
    return owned ? fallback : result;
}

using Accessible = GObjectPtr<AtspiAccessible>;

std::vector<Accessible> ChildrenOf(AtSpiCallBudget& budget, AtspiAccessible* parent) {
    std::vector<Accessible> children;
    const gint count = Ask(budget, 0, [&](GError** e) { return atspi_accessible_get_child_count(parent, e); });
    // The desktop lists applications, an application its windows: a few dozen at most.
    for (gint i = 0; i < std::min(count, 512); ++i) {
        Accessible child(Ask<AtspiAccessible*>(
            budget, nullptr, [&](GError** e) { return atspi_accessible_get_child_at_index(parent, i, e); }));
        if (child)
            children.push_back(std::move(child));
    }
    return children;
}

bool HasState(AtspiAccessible* object, AtspiStateType state) {
    const GObjectPtr<AtspiStateSet> states(atspi_accessible_get_state_set(object));
    return states && atspi_state_set_contains(states.get(), state);
}

// Where the object lies on the screen; nothing when it has no place or cannot say.
std::optional<ScreenArea> ScreenExtents(AtSpiCallBudget& budget, AtspiAccessible* object) {
    const GObjectPtr<AtspiComponent> component(atspi_accessible_get_component_iface(object));
    if (!component)
        return std::nullopt;
    // libatspi hands a rectangle back even with an error; it is ours to free either way.
    std::optional<ScreenArea> rect;
    Ask<bool>(budget, false, [&](GError** e) {
        AtspiRect* raw = atspi_component_get_extents(component.get(), ATSPI_COORD_TYPE_SCREEN, e);
        if (!raw)
            return false;
        if (!*e)
            rect = ScreenArea{raw->x, raw->y, raw->width, raw->height};
        g_boxed_free(ATSPI_TYPE_RECT, raw);
        return true;
    });
    return rect;
}

// libatspi finds the accessibility bus through the session bus. Without a session bus libdbus
// would start one of its own (X11 autolaunch), which must not happen behind the user's back.
bool HaveSessionBus() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address && *address)
        return true;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    struct stat socket {};
    return runtime && *runtime && stat((std::string(runtime) + "/bus").c_str(), &socket) == 0 &&
           S_ISSOCK(socket.st_mode);
}

} // namespace

AtSpiAccessibility::AtSpiAccessibility(WindowSystem& windows) : AtSpiAccessibility(windows, Limits{}) {}

AtSpiAccessibility::AtSpiAccessibility(WindowSystem& windows, Limits limits) : windows_(windows), limits_(limits) {}

bool AtSpiAccessibility::Initialise() {
    if (setup_ == Setup::NotTried) {
        const int status = HaveSessionBus() ? atspi_init() : 2;
        // 0: set up now; 1: set up before, by someone else in this process.
        setup_ = (status == 0 || status == 1) ? Setup::Ready : Setup::Failed;
        if (setup_ == Setup::Ready) {
            const int perCall = static_cast<int>(limits_.perCall.count());
            // The second value ends libatspi's grace for programs that are still starting,
            // during which it would otherwise wait up to 15 seconds for an answer.
            atspi_set_timeout(perCall, perCall);
        }
    }
    return setup_ == Setup::Ready;
}

bool AtSpiAccessibility::Available() {
    return Initialise();
}

bool AtSpiAccessibility::SwitchOn() {
    if (!HaveSessionBus())
        return false;
    const int timeout = static_cast<int>(limits_.perWindow.count());
    if (SessionAccessibilityEnabled(timeout).value_or(false))
        return true;
    return SetSessionAccessibilityEnabled(true, timeout) && SessionAccessibilityEnabled(timeout).value_or(false);
}

WindowFrame AtSpiAccessibility::FrameOfWindow(WindowId window) {
    if (window == 0 || !Initialise())
        return {};
    WindowId top = window;
    for (WindowId up = windows_.Parent(top); up != 0; up = windows_.Parent(up))
        top = up;
    const std::uint32_t pid = windows_.ProcessId(top);
    if (pid == 0)
        return {};
    const WindowFacts facts{windows_.Text(top), windows_.Placement(top), windows_.ActiveWindow() == top,
                            windows_.KnowsScreenPlaces()};

    auto budget = std::make_shared<AtSpiCallBudget>(limits_.perWindow, limits_.perCall);
    const Accessible desktop(atspi_get_desktop(0));
    if (!desktop)
        return {};
    std::vector<Accessible> frames;
    for (Accessible& application : ChildrenOf(*budget, desktop.get())) {
        const guint appPid =
            Ask<guint>(*budget, 0, [&](GError** e) { return atspi_accessible_get_process_id(application.get(), e); });
        if (appPid != pid)
            continue;
        for (Accessible& frame : ChildrenOf(*budget, application.get())) {
            const AtspiRole role =
                Ask(*budget, ATSPI_ROLE_INVALID, [&](GError** e) { return atspi_accessible_get_role(frame.get(), e); });
            if (IsTopLevelRole(role))
                frames.push_back(std::move(frame));
        }
    }
    if (frames.empty())
        return {};

    std::vector<FrameFacts> frameFacts;
    for (const Accessible& frame : frames) {
        FrameFacts f;
        f.name = Ask<std::string>(*budget, {},
                                  [&](GError** e) { return TakeString(atspi_accessible_get_name(frame.get(), e)); });
        f.active = budget->Open() && HasState(frame.get(), ATSPI_STATE_ACTIVE);
        f.extents = ScreenExtents(*budget, frame.get());
        frameFacts.push_back(std::move(f));
    }
    const FrameChoice choice = ChooseFrame(facts, frameFacts);
    // A spent budget may have left facts unread: nothing found in time is nothing found.
    if (choice.index < 0 || !budget->Open())
        return {};
    AtspiAccessible* chosen = frames[static_cast<std::size_t>(choice.index)].get();
    return {std::make_unique<AtSpiObject>(static_cast<AtspiAccessible*>(g_object_ref(chosen)), budget), choice.certain};
}

std::chrono::microseconds AtSpiAccessibility::TimeInQueries() const {
    return AtSpiCallBudget::TotalQueryTime();
}

} // namespace velkin
