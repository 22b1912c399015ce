// The worker of the tab models' rebuilds: only the newest request's commit
// runs, a superseded or cancelled job sees its flag, a build here supersedes
// what is queued. Jobs are held with latches, never with sleeps, so every
// order of events below is forced. Submit alone decides whether a build goes
// to the worker, and says when computing starts and ends.
#include "model/recomputation.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <latch>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

namespace {

using TCommit = TRecomputation::TCommit;

// A job that records its name in `landed` when its commit runs.
TRecomputation::TJob Recording(std::vector<std::string>& landed, std::string name) {
    return [&landed, name](TBuildControl&) -> TCommit { return [&landed, name] { landed.push_back(name); }; };
}

// A job that tells `started`, then waits for `release`, and commits whether
// its cancel flag was set by then.
struct THeldJob {
    std::latch started{1};
    std::latch release{1};
    std::atomic<bool> sawCancel{false};

    TRecomputation::TJob Job(std::vector<std::string>& landed) {
        return [this, &landed](TBuildControl& control) -> TCommit {
            started.count_down();
            release.wait();
            sawCancel = control.isCancelled();
            const bool cancelled = sawCancel;
            return [&landed, cancelled] { landed.push_back(cancelled ? "held:cancelled" : "held"); };
        };
    }
};

TEST(Recomputation, OnlyTheNewestRequestLandsAndTheRunningOneIsToldToStop) {
    std::vector<std::string> landed;
    TRecomputation recomputation;
    THeldJob held;
    recomputation.Submit(held.Job(landed), true);
    held.started.wait();                                     // the worker runs the held job
    recomputation.Submit(Recording(landed, "second"), true); // waits behind it ...
    recomputation.Submit(Recording(landed, "third"), true);  // ... and is replaced by this one
    EXPECT_TRUE(recomputation.Busy());
    held.release.count_down();
    recomputation.Wait();
    EXPECT_TRUE(held.sawCancel);
    EXPECT_EQ(landed, std::vector<std::string>{"third"});
    EXPECT_FALSE(recomputation.Busy());
    recomputation.Wait(); // nothing more to land
    EXPECT_EQ(landed.size(), 1u);
}

TEST(Recomputation, ARunHereSupersedesEveryQueuedRequest) {
    std::vector<std::string> landed;
    TRecomputation recomputation;
    THeldJob held;
    recomputation.Submit(held.Job(landed), true);
    held.started.wait();
    recomputation.Submit(Recording(landed, "queued"), true);
    recomputation.Submit(Recording(landed, "here"), false);
    EXPECT_EQ(landed, std::vector<std::string>{"here"});
    EXPECT_FALSE(recomputation.Busy());
    held.release.count_down();
    recomputation.Wait();
    EXPECT_EQ(landed, std::vector<std::string>{"here"});
}

TEST(Recomputation, ACancelledJobStillCommitsItsFailure) {
    std::vector<std::string> landed;
    TRecomputation recomputation;
    THeldJob held;
    recomputation.Submit(held.Job(landed), true);
    held.started.wait();
    recomputation.Cancel();
    held.release.count_down();
    recomputation.Wait();
    EXPECT_EQ(landed, std::vector<std::string>{"held:cancelled"});
}

TEST(Recomputation, ProgressIsTheNewestRequests) {
    TRecomputation recomputation;
    std::latch started{1}, release{1};
    recomputation.Submit(
        [&](TBuildControl& control) -> TCommit {
            control.total = 8;
            control.addDone(3);
            started.count_down();
            release.wait();
            return {};
        },
        true);
    started.wait();
    EXPECT_EQ(recomputation.Progress(), (std::pair<std::size_t, std::size_t>{3, 8}));
    release.count_down();
    recomputation.Wait();
    EXPECT_FALSE(recomputation.Busy());
}

TEST(Recomputation, DestroyingStopsARunningJob) {
    std::latch started{1};
    std::atomic<bool> sawCancel{false};
    {
        TRecomputation recomputation;
        recomputation.Submit(
            [&](TBuildControl& control) -> TCommit {
                started.count_down();
                while (!control.isCancelled()) {
                }
                sawCancel = true;
                return {};
            },
            true);
        started.wait();
    } // joins the worker, which ends only through the flag
    EXPECT_TRUE(sawCancel);
}

// Forced either way the size does not count; by size only a large build goes
// to the worker. Computing is announced when a build goes there and when its
// result lands, or when a build here supersedes it.
TEST(Recomputation, SubmitDecidesWhereABuildRunsAndAnnouncesComputing) {
    const struct {
        TScheduling scheduling;
        bool large;
        bool onWorker;
    } cases[] = {
        {TScheduling::Asynchronous, false, true}, {TScheduling::Asynchronous, true, true},
        {TScheduling::Synchronous, false, false}, {TScheduling::Synchronous, true, false},
        {TScheduling::BySize, false, false},      {TScheduling::BySize, true, true},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(testing::Message() << "scheduling " << int(row.scheduling) << ", large " << row.large);
        std::vector<std::string> landed;
        TRecomputation recomputation;
        recomputation.SetScheduling(row.scheduling);
        int announced = 0;
        QObject::connect(&recomputation, &TRecomputation::ComputingChanged, [&announced] { ++announced; });
        EXPECT_EQ(recomputation.Submit(Recording(landed, "built"), row.large), row.onWorker);
        EXPECT_EQ(recomputation.Busy(), row.onWorker);
        EXPECT_EQ(landed.size(), row.onWorker ? 0u : 1u);
        recomputation.Wait();
        EXPECT_EQ(landed, std::vector<std::string>{"built"});
        EXPECT_EQ(announced, row.onWorker ? 2 : 0);
    }
    // A build here that supersedes one on the worker ends the computing.
    std::vector<std::string> landed;
    TRecomputation recomputation;
    THeldJob held;
    int announced = 0;
    QObject::connect(&recomputation, &TRecomputation::ComputingChanged, [&announced] { ++announced; });
    recomputation.Submit(held.Job(landed), true);
    held.started.wait();
    EXPECT_EQ(announced, 1);
    recomputation.Submit(Recording(landed, "here"), false);
    EXPECT_EQ(announced, 2);
    EXPECT_FALSE(recomputation.Busy());
    held.release.count_down();
    recomputation.Wait();
    EXPECT_EQ(landed, std::vector<std::string>{"here"});
}

} // namespace

