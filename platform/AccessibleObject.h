#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace velkin {

// Accessible roles by their Active Accessibility numbers, the ones the capture looks for.
namespace accessible_role {
inline constexpr int kNone = 0;
inline constexpr int kTitleBar = 1;
inline constexpr int kWindow = 9;
inline constexpr int kClient = 10;
inline constexpr int kDocument = 15;
inline constexpr int kPane = 16;
inline constexpr int kGrouping = 20;
inline constexpr int kEditableText = 42;
} // namespace accessible_role

// Accessible state bits by their Active Accessibility values.
namespace accessible_state {
inline constexpr std::uint32_t kUnavailable = 0x1;
inline constexpr std::uint32_t kSelected = 0x2;
inline constexpr std::uint32_t kFocused = 0x4;
inline constexpr std::uint32_t kChecked = 0x10;
inline constexpr std::uint32_t kReadOnly = 0x40; // also an entry the user cannot edit
inline constexpr std::uint32_t kInvisible = 0x8000;
inline constexpr std::uint32_t kFocusable = 0x100000;
inline constexpr std::uint32_t kProtected = 0x20000000; // a password entry
} // namespace accessible_state

// One object of another program's accessibility tree, in the shape of Active Accessibility:
// a role number, a name, a value, state bits and children. Calls go to the other program and
// each has a time limit; an object whose program is frozen, or whose window has closed, reads
// as empty (role 0, empty name and value, no children) and its state as invisible. Used on the
// user-interface thread only.
class AccessibleObject {
public:
    virtual ~AccessibleObject() = default;

    // The role number (accessible_role), 0 when unknown or unreadable.
    virtual int Role() = 0;
    // UTF-8.
    virtual std::string Name() = 0;
    // UTF-8: an editable text's text, a web document's address; empty for other objects.
    virtual std::string Value() = 0;
    // accessible_state bits.
    virtual std::uint32_t State() = 0;
    // The children in order.
    virtual std::vector<std::unique_ptr<AccessibleObject>> Children() = 0;
    // The object that contains this one; nothing at the top of the tree.
    virtual std::unique_ptr<AccessibleObject> Parent() = 0;
    // The one object, this or a showing descendant, that has the keyboard focus; nothing when
    // none has, or when several claim it (a browser keeps marking the page's field when the
    // user moves on to its address bar), or when the program cannot say.
    virtual std::unique_ptr<AccessibleObject> FocusedDescendant() = 0;
};

} // namespace velkin
