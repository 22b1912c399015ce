// What the "Analysis" panel of a 1D tab and quovara-cli analyze report of
// the tab's interpolant: its roots, extrema and inflection points on the data
// range (each refined to the last bit, see numeric/analysis.h) and the
// integral between two bounds, exact on the pieces and beyond the data as
// the tab extrapolates. TAnalysisModel follows a 1D model: every change it
// announces (a dragged point, new settings) recomputes the analysis, at once
// for a curve of fewer than WorkerFrom pieces (O(pieces): about 1 ms for 10^3
// points), else on a worker thread from a copy of the pieces, the newest
// request winning (as the model's own builds). No widgets; user-interface
// thread.
#pragma once

#include "base/extended.h"
#include "model/interpolation1dmodel.h"
#include "model/recomputation.h"
#include "numeric/analysis.h"

#include <QObject>

#include <cstddef>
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
    // Curves of this many pieces or more are analysed on the worker (about
    // 25 ms of work): a drag step of a smaller one stays within a frame.
    static constexpr std::size_t WorkerFrom = 20'000;

    // Follows `model`, which must outlive this one.
    explicit TAnalysisModel(const TInterpolation1DimModel& model, QObject* parent = nullptr);

    const TAnalysisOptions& Options() const { return options_; }
    // New options: recomputed (at once, or on the worker for a large curve),
    // then Changed (equal ones change nothing).
    void SetOptions(const TAnalysisOptions& options);
    // The newest result in place; the previous one while Computing.
    const TAnalysisResult& Result() const { return result_; }
    void SetScheduling(TScheduling scheduling) { recomputation_.SetScheduling(scheduling); }
    bool Computing() const { return recomputation_.Busy(); }
    // Blocks until the newest request is done and in place (with Changed).
    void WaitForResult() { recomputation_.Wait(); }

signals:
    // The result is new.
    void Changed();

private:
    void Recompute();

    const TInterpolation1DimModel& model_;
    TAnalysisOptions options_;
    TAnalysisResult result_;
    // Last member: destroyed first, so no worker outlives the result.
    TRecomputation recomputation_;
};
