#pragma once

#include <string>
#include <string_view>

namespace velkin {

// Placeholders in language texts, filled in by the caller that shows the text.
namespace placeholder {
inline constexpr std::string_view kDatabase = "<DATABASE>";          // the database file's path or name
inline constexpr std::string_view kEmail = "<EMAIL>";                // the support address of the deployment
inline constexpr std::string_view kNotebookName = "<NOTEBOOK_NAME>"; // the remote notebook's title
inline constexpr std::string_view kQuestion = "<QUESTION>";          // the title of the answered comment
inline constexpr std::string_view kRelease = "<RELEASE>";            // the new version's number
inline constexpr std::string_view kCounts = "<COUNTS>";              // the number of items shown
} // namespace placeholder

// `text` with every occurrence of `placeholder` (exact, case-sensitive) replaced by `value`.
// The value is inserted as it is: a placeholder inside it is not replaced again.
std::string FillPlaceholder(std::string_view text, std::string_view placeholder, std::string_view value);

} // namespace velkin
