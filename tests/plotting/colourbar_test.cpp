// The colour bar: its labels (ends, ticks, in the axes' format with SI
// prefixes and the user's separator), the scale
// low at the bottom with the patch of the ninth colour on top, and a range
// without numbers painted without labels.
#include "base/numbertext.h"
#include "plotting/colourbar.h"
#include "plotting/renderers.h"

#include <QImage>
#include <QPixmap>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

namespace {

constexpr Extended NaN = std::numeric_limits<Extended>::quiet_NaN();
constexpr Extended Inf = std::numeric_limits<Extended>::infinity();

std::string LabelTexts(const TColourBar& bar) {
    std::string texts;
    for (const TColourBar::TLabel& label : bar.Labels())
        texts += (texts.empty() ? "" : "|") + label.Text.toStdString();
    return texts;
}

struct TLabelCase {
    const char* Name;
    Extended Min, Max;
    const char* Separator;
    const char* Texts;
};

class ColourBarLabels : public ::testing::TestWithParam<TLabelCase> {
protected:
    void TearDown() override { NumberText::SetUserSeparator("."); }
};

TEST_P(ColourBarLabels, EndsAndTicksInTheUsersFormat) {
    const TLabelCase& c = GetParam();
    NumberText::SetUserSeparator(c.Separator);
    TColourBar bar;
    bar.SetRange(c.Min, c.Max);
    ASSERT_TRUE(bar.HasNumbers());
    EXPECT_EQ(LabelTexts(bar), c.Texts) << "range " << double(c.Min) << " .. " << double(c.Max);
    // Lowest first, every label inside the range.
    Extended last = -Inf;
    for (const TColourBar::TLabel& label : bar.Labels()) {
        EXPECT_GT(label.Value, last) << label.Text.toStdString();
        EXPECT_TRUE(label.Value >= c.Min && label.Value <= c.Max) << label.Text.toStdString();
        last = label.Value;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Ranges, ColourBarLabels,
    ::testing::Values(TLabelCase{"Integers", 1, 4, ".", "1|2|3|4"},
                      TLabelCase{"TickNearAnEndLeftOut", -1, 10, ".", "-1|5|10"},
                      TLabelCase{"Comma", 0.25L, 1.75L, ",", "250m|500m|1|1,5|1,75"},
                      TLabelCase{"EndsRounded", 0.1234567891L, 0.9876543219L, ".", "123.457m|500m|987.654m"},
                      TLabelCase{"Kilo", 1234.5678L, 98765.4321L, ".", "1.23457K|50K|98.7654K"}),
    [](const ::testing::TestParamInfo<TLabelCase>& info) { return std::string(info.param.Name); });

// The pixel of column x nearest to colour, as (y, channel distance).
std::pair<int, int> NearestRow(const QImage& image, int x, QRgb colour) {
    std::pair<int, int> best{-1, 1 << 30};
    for (int y = 0; y < image.height(); ++y) {
        const QRgb p = image.pixel(x, y);
        const int d = std::abs(qRed(p) - qRed(colour)) + std::abs(qGreen(p) - qGreen(colour)) +
                      std::abs(qBlue(p) - qBlue(colour));
        if (d < best.second) best = {y, d};
    }
    return best;
}

// The first, eighth and ninth colours of the scale down the middle of the
// bar: the lowest at the bottom, the top of the range above it, the colour of
// values beyond the range on top. A bar of 300 rows holds each within a few
// units of every channel (a step of the scale spans about 37 rows).
void ExpectScaleUpwards(TColourBar& bar, Extended min, Extended max) {
    const QImage image = bar.grab().toImage();
    ASSERT_FALSE(image.isNull());
    constexpr int middle = 7;
    const TColourRange range{min, max};
    const auto [lowY, lowD] = NearestRow(image, middle, ColourOf(min, range));
    const auto [topY, topD] = NearestRow(image, middle, ColourOf(max, range));
    const auto [overY, overD] = NearestRow(image, middle, ColourOf(max + (max - min), range));
    EXPECT_LE(lowD, 12) << "lowest colour at row " << lowY;
    EXPECT_LE(topD, 12) << "top colour at row " << topY;
    EXPECT_LE(overD, 12) << "ninth colour at row " << overY;
    EXPECT_GT(lowY, topY);
    EXPECT_GT(topY, overY);
}

TEST(ColourBar, ScaleRunsUpwardsWithTheNinthColourOnTop) {
    TColourBar bar;
    bar.resize(bar.sizeHint().width(), 300);
    bar.SetRange(-2, 5);
    ExpectScaleUpwards(bar, -2, 5);
}

// NaN, infinite, empty and reversed ranges: the scale without numbers, and no
// crash on the way.
TEST(ColourBar, RangeWithoutNumbersShowsTheScaleOnly) {
    const std::pair<Extended, Extended> ranges[] = {{NaN, 1}, {0, NaN}, {NaN, NaN}, {-Inf, 1},
                                                    {0, Inf}, {3, 3},   {0, 0},     {2, 1}};
    for (const auto& [min, max] : ranges) {
        TColourBar bar;
        bar.resize(bar.sizeHint().width(), 300);
        bar.SetRange(min, max);
        EXPECT_FALSE(bar.HasNumbers()) << double(min) << " .. " << double(max);
        EXPECT_EQ(LabelTexts(bar), "") << double(min) << " .. " << double(max);
        ExpectScaleUpwards(bar, 0, 7);
    }
}

TEST(ColourBar, FollowsEveryChangeOfTheRange) {
    TColourBar bar;
    bar.SetRange(1, 4);
    bar.SetRange(1, 9);
    EXPECT_EQ(LabelTexts(bar), "1|2|4|6|8|9");
    bar.SetRange(NaN, 9);
    EXPECT_EQ(LabelTexts(bar), "");
    bar.SetRange(-3, 9);
    EXPECT_EQ(LabelTexts(bar), "-3|0|5|9");
}

} // namespace
