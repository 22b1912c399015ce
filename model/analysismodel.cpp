/*
 * Turns the pieces of a curve into lists of features and an optional integral, and keeps that
 * result in step with a 1D model. The free functions do the computing and put a reason into Error
 * when there is nothing to give. Recompute runs on both model signals and on changed options and
 * submits a job to recomputation_; the commit which that job returns replaces result_ and emits
 * Changed.
 */
#include "model/analysismodel.h"

#include "base/buildcontrol.h"
#include "base/exception.h"

#include <cmath>
#include <memory>

TAnalysisResult Analyze(const Analysis::TPieces* pieces, const TAnalysisOptions& options) {
    TAnalysisResult result;
    if (!pieces) {
        result.Error = "There is no curve to analyse.";
        return result;
    }
    if (options.Roots || options.Extrema || options.Inflections) {
        // One call finds all three kinds, so asking for one costs as much as asking for all; a
        // kind not asked for is dropped and its list stays empty.
        Analysis::TAnalysis features = Analysis::analyze(*pieces);
        if (options.Roots) result.Roots = std::move(features.roots);
        if (options.Extrema) result.Extrema = std::move(features.extrema);
        if (options.Inflections) result.Inflections = std::move(features.inflections);
    }
    if (options.Integral) {
        const auto [a, b] = *options.Integral;
        result.Integral = pieces->integral(a, b);
        // Tested first, so that an infinite or NaN bound is named as the cause whatever integral()
        // returned.
        if (!std::isfinite(a) || !std::isfinite(b))
            result.Error = "The bounds of the integral are not numbers.";
        else if (!result.Integral)
            result.Error = "The curve has no value on a part of the bounds (the extrapolation is \"none\").";
    }
    return result;
}

TAnalysisResult Analyze(const TInterpolation1DimModel& model, const TAnalysisOptions& options) {
    TAnalysisResult result;
    // The order picks the message: while the model computes, that is reported whatever the state
    // of its curve.
    if (model.Computing())
        result.Error = "computing…";
    else if (!model.Current() || !model.F() || model.PointCount() == 0)
        result.Error = "There is no curve to analyse.";
    else if (!model.Pieces())
        result.Error = "The curve of this method is not analysed.";
    else
        return Analyze(model.Pieces(), options);
    return result;
}

TAnalysisModel::TAnalysisModel(const TInterpolation1DimModel& model, QObject* parent)
    : QObject(parent), model_(model) {
    connect(&model_, &TInterpolation1DimModel::Changed, this, [this] { Recompute(); });
    connect(&model_, &TInterpolation1DimModel::ComputingChanged, this, [this] { Recompute(); });
    Recompute();
}

void TAnalysisModel::SetOptions(const TAnalysisOptions& options) {
    if (options == options_) return;
    options_ = options;
    Recompute();
}

void TAnalysisModel::Recompute() {
    const Analysis::TPieces* current = model_.Pieces();
    if (model_.Computing() || !model_.Current() || !current) {
        // Nothing to analyse: said at once, superseding a running request.
        recomputation_.Submit(
            [result = Analyze(model_, options_), this](TBuildControl&) -> TRecomputation::TCommit {
                return [this, result] {
                    result_ = result;
                    emit Changed();
                };
            },
            false);
        return;
    }
    // With WorkerFrom at 20,000, a curve of 19,999 pieces is not large and is copied only under
    // asynchronous scheduling.
    const bool large = current->pieceCount() >= WorkerFrom;
    // A job on the worker reads its own copy: the model may rebuild meanwhile.
    const bool worker = large || recomputation_.Scheduling() == TScheduling::Asynchronous;
    // Without a worker the pointer merely borrows the model's pieces, hence the deleter that does
    // nothing; this relies on the job being done with them before the model changes.
    auto pieces = worker ? std::make_shared<const Analysis::TPieces>(*current)
                         : std::shared_ptr<const Analysis::TPieces>(current, [](const Analysis::TPieces*) {});
    recomputation_.Submit(
        [this, pieces, options = options_](TBuildControl& control) -> TRecomputation::TCommit {
            auto result = std::make_shared<TAnalysisResult>();
            try {
                const TBuildControlScope scope(control);
                *result = Analyze(pieces.get(), options);
            } catch (const Exception& error) {
                result->Error = error.message(); // cancelled: a newer request follows
            }
            return [this, result] {
                // Moves the result out of the shared object, so a commit can deliver it once.
                result_ = std::move(*result);
                emit Changed();
            };
        },
        large);
}
