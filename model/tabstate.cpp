#include "tabstate.h"

#include "numbertext.h"
#include "xmlUtil.h"

#include <array>
#include <charconv>
#include <cmath>
#include <vector>

namespace TabState {

namespace {

constexpr std::array<std::string_view, 3> Methods{"linear", "spline", "polynom"};
constexpr std::array<std::string_view, 4> Boundaries1D{"natural", "hermite", "periodic", "notaknot"};
constexpr std::array<std::string_view, 3> Boundaries2D{"natural", "hermite", "notaknot"};

} // namespace

std::span<const std::string_view> MethodWords() {
    return Methods;
}
std::span<const std::string_view> BoundaryWords1D() {
    return Boundaries1D;
}
std::span<const std::string_view> BoundaryWords2D() {
    return Boundaries2D;
}

std::optional<int> ChoiceIndex(std::span<const std::string_view> words, std::string_view word) {
    for (std::size_t index = 0; index < words.size(); ++index)
        if (words[index] == word) return int(index);
    return std::nullopt;
}

std::string ChoiceWord(std::span<const std::string_view> words, int index) {
    if (index < 0 || std::size_t(index) >= words.size()) return {};
    return std::string(words[std::size_t(index)]);
}

std::optional<int> ParseOrder(std::string_view text, int max) {
    int value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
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
    if (!(view.X.Min < view.X.Max) || !(view.Y.Min < view.Y.Max)) return std::nullopt;
    return view;
}

bool StoreChoice(XML::TElement& element, const char* name, const std::string& value,
                 const std::string& defaultValue) {
    // An attribute is never empty: an empty value removes it.
    std::string current = element.GetAttribute(name);
    if (current.empty()) current = defaultValue;
    if (value == current) return false;
    element.SetAttribute(name, value);
    return true;
}

} // namespace TabState
