// The state a tab keeps in extra attributes of its element besides its data:
// the 1D method, boundary and slopes, the 2D boundary and derivative orders,
// and the view of its graph. Readers that do not know an attribute ignore it,
// and an element without them opens with the defaults, so files stay readable
// both ways. Values are words, decimal integers or numbers written with a
// full stop (read with a full stop or a comma), independent of the locale.
// No widgets; single-threaded.
#pragma once

#include "viewfit.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace XML {
class TElement;
}

namespace TabState {

// 1D: the method, one of MethodWords.
inline constexpr const char* MethodAttribute = "method";
// 1D: one of BoundaryWords1D; 2D: one of BoundaryWords2D.
inline constexpr const char* BoundaryAttribute = "boundary";
// 1D: the texts of the slope fields f'(a) and f'(b), numbers written with a
// full stop.
inline constexpr const char* SlopeAAttribute = "slopea";
inline constexpr const char* SlopeBAttribute = "slopeb";
// 2D: the derivative orders shown, 0 to 3.
inline constexpr const char* OrderXAttribute = "dx";
inline constexpr const char* OrderYAttribute = "dy";
// The visible ranges "xmin xmax ymin ymax" (the 2D tab's two graphs share them).
inline constexpr const char* ViewAttribute = "view";

// The words of the choices, in the order of the tab's drop-down lists.
std::span<const std::string_view> MethodWords();     // linear, spline, polynom
std::span<const std::string_view> BoundaryWords1D(); // natural, hermite, periodic, notaknot
std::span<const std::string_view> BoundaryWords2D(); // natural, hermite, notaknot

// The index of word in words; nullopt for an unknown word (or none).
std::optional<int> ChoiceIndex(std::span<const std::string_view> words, std::string_view word);
// The word of an index; "" for an index outside the list.
std::string ChoiceWord(std::span<const std::string_view> words, int index);

// A decimal integer within 0..max; nullopt otherwise.
std::optional<int> ParseOrder(std::string_view text, int max);

// Four numbers separated by blanks, each written with every digit that tells
// Extended values apart, so reading gives the same bits.
std::string FormatView(const ViewFit::TView& view);
// The view of FormatView; nullopt unless the text holds exactly four finite
// numbers with xmin < xmax and ymin < ymax.
std::optional<ViewFit::TView> ParseView(std::string_view text);

// Writes a choice the user made: the attribute is set when value differs from
// what the element says now (its attribute, or defaultValue while it has
// none), which marks the document changed; an empty value removes the
// attribute, so it reads as the default again. False when nothing was written.
bool StoreChoice(XML::TElement& element, const char* name, const std::string& value,
                 const std::string& defaultValue);

} // namespace TabState
