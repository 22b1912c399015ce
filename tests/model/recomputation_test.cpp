// The worker of the tab models' rebuilds: only the newest request's commit
// runs, a superseded or cancelled job sees its flag, Run supersedes what is
// queued. Jobs are held with latches, never with sleeps, so every order of
// events below is forced. Both tab models decide by one switch whether a
// build goes to the worker.
#include "recomputation.h"

#include "interpolation1dmodel.h"
#include "interpolation2dmodel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <string>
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
    recomputation.Start(held.Job(landed));
    held.started.wait();                              // the worker runs the held job
    recomputation.Start(Recording(landed, "second")); // waits behind it ...
    recomputation.Start(Recording(landed, "third"));  // ... and is replaced by this one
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
    recomputation.Start(held.Job(landed));
    held.started.wait();
    recomputation.Start(Recording(landed, "queued"));
    recomputation.Run(Recording(landed, "here"));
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
    recomputation.Start(held.Job(landed));
    held.started.wait();
    recomputation.Cancel();
    held.release.count_down();
    recomputation.Wait();
    EXPECT_EQ(landed, std::vector<std::string>{"held:cancelled"});
}

TEST(Recomputation, ProgressIsTheNewestRequests) {
    TRecomputation recomputation;
    std::latch started{1}, release{1};
    recomputation.Start([&](TBuildControl& control) -> TCommit {
        control.total = 8;
        control.addDone(3);
        started.count_down();
        release.wait();
        return {};
    });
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
        recomputation.Start([&](TBuildControl& control) -> TCommit {
            started.count_down();
            while (!control.isCancelled()) {
            }
            sawCancel = true;
            return {};
        });
        started.wait();
    } // joins the worker, which ends only through the flag
    EXPECT_TRUE(sawCancel);
}

// Forced either way the size does not count; by size only a large build goes
// to the worker. The same for the scheduling enum of each tab model.
template <class Model> class RunsOnWorkerTest : public testing::Test {};
using TTabModels = testing::Types<TInterpolation1DimModel, TInterpolation2DimModel>;
TYPED_TEST_SUITE(RunsOnWorkerTest, TTabModels);

TYPED_TEST(RunsOnWorkerTest, ForcedEitherWayOrBySize) {
    using TScheduling = typename TypeParam::TScheduling;
    const struct {
        TScheduling scheduling;
        bool large;
        bool onWorker;
    } cases[] = {
        {TScheduling::Asynchronous, false, true}, {TScheduling::Asynchronous, true, true},
        {TScheduling::Synchronous, false, false}, {TScheduling::Synchronous, true, false},
        {TScheduling::BySize, false, false},      {TScheduling::BySize, true, true},
    };
    for (const auto& row : cases)
        EXPECT_EQ(RunsOnWorker(row.scheduling, row.large), row.onWorker)
            << "scheduling " << int(row.scheduling) << ", large " << row.large;
}

} // namespace
