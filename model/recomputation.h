// Rebuilds of a tab model, here or off the user-interface thread. A request
// is a job that works on its own snapshot of the inputs and builds a fresh
// result; it returns a commit, which runs on the user-interface thread and
// swaps that result in. Submit decides where a job runs (the scheduling and
// the size of the build) and announces computing. The newest request wins: a
// waiting older job is dropped, a running one is told to stop through its
// control, and no older commit ever runs once a newer request was made. One
// worker thread per object, started with the first request that goes there.
#pragma once

#include "base/buildcontrol.h"
#include "base/extended.h"
#include "numeric/multidim.h"

#include <QObject>
#include <QString>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

// Where a build runs: on the worker when it is large (BySize), always
// (tests of the worker path) or never (benchmarks, tests that compare bits).
enum class TScheduling { BySize, Asynchronous, Synchronous };

class TRecomputation : public QObject {
    Q_OBJECT

public:
    using TCommit = std::function<void()>;
    // Runs on the worker (or here, for Run); must not touch the model, and
    // should check the control between its steps.
    using TJob = std::function<TCommit(TBuildControl&)>;

    explicit TRecomputation(QObject* parent = nullptr);
    // Stops a running job through its control and waits for the worker.
    ~TRecomputation() override;

    void SetScheduling(TScheduling scheduling) { scheduling_ = scheduling; }
    TScheduling Scheduling() const { return scheduling_; }
    // Runs job as the newest request: on the worker when the scheduling says
    // so (by size: when the build is `large`), its commit then running from
    // the event loop (or from Wait); else here at once, commit included.
    // Returns whether it went to the worker.
    bool Submit(TJob job, bool large);
    // Sets the cancel flag of the newest request; the job ends at its next
    // check and its commit still runs (it reports the cancellation).
    void Cancel();
    // Blocks until the newest request is computed, then runs its commit here
    // (tests, the command line and exports need the current result).
    void Wait();
    // True from a Start until its commit ran (or a newer Run superseded it).
    bool Busy() const;
    // How many builds were submitted since the object was made.
    std::uint64_t Requests() const;
    // Work items done and in total of the newest request; total 0 while
    // unknown.
    std::pair<std::size_t, std::size_t> Progress() const;

signals:
    // Busy changed: a build went to the worker, or its commit ran (or a
    // build here superseded it).
    void ComputingChanged();
    // Emitted by the worker when the newest request is computed; Deliver
    // runs from the event loop (a queued connection).
    void ResultReady();

private:
    // Queues job as the newest request for the worker.
    void Start(TJob job);
    // Runs job and its commit on this thread at once, superseding every
    // request before it.
    void Run(const TJob& job);
    struct TRequest {
        std::uint64_t generation = 0;
        TJob job;
        std::shared_ptr<TBuildControl> control;
    };
    struct TResult {
        std::uint64_t generation = 0;
        TCommit commit;
    };

    void WorkerLoop();
    // Runs the commit of a finished newest request, if there is one.
    void Deliver();

    mutable std::mutex mutex_;
    std::condition_variable wake_; // the worker: a request or the end
    std::condition_variable idle_; // Wait: the newest request is computed
    std::optional<TRequest> pending_;
    std::shared_ptr<TBuildControl> newestControl_;
    std::optional<TResult> result_;
    std::uint64_t newest_ = 0;    // generation of the newest request
    std::uint64_t computed_ = 0;  // newest generation whose job has ended (or was dropped)
    std::uint64_t committed_ = 0; // newest generation whose commit ran
    bool stopping_ = false;
    TScheduling scheduling_ = TScheduling::BySize;
    std::thread worker_;
};

// The one check of a built interpolant against the data it was built from,
// for both tab models: the largest |f(p) - value| over the points p, and
// what still counts as a hit, the tolerance TKnotMiss states for the numeric
// core: 2^-32 (half the digits of Extended) times the largest |value|.
// `at(i, p, value)` gives point i of `count`; points whose value is not
// finite are skipped. A value of f that is not finite ends the check with
// that miss (largest is then not finite). A safety net: pieces written around
// their cells hit their data to rounding wherever the data lie.
inline constexpr Extended KnotMissTolerance = 1.0L / 4294967296.0L;
// The same check from the values alone: `expected(i)` is the data of point
// i, `fitted(i)` what the interpolant gives there.
template <class Expected, class Fitted>
TKnotMiss KnotMissOfValues(std::size_t count, Expected expected, Fitted fitted) {
    TKnotMiss miss;
    Extended largestValue = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const Extended value = expected(i);
        if (!std::isfinite(value)) continue;
        largestValue = std::max(largestValue, std::fabs(value));
        const Extended distance = std::fabs(fitted(i) - value);
        if (!std::isfinite(distance)) {
            miss.largest = distance;
            break;
        }
        miss.largest = std::max(miss.largest, distance);
    }
    miss.tolerance = largestValue * KnotMissTolerance;
    return miss;
}
template <class TX, class At>
TKnotMiss KnotMiss(std::size_t count, At at, const typename Multidimensional<TX, Extended>::IFunction& f) {
    TX point{};
    return KnotMissOfValues(
        count,
        [&](std::size_t i) {
            Extended value = 0;
            at(i, point, value);
            return value;
        },
        // Called right after expected(i), at the point it set.
        [&](std::size_t) { return f.f(point); });
}

// The warning of a build that misses its own data by up to `miss` (shown in a
// tab's error line and by the command line). The number in the program-wide
// format.
QString KnotMissMessage(Extended miss);

// What a tab's error line shows: "computing…" while a build runs, else what
// the last build says and, each below the one before, the stored settings
// and values that could not be taken (empty texts leave no line).
QString StatusText(bool computing, const QString& buildText, const QString& settingsProblems,
                   const QString& storedProblems);
