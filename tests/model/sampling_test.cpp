// Sampling positions: exact ends, the usual formula where it is finite, and
// finite positions for ends whose distance is beyond the range of Extended.
#include "model/sampling.h"

#include "base/exception.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace {

using Sampling::Position;

constexpr Extended Max = std::numeric_limits<Extended>::max();

TEST(SamplingPosition, EndsAreExactAndOneCountIsTheStart) {
    EXPECT_EQ(Position(-1, 1, 3, 0), -1.0L);
    EXPECT_EQ(Position(-1, 1, 3, 2), 1.0L);
    EXPECT_EQ(Position(0.1L, 0.7L, 7, 6), 0.7L);
    EXPECT_EQ(Position(5, 9, 1, 0), 5.0L);
}

// Where to - from and its multiples are finite the positions are those of
// from + (to - from) i / (n - 1), bit for bit as before.
TEST(SamplingPosition, FiniteRangesKeepTheUsualFormula) {
    std::mt19937_64 random(20240117);
    std::uniform_real_distribution<double> spread(-1e6, 1e6);
    for (int trial = 0; trial < 1000; ++trial) {
        const Extended from = spread(random), to = spread(random);
        const std::int64_t count = 2 + std::int64_t(random() % 1000);
        const std::int64_t index = std::int64_t(random() % std::uint64_t(count - 1));
        EXPECT_EQ(Position(from, to, count, index),
                  from + (to - from) * Extended(index) / Extended(count - 1))
            << from << " " << to << " " << count << " " << index;
    }
}

// From -1e4932 to 1e4932 (and the whole range) every position is finite,
// ascending, and the middle one of an odd count is 0.
TEST(SamplingPosition, EndsFurtherApartThanTheRangeGiveFinitePositions) {
    for (const auto& [from, to] :
         {std::pair{-1e4932L, 1e4932L}, std::pair{-Max, Max}, std::pair{Max, -Max}}) {
        SCOPED_TRACE(double(from));
        Extended previous = from;
        for (std::int64_t i = 0; i < 101; ++i) {
            const Extended x = Position(from, to, 101, i);
            ASSERT_TRUE(std::isfinite(x)) << "position " << i;
            if (i > 0) {
                EXPECT_TRUE(from < to ? x > previous : x < previous) << "position " << i;
            }
            previous = x;
        }
        EXPECT_EQ(Position(from, to, 101, 50), 0.0L);
    }
    // A distance finite, but its multiples not.
    EXPECT_TRUE(std::isfinite(Position(0, Max, 5, 3)));
    EXPECT_EQ(Position(0, Max, 5, 3), Max * 0.75L);
}

TEST(SamplingComputed, NamesWhatCouldNotBeComputed) {
    try {
        Sampling::NotComputed("f(2)");
        FAIL() << "no error";
    } catch (const Exception& error) {
        EXPECT_EQ(error.message().rfind("f(2) cannot be computed: the result lies beyond the range", 0), 0u)
            << error.message();
    }
}

} // namespace
