// Building a point buffer in bulk (setPoints) gives bit for bit the buffer
// that adding the same points one by one gives: knots, their order and
// values, including duplicates, signed zeros, infinities and NaNs.
#include "numeric/multidim.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <random>
#include <utility>
#include <vector>

namespace {

using MD1 = Multidimensional<Extended, Extended>;
using MD2 = Multidimensional<MD2d, Extended>;

// The 80 significant bits of v (the rest of a long double's storage is padding).
std::vector<unsigned char> Bits(Extended v) {
    std::vector<unsigned char> bytes(10);
    // Comparing bytes instead of numbers makes a NaN match the same NaN and keeps -0 apart from 0;
    // == would do neither.
    std::memcpy(bytes.data(), &v, 10);
    return bytes;
}

std::vector<std::vector<unsigned char>> Bits(const std::vector<Extended>& values) {
    std::vector<std::vector<unsigned char>> result;
    for (Extended v : values)
        result.push_back(Bits(v));
    return result;
}

// MD appears only inside a nested type name, from which it cannot be deduced, so a call has to
// name it, as in ExpectSameBuffer<MD1>.
template <class MD>
void ExpectSameBuffer(const typename MD::TBuffer& inserted, const typename MD::TBuffer& bulk) {
    for (int d = 0; d < MD::D; ++d)
        EXPECT_EQ(Bits(inserted.getGrid().axis[d]), Bits(bulk.getGrid().axis[d])) << "knots of axis " << d;
    EXPECT_EQ(Bits(inserted.getValues()), Bits(bulk.getValues())) << "values";
}

// Coordinates from a small pool, so that duplicates are frequent; now and
// then -0, an infinity or a NaN of either sign.
Extended Coordinate(std::mt19937& random, bool specials) {
    // The draw comes before the flag is looked at: without specials the picks 0 to 3 fall through
    // to the pool below, while pick 4 gives -0 in both runs.
    const unsigned pick = random() % 40;
    if (specials && pick == 0) return std::numeric_limits<Extended>::quiet_NaN();
    if (specials && pick == 1) return -std::numeric_limits<Extended>::quiet_NaN();
    if (specials && pick == 2) return -std::numeric_limits<Extended>::infinity();
    if (specials && pick == 3) return std::numeric_limits<Extended>::infinity();
    if (pick == 4) return -0.0L;
    // The cast must precede the subtraction, because random() is unsigned and 3 - 15 would wrap
    // around. A draw of 7 gives -0.8, and the pool is the 30 values from -1.5 to 1.4. A draw of 15
    // gives +0, which equals the -0 above but has other bits.
    return Extended(static_cast<int>(random() % 30) - 15) / 10;
}

struct TCase {
    const char* Name;
    unsigned Seed;
    bool Specials;
};

class BufferBuild : public ::testing::TestWithParam<TCase> {};

TEST_P(BufferBuild, OneDimensionMatchesInsertion) {
    std::mt19937 random(GetParam().Seed);
    for (int trial = 0; trial < 200; ++trial) {
        // 0 to 59 points, so the empty list is within the range too.
        std::vector<std::pair<Extended, Extended>> points(random() % 60);
        for (auto& [x, y] : points)
            x = Coordinate(random, GetParam().Specials), y = Extended(random() % 1000) / 7;
        MD1::TBuffer inserted;
        for (const auto& [x, y] : points)
            inserted.addPoint(x, y);
        MD1::TBuffer bulk;
        // 99 lies outside the coordinate pool, so a point left over from before would show as an
        // extra knot.
        bulk.addPoint(99, 99); // replaced entirely
        bulk.setPoints(points);
        SCOPED_TRACE("trial " + std::to_string(trial));
        ExpectSameBuffer<MD1>(inserted, bulk);
        // The comparisons do not stop the test themselves; this ends it at the first trial that
        // differs.
        if (HasFailure()) return;
    }
}

TEST_P(BufferBuild, TwoDimensionsMatchInsertion) {
    std::mt19937 random(GetParam().Seed + 1000);
    for (int trial = 0; trial < 100; ++trial) {
        std::vector<std::pair<MD2d, Extended>> points(random() % 40);
        // A braced list is evaluated left to right and the comma finishes x before y, so the seed
        // alone fixes the points.
        for (auto& [x, y] : points)
            x = {Coordinate(random, GetParam().Specials), Coordinate(random, GetParam().Specials)},
            y = Extended(random() % 1000) / 7;
        MD2::TBuffer inserted;
        for (const auto& [x, y] : points)
            inserted.addPoint(x, y);
        MD2::TBuffer bulk;
        bulk.setPoints(points);
        SCOPED_TRACE("trial " + std::to_string(trial));
        ExpectSameBuffer<MD2>(inserted, bulk);
        if (HasFailure()) return;
    }
}

INSTANTIATE_TEST_SUITE_P(RandomPoints, BufferBuild,
                         ::testing::Values(TCase{"Finite", 11, false}, TCase{"WithNaNAndInfinity", 12, true}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(BufferBuild, LaterValueWinsAndTheFirstZeroStaysTheKnot) {
    const std::vector<std::pair<Extended, Extended>> points{{-0.0L, 1}, {2, 5}, {0.0L, 3}, {2, 7}};
    MD1::TBuffer bulk;
    bulk.setPoints(points);
    // -0 and 0 compare equal, so the four points make two knots, 0 and 2, whose last values are 3
    // and 7. An == on the knot could not tell which zero was kept, hence signbit below.
    ASSERT_EQ(bulk.getGrid().count(0), 2);
    EXPECT_TRUE(std::signbit(bulk.getGrid().get(0, 0))) << "the knot of the first zero, -0";
    EXPECT_EQ(bulk.getValues(), (std::vector<Extended>{3, 7}));
}

} // namespace