namespace {

// f(x) = x + offset: misses every point (x, x) by |offset|.
struct TShifted : TObject, Multidimensional<Extended, Extended>::IFunction {
    Extended offset = 0;
    Extended f(const Extended& x) const override { return x + offset; }
    TObject* getObject() override { return this; }
};

// The one knot-miss check: a hit within 2^-32 of the largest value, a miss
// beyond it, values that are not finite skipped, a curve that is not finite
// reported as such.
TEST(KnotMiss, OneToleranceOfHalfTheDigitsOfTheLargestValue) {
    const std::vector<std::pair<Extended, Extended>> data = {
        {1, 1}, {-1024, -1024}, {3, 3}, {5, std::numeric_limits<Extended>::quiet_NaN()}};
    const auto at = [&data](std::size_t i, Extended& x, Extended& value) { std::tie(x, value) = data[i]; };
    TShifted curve;
    const Extended tolerance = 1024 * KnotMissTolerance;
    for (const auto& [offset, within] : {std::pair{Extended(0), true},
                                         {tolerance, true},
                                         {-tolerance, true},
                                         {tolerance * (1 + 0x1p-20L), false}}) {
        curve.offset = offset;
        const TKnotMiss miss = KnotMiss<Extended>(data.size(), at, curve);
        EXPECT_EQ(miss.tolerance, tolerance);
        EXPECT_EQ(miss.within(), within) << "offset " << double(offset) << ", miss " << double(miss.largest);
    }
    curve.offset = std::numeric_limits<Extended>::infinity();
    EXPECT_FALSE(std::isfinite(KnotMiss<Extended>(data.size(), at, curve).largest));
}

} // namespace
