/*
 * Converts derivative orders and graph views between attribute text and values. Both parsers take
 * the whole text or nothing, so a damaged attribute never yields a partial value.
 */
#include "model/tabstate.h"

#include "base/numbertext.h"

#include <charconv>
#include <cmath>
#include <vector>

namespace TabState {

std::optional<int> ParseOrder(std::string_view text, int max) {
    int value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character it cannot use, so "2x" parses as 2 and only the end
    // pointer shows the rest.
    if (text.empty() || result.ec != std::errc() || result.ptr != text.data() + text.size())
        return std::nullopt;
    if (value < 0 || value > max) return std::nullopt;
    return value;
}

std::string FormatView(const ViewFit::TView& view) {
    using NumberText::Shortest;
    return Shortest(view.X.Min) + ' ' + Shortest(view.X.Max) + ' ' + Shortest(view.Y.Min) + ' ' +
           Shortest(view.Y.Max);
}

std::optional<ViewFit::TView> ParseView(std::string_view text) {
    std::vector<Extended> numbers;
    std::size_t at = 0;
    while (at < text.size()) {
        if (text[at] == ' ') {
            ++at;
            continue;
        }
        // For the last number find gives npos, which min clamps to the end of the text.
        const std::size_t end = std::min(text.find(' ', at), text.size());
        Extended value = 0;
        // The stored-number reader: full precision, no infinities or NaN, a
        // full stop or a comma (blanks separate the numbers).
        if (!NumberText::ParseStored(text.substr(at, end - at), value)) return std::nullopt;
        numbers.push_back(value);
        at = end;
    }
    if (numbers.size() != 4) return std::nullopt;
    const ViewFit::TView view{{numbers[0], numbers[1]}, {numbers[2], numbers[3]}};
    // Equal bounds are refused as well, so "0 0 1 2" gives no view: its x range is empty.
    if (!(view.X.Min < view.X.Max) || !(view.Y.Min < view.Y.Max)) return std::nullopt;
    return view;
}

} // namespace TabState
