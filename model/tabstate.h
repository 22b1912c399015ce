// The state a tab keeps in extra attributes of its element besides its data:
// the names of the attributes of the settings (settings.h), the reading of a
// derivative order, and the view of the tab's graph. Readers that do not know
// an attribute ignore it, and an element without them opens with the
// defaults, so files stay readable both ways. Values are words, decimal
// integers or numbers written with a full stop (read with a full stop or a
// comma), independent of the locale. No widgets; single-threaded.
#pragma once

#include "model/viewfit.h"

#include <optional>
#include <string>
#include <string_view>

namespace XML {
class TElement;
}

namespace TabState {

// 1D: the method, a word of the method table (methods.h).
inline constexpr const char* MethodAttribute = "method";
// 1D: a word of Boundaries1D; 2D: a word of Boundaries2D (methods.h).
inline constexpr const char* BoundaryAttribute = "boundary";
// 1D: the end slopes f'(a) and f'(b), numbers written with a full stop.
inline constexpr const char* SlopeAAttribute = "slopea";
inline constexpr const char* SlopeBAttribute = "slopeb";
// 1D: the smoothing parameter (a number >= 0 written with a full stop) and
// whether cross-validation chooses it instead ("yes" or "no").
inline constexpr const char* LambdaAttribute = "lambda";
inline constexpr const char* AutomaticLambdaAttribute = "lambdaauto";
// 1D: what each end gives beyond the data, a word of Extrapolations
// (settings.h); absent: the end piece continues.
inline constexpr const char* ExtrapolateAAttribute = "extrapolatea";
inline constexpr const char* ExtrapolateBAttribute = "extrapolateb";
// 2D: the derivative orders shown, 0 to 3.
inline constexpr const char* OrderXAttribute = "dx";
inline constexpr const char* OrderYAttribute = "dy";
// The visible ranges "xmin xmax ymin ymax" (the 2D tab's two graphs share them).
inline constexpr const char* ViewAttribute = "view";

// A decimal integer within 0..max; nullopt otherwise.
std::optional<int> ParseOrder(std::string_view text, int max);

// Four numbers separated by blanks, each written with every digit that tells
// Extended values apart, so reading gives the same bits.
std::string FormatView(const ViewFit::TView& view);
// The view of FormatView; nullopt unless the text holds exactly four finite
// numbers with xmin < xmax and ymin < ymax.
std::optional<ViewFit::TView> ParseView(std::string_view text);

} // namespace TabState
