/*
 * Replaces placeholders in one left-to-right pass, continuing after each match in the source text,
 * not in the output.
 */
#include "config/Placeholders.h"

namespace velkin {

std::string FillPlaceholder(std::string_view text, std::string_view placeholder, std::string_view value) {
    // find would match an empty placeholder at position 0 forever.
    if (placeholder.empty())
        return std::string(text);
    std::string out;
    out.reserve(text.size());
    for (;;) {
        const auto at = text.find(placeholder);
        out.append(text.substr(0, at));
        if (at == std::string_view::npos)
            return out;
        out.append(value);
        text.remove_prefix(at + placeholder.size());
    }
}

} // namespace velkin
