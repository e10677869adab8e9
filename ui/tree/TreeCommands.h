#pragma once

namespace velkin::command {

// The commands of the item tree (menu entries and keys), by their command numbers.
inline constexpr int kCreateRoot = 32778;
inline constexpr int kCreatePrevious = 32779;
inline constexpr int kCreateNext = 40263;
inline constexpr int kCreateChild = 40264;
inline constexpr int kEdit = 32780;
inline constexpr int kToggleHot = 32781;
inline constexpr int kTrashOrDelete = 32782;
inline constexpr int kRestore = 40008;
inline constexpr int kEmptyTrash = 40228;
inline constexpr int kViewConflict = 40225;
inline constexpr int kSolveConflict = 40244;
inline constexpr int kTags = 32784;
inline constexpr int kProperties = 32816;
inline constexpr int kItemPassword = 40010; // create or modify the item's password
inline constexpr int kPasteKeyFirst = 40251; // 40251 to 40260: paste shortcut 1 to 10
inline constexpr int kRemovePasteKey = 40261;
inline constexpr int kRemoveAllKeys = 40262; // with the kind of key as its argument
inline constexpr int kOpenKeyFirst = 40273;  // 40273 to 40282: open-link shortcut 1 to 10
inline constexpr int kRemoveOpenKey = 40283;
inline constexpr int kOpenLinkDefault = 32501; // then 32502 on: the browsers of the browser menu

// Where a new item goes relative to its reference.
enum CreatePosition : int { kAtRoot = 0, kBefore = 1, kAfter = 2, kFirstChild = 3 };

} // namespace velkin::command
