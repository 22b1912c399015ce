// What each tab model computes with besides its data, with the defaults of a
// new tab as member initialisers: the 1D method, boundary, end slopes and
// smoothing parameter, what each end gives beyond the data (extrapolation),
// the 2D boundary and the derivative orders shown. Load reads them from a tab
// element's attributes (tabstate.h), taking the default for a missing or
// damaged one; Issues says which damaged attributes the settings in use would
// have read; Store writes the settings that differ from what the element says.
// The window, the command line and undo all go through these. No widgets;
// single-threaded.
#pragma once

#include "base/extended.h"
#include "model/methods.h"
#include "numeric/pieces.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace XML {
class TElement;
}

// A stored setting that cannot be taken: the attribute and what is said of it
// ("stores method=\"cubic\", which is not one of linear, spline, polynom;
// spline is used").
struct TSettingsIssue {
    std::string Attribute;
    std::string Text;
    bool operator==(const TSettingsIssue&) const = default;
};
using TSettingsIssues = std::vector<TSettingsIssue>;

// What an end of a 1D tab's data gives beyond its last point.
struct TExtrapolationRow {
    Analysis::TExtrapolation Mode;
    const char* Word;    // stored in the tab's attributes "extrapolatea" and "extrapolateb"
    const char* Caption; // the item of an end's extrapolation box
};
// continue (the default), constant, linear, none.
std::span<const TExtrapolationRow> Extrapolations();
const TExtrapolationRow& ExtrapolationRow(Analysis::TExtrapolation mode);
std::string Words(std::span<const TExtrapolationRow> rows, std::string_view separator);

struct TSettings1D {
    TMethod Method = TMethod::CubicSpline;
    Spline::TBoundary Boundary = Spline::bcNatural;
    // f'(a) and f'(b) of the hermite boundary; NaN for a slope field whose
    // text is not a number (the build then says so).
    Extended SlopeA = 0;
    Extended SlopeB = 0;
    // The smoothing spline's parameter, used unless cross-validation chooses
    // it (AutomaticLambda).
    Extended Lambda = 1;
    bool AutomaticLambda = true;
    // Beyond the first and beyond the last point.
    Analysis::TExtrapolation ExtrapolateA = Analysis::TExtrapolation::Continue;
    Analysis::TExtrapolation ExtrapolateB = Analysis::TExtrapolation::Continue;

    // Whether an end extrapolates otherwise than by its end piece.
    bool Extrapolates() const {
        return ExtrapolateA != Analysis::TExtrapolation::Continue ||
               ExtrapolateB != Analysis::TExtrapolation::Continue;
    }
    // Whether the slopes take part: the method has a boundary and it is hermite.
    bool UsesSlopes() const;
    // Whether the method smooths with the given Lambda (not an automatic one).
    bool UsesLambda() const;
    // The parameter a smoothing build takes: none while it is chosen.
    std::optional<Extended> SmoothingLambda() const;
    // NaN slopes are equal to each other.
    bool operator==(const TSettings1D& other) const;

    // The settings an element stores; its issues, when asked, are those of
    // the settings loaded.
    static TSettings1D Load(const XML::TElement& element, TSettingsIssues* issues = nullptr);
    // The attributes that these settings read from the element but could not
    // take: the method and the boundary, the slopes while they are used, the
    // automatic choice for the smoothing spline and Lambda while it is used,
    // and the extrapolations.
    TSettingsIssues Issues(const XML::TElement& element) const;
    // Writes each setting that differs from what Load reads now (a slope that
    // is not a number is not written), which marks the document changed; an
    // attribute back at the default is written too.
    void Store(XML::TElement& element) const;

private:
    void LambdaIssues(const XML::TElement& element, TSettingsIssues& issues) const;
    void StoreLambda(XML::TElement& element, const TSettings1D& stored) const;
};

struct TSettings2D {
    // Natural, hermite with end slopes 0, or not a knot.
    Spline::TBoundary Boundary = Spline::bcNatural;
    // The partial derivative the spline map shows, each order 0 to MaxOrder.
    std::uint8_t OrderX = 0;
    std::uint8_t OrderY = 0;
    static constexpr int MaxOrder = 3;

    bool operator==(const TSettings2D&) const = default;

    static TSettings2D Load(const XML::TElement& element, TSettingsIssues* issues = nullptr);
    // The boundary and both orders, when damaged.
    TSettingsIssues Issues(const XML::TElement& element) const;
    void Store(XML::TElement& element) const;
};

// The texts of issues as the lines of a tab's error line ("The tab stores
// ..., spline is used."), one per issue.
std::string IssuesText(const TSettingsIssues& issues);
