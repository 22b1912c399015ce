// The tab state attributes: views come back with the same bits, damaged texts
// are refused, orders are decimal integers within their range.
#include "model/tabstate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using ViewFit::TView;

TEST(TabStateView, RoundTripKeepsEveryBit) {
    const TView views[] = {
        {{-1, 1}, {-1, 1}},
        {{0.1L, 0.3L}, {-1e-300L, 1e-300L}},
        {{-std::numeric_limits<Extended>::max(), std::numeric_limits<Extended>::max()},
         {std::numeric_limits<Extended>::denorm_min(), 2 * std::numeric_limits<Extended>::denorm_min()}},
        {{1.0L / 3, 2.0L / 3}, {-7.123456789012345678901L, 1e4000L}},
    };
    for (const TView& view : views) {
        const std::string text = TabState::FormatView(view);
        SCOPED_TRACE(text);
        const std::optional<TView> back = TabState::ParseView(text);
        ASSERT_TRUE(back);
        EXPECT_EQ(*back, view);
    }
    EXPECT_EQ(TabState::FormatView({{-1, 1}, {-0.5L, 2}}), "-1 1 -0.5 2");
}

TEST(TabStateView, DamagedTextsAreRefused) {
    for (const char* text : {"", "1 2 3", "1 2 3 4 5", "0 1 0 x", "1 0 0 1", "0 1 1 1", "0 1 0 inf",
                             "0 1 nan 1", "0,5,1 0 1", "0 1 0 1e99999", "0;1;0;1"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(TabState::ParseView(text));
    }
    // Blanks anywhere between the numbers are fine.
    EXPECT_EQ(TabState::ParseView("  0  1 -2 2 "), (TView{{0, 1}, {-2, 2}}));
    // A view written with a decimal comma reads in any locale.
    EXPECT_EQ(TabState::ParseView("-0,5 1,5 0 1e-3"), (TView{{-0.5L, 1.5L}, {0, 1e-3L}}));
}

TEST(TabStateOrder, DecimalIntegersWithinTheRangeOnly) {
    EXPECT_EQ(TabState::ParseOrder("3", 3), 3);
    EXPECT_EQ(TabState::ParseOrder("0", 3), 0);
    for (const char* text : {"4", "-1", "", " 1", "1 ", "x", "1.0", "99999999999"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(TabState::ParseOrder(text, 3));
    }
}

} // namespace
