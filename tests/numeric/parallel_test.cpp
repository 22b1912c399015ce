// The numeric pool with 1, 2 and 4 threads: every item is computed exactly
// once, the caller sees everything the workers wrote, back-to-back calls hand
// over their jobs cleanly (ThreadSanitizer runs these), failures come back as
// in a plain loop, and nested or concurrent calls finish.
#include "numeric/parallel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

class ParallelPool : public testing::TestWithParam<unsigned> {
protected:
    void SetUp() override { Parallel::setThreadCount(GetParam()); }
    void TearDown() override { Parallel::setThreadCount(0); }
};

TEST_P(ParallelPool, EveryItemExactlyOnceInRangesOfAtMostTheGrain) {
    EXPECT_EQ(Parallel::threadCount(), GetParam());
    for (std::size_t count : {0u, 1u, 7u, 1000u, 1001u})
        for (std::size_t grain : {0u, 1u, 3u, 64u, 5000u}) {
            SCOPED_TRACE("count " + std::to_string(count) + ", grain " + std::to_string(grain));
            std::vector<std::atomic<int>> hits(count);
            std::atomic<bool> badRange{false};
            Parallel::forEach(count, grain, [&](std::size_t begin, std::size_t end) {
                if (!(begin < end && end <= count && end - begin <= std::max<std::size_t>(1, grain)))
                    badRange = true;
                for (std::size_t i = begin; i < end; ++i)
                    ++hits[i];
            });
            EXPECT_FALSE(badRange);
            for (std::size_t i = 0; i < count; ++i)
                ASSERT_EQ(hits[i].load(), 1) << "item " << i;
        }
}

// Each call's job and inputs live on the caller's stack at the same addresses
// as the previous call's; plain (non-atomic) writes on both sides must be
// ordered by the pool's hand-over alone.
TEST_P(ParallelPool, BackToBackCallsSeeTheirOwnInputsAndPublishTheirResults) {
    std::vector<long> results(257);
    for (long round = 0; round < 300; ++round) {
        const long offset = round * 1000;
        Parallel::forEach(results.size(), 4, [&](std::size_t begin, std::size_t end) {
            for (std::size_t i = begin; i < end; ++i)
                results[i] = offset + long(i);
        });
        for (std::size_t i = 0; i < results.size(); ++i)
            ASSERT_EQ(results[i], offset + long(i)) << "round " << round << ", item " << i;
    }
}

// Items 5 and 37 fail, item 5 late (with more than one thread 37 fails
// first): item 5's exception comes back and every item before it was
// computed, as in a loop from 0.
TEST_P(ParallelPool, TheFirstFailingItemsExceptionIsRethrown) {
    for (std::size_t grain : {1u, 4u}) {
        SCOPED_TRACE("grain " + std::to_string(grain));
        std::vector<std::atomic<int>> done(100);
        try {
            Parallel::forEach(done.size(), grain, [&](std::size_t begin, std::size_t end) {
                for (std::size_t i = begin; i < end; ++i) {
                    if (i == 5) std::this_thread::sleep_for(std::chrono::milliseconds(20));
                    if (i == 5 || i == 37) throw std::runtime_error("item " + std::to_string(i));
                    ++done[i];
                }
            });
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "item 5");
        }
        for (std::size_t i = 0; i < 5; ++i)
            EXPECT_EQ(done[i].load(), 1) << "item " << i;
    }
}

// A forEach inside a body, and two callers at once: they share the helpers,
// and all finish with every item done.
TEST_P(ParallelPool, NestedAndConcurrentCallsFinish) {
    std::vector<std::atomic<int>> inner(16 * 50);
    Parallel::forEach(16, 1, [&](std::size_t begin, std::size_t end) {
        for (std::size_t outer = begin; outer < end; ++outer)
            Parallel::forEach(50, 7, [&](std::size_t b, std::size_t e) {
                for (std::size_t i = b; i < e; ++i)
                    ++inner[outer * 50 + i];
            });
    });
    for (std::size_t i = 0; i < inner.size(); ++i)
        ASSERT_EQ(inner[i].load(), 1) << "item " << i;

    std::vector<long> first(5000), second(5000);
    auto fill = [](std::vector<long>& values, long sign) {
        for (int round = 0; round < 20; ++round)
            Parallel::forEach(values.size(), 16, [&](std::size_t begin, std::size_t end) {
                for (std::size_t i = begin; i < end; ++i)
                    values[i] = sign * long(i) + round;
            });
    };
    std::thread other(fill, std::ref(second), -1);
    fill(first, 1);
    other.join();
    for (std::size_t i = 0; i < first.size(); ++i) {
        ASSERT_EQ(first[i], long(i) + 19);
        ASSERT_EQ(second[i], -long(i) + 19);
    }
}

// A second caller while a long job holds every helper: helpers leave the
// long job after their range and come to the second one, which so runs on
// more than its caller's thread.
TEST_P(ParallelPool, ASecondCallerGetsHelpersOfALongJob) {
    std::mutex lock;
    std::set<std::thread::id> first, second;
    std::atomic<bool> secondDone{false};
    std::thread longJob([&] {
        Parallel::forEach(100000, 1, [&](std::size_t, std::size_t) {
            {
                const std::lock_guard<std::mutex> guard(lock);
                first.insert(std::this_thread::get_id());
            }
            if (!secondDone) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
    });
    // Every thread of the pool is in the long job.
    for (bool all = false; !all; std::this_thread::sleep_for(std::chrono::milliseconds(1))) {
        const std::lock_guard<std::mutex> guard(lock);
        all = first.size() == GetParam();
    }
    Parallel::forEach(40, 1, [&](std::size_t, std::size_t) {
        {
            const std::lock_guard<std::mutex> guard(lock);
            second.insert(std::this_thread::get_id());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    });
    secondDone = true;
    longJob.join();
    if (GetParam() > 1) {
        EXPECT_GE(second.size(), 2u) << "threads " << GetParam();
    }
}

INSTANTIATE_TEST_SUITE_P(Threads, ParallelPool, testing::Values(1u, 2u, 4u),
                         [](const testing::TestParamInfo<unsigned>& info) {
                             return std::to_string(info.param);
                         });

} // namespace
