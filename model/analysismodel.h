// What the "Analysis" panel of a 1D tab and quovara-cli analyze report of
// the tab's interpolant: its roots, extrema and inflection points on the data
// range (each refined to the last bit, see numeric/analysis.h) and the
// integral between two bounds, exact on the pieces and beyond the data as
// the tab extrapolates. TAnalysisModel follows a 1D model: every change it
// announces (a dragged point, new settings) recomputes the analysis at once
// (O(pieces): about 1 ms for 10^3 points). No widgets; user-interface thread.
#pragma once

#include "base/extended.h"
#include "model/interpolation1dmodel.h"
#include "numeric/analysis.h"

#include <QObject>

#include <optional>
#include <string>
#include <utility>
#include <vector>

struct TAnalysisOptions {
    bool Roots = true;
    bool Extrema = true;
    bool Inflections = false;
    // The bounds of the integral (either order); none: no integral.
    std::optional<std::pair<Extended, Extended>> Integral;
    bool operator==(const TAnalysisOptions&) const = default;
};

struct TAnalysisResult {
    // Each in ascending x; empty when not asked for.
    std::vector<Analysis::TFeature> Roots;
    std::vector<Analysis::TFeature> Extrema;
    std::vector<Analysis::TFeature> Inflections;
    // Asked for and defined on all of [a, b].
    std::optional<Extended> Integral;
    // Why there is no analysis at all (no curve, an interpolant that is no
    // piecewise polynomial) or no integral; empty when there is one.
    std::string Error;
};

// The analysis of pieces (null: none, which the error says).
TAnalysisResult Analyze(const Analysis::TPieces* pieces, const TAnalysisOptions& options);
// The analysis of a model's current interpolant.
TAnalysisResult Analyze(const TInterpolation1DimModel& model, const TAnalysisOptions& options);

class TAnalysisModel : public QObject {
    Q_OBJECT

public:
    // Follows `model`, which must outlive this one.
    explicit TAnalysisModel(const TInterpolation1DimModel& model, QObject* parent = nullptr);

    const TAnalysisOptions& Options() const { return options_; }
    // New options: recomputed at once, then Changed (equal ones change nothing).
    void SetOptions(const TAnalysisOptions& options);
    const TAnalysisResult& Result() const { return result_; }

signals:
    // The result is new.
    void Changed();

private:
    void Recompute();

    const TInterpolation1DimModel& model_;
    TAnalysisOptions options_;
    TAnalysisResult result_;
};
