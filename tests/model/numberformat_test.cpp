// The program-wide number format: text to number and back with a given
// decimal separator, and the copy taken from a locale.
#include "numberformat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

// Builds a format that differs from a default one only in its separator, so a test can try one
// without touching the program-wide format that other tests share.
TNumberFormat Format(const char* separator) {
    TNumberFormat format;
    format.DecimalSeparator = QString::fromUtf8(separator);
    return format;
}

// `expected` is read only when `ok` is true; the 0 in the rejected rows is never compared.
struct TTextCase {
    const char* name;
    const char* separator;
    const char* text;
    bool ok;
    double expected;
};

class TextToNumber : public testing::TestWithParam<TTextCase> {};

TEST_P(TextToNumber, AcceptsOnlyPlainNumbersOfTheFormat) {
    const TTextCase& row = GetParam();
    // 42 is no row's expected value, so the check below catches both a rejected text that still
    // writes to the output and an accepted one that leaves it alone.
    Extended value = 42;
    EXPECT_EQ(TryStrToFloat(QString::fromUtf8(row.text), value, Format(row.separator)), row.ok);
    // Comparing as double loses nothing here: 1.5, 0.25, 3 and -2500 are exact in binary.
    EXPECT_EQ(double(value), row.ok ? row.expected : 42.0);
}

// Under a comma format a lone stop still counts as the decimal separator, but "1.000,5" holds both
// and is refused instead of read as 1000.5. A stop format refuses the comma outright. Blanks are
// dropped at the ends only: " -2,5e3 " gives -2.5 times 1000, while "1 5" fails. "1e5000" is
// refused for its size, not turned into infinity.
INSTANTIATE_TEST_SUITE_P(
    Rows, TextToNumber,
    testing::Values(TTextCase{"stop_decimal", ".", "1.5", true, 1.5},
                    TTextCase{"stop_comma_rejected", ".", "1,5", false, 0},
                    TTextCase{"comma_decimal", ",", "1,5", true, 1.5},
                    TTextCase{"comma_stop_unambiguous", ",", "1.5", true, 1.5},
                    TTextCase{"comma_and_stop", ",", "1.000,5", false, 0},
                    TTextCase{"comma_exponent_blanks", ",", " -2,5e3 ", true, -2500.0},
                    TTextCase{"plus_sign", ".", "+3", true, 3.0},
                    TTextCase{"bare_fraction", ".", ".25", true, 0.25},
                    TTextCase{"letters", ".", "abc", false, 0}, TTextCase{"empty", ".", "", false, 0},
                    TTextCase{"two_separators", ".", "1.2.3", false, 0},
                    TTextCase{"exponent_without_digits", ".", "1e", false, 0},
                    TTextCase{"beyond_Extended", ".", "1e5000", false, 0},
                    TTextCase{"infinity", ".", "inf", false, 0}, TTextCase{"nan", ".", "nan", false, 0},
                    TTextCase{"hex", ".", "0x10", false, 0}, TTextCase{"inner_blank", ".", "1 5", false, 0}),
    [](const testing::TestParamInfo<TTextCase>& info) { return std::string(info.param.name); });

// 0.1 has no finite binary form, so a reader that went through double and widened the result would
// miss 0.1L in the low bits. The comparison is therefore made in Extended; narrowing both sides to
// double would hide the difference.
TEST(NumberFormat, TextIsReadInExtendedPrecision) {
    Extended value = 0;
    ASSERT_TRUE(TryStrToFloat("0.1", value, TNumberFormat{}));
    EXPECT_TRUE(value == 0.1L) << "off by " << double(value - 0.1L);
}

// The value is a double and is widened before formatting. Fifteen digits are few enough to hide
// the double's own rounding, so 0.1 still prints as "0.1".
struct TNumberCase {
    const char* name;
    const char* separator;
    double value;
    const char* expected;
};

class NumberToText : public testing::TestWithParam<TNumberCase> {};

TEST_P(NumberToText, GeneralFormatWithFifteenDigits) {
    const TNumberCase& row = GetParam();
    EXPECT_EQ(FloatToStr(Extended(row.value), Format(row.separator)).toStdString(), row.expected);
}

// The rows pin where the notation switches: 0.0001 stays fixed, 1e-5 becomes "1E-5". The exponent
// has neither a plus sign nor leading zeros, and negative zero loses its sign. In the last row 18
// digits are cut to 15, so 1.23456789012345|678 rounds up to 1.23456789012346.
INSTANTIATE_TEST_SUITE_P(
    Rows, NumberToText,
    testing::Values(TNumberCase{"stop", ".", 0.1, "0.1"}, TNumberCase{"comma", ",", -2.5, "-2,5"},
                    TNumberCase{"no_grouping", ",", 1234567.5, "1234567,5"},
                    TNumberCase{"integer", ".", 3.0, "3"}, TNumberCase{"negative_zero", ".", -0.0, "0"},
                    TNumberCase{"large_exponent", ".", 1e20, "1E20"},
                    TNumberCase{"small_exponent", ".", 1e-5, "1E-5"},
                    TNumberCase{"three_digit_exponent", ",", -2.5e-300, "-2,5E-300"},
                    TNumberCase{"still_fixed", ".", 0.0001, "0.0001"},
                    TNumberCase{"fifteen_digits", ".", 123456789012345678.0, "1.23456789012346E17"}),
    [](const testing::TestParamInfo<TNumberCase>& info) { return std::string(info.param.name); });

TEST(NumberFormat, FifteenDigitsOfExtended) {
    EXPECT_EQ(FloatToStr(1.0L / 3.0L, TNumberFormat{}).toStdString(), "0.333333333333333");
    // Text written and read back is the value rounded to 15 digits.
    for (const char* separator : {".", ","}) {
        Extended back = 0;
        ASSERT_TRUE(TryStrToFloat(FloatToStr(2.0L / 7.0L, Format(separator)), back, Format(separator)));
        const Extended relative = std::fabs(back - 2.0L / 7.0L) / (2.0L / 7.0L);
        // Rounding to 15 significant digits moves a value by at most half a unit of the last
        // digit, a relative error of 5e-15 at worst. For 2/7 = 0.2857... it is at most 5e-16 /
        // 0.2857, about 1.75e-15.
        EXPECT_LT(double(relative), 5e-15) << separator;
    }
}

TEST(NumberFormat, SnapshotFollowsTheLocaleGiven) {
    // A copy, not a reference: the calls below change the program-wide format.
    const TNumberFormat saved = NumberFormat();
    TakeNumberFormat(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(NumberFormat().DecimalSeparator, QString(","));
    Extended value = 0;
    // This overload takes no format and uses the program-wide one, so "0,5" is read by the
    // separator just taken from the German locale.
    EXPECT_TRUE(TryStrToFloat("0,5", value));
    EXPECT_EQ(double(value), 0.5);
    EXPECT_EQ(FloatToStr(0.25L).toStdString(), "0,25");
    TakeNumberFormat(QLocale::c());
    EXPECT_EQ(NumberFormat().DecimalSeparator, QString("."));
    EXPECT_EQ(FloatToStr(0.25L).toStdString(), "0.25");
    // TakeNumberFormat wants a locale, so the saved separator picks one that has it: German for a
    // comma, C otherwise. The checks above are EXPECTs, which carry on after a failure, so a
    // failed one does not skip this restore.
    TakeNumberFormat(QLocale(saved.DecimalSeparator == "," ? QLocale::German : QLocale::C));
}

// No format is passed: stored text has to read the same whatever separator the user has. Digits,
// exponent and the unsigned zero follow the same pattern as FloatToStr.
TEST(StoredNumbers, WrittenWithAFullStopInTheGeneralFormat) {
    EXPECT_EQ(FloatToStoredStr(0.5L), "0.5");
    EXPECT_EQ(FloatToStoredStr(-0.0L), "0");
    EXPECT_EQ(FloatToStoredStr(1.0L / 3), "0.333333333333333");
    EXPECT_EQ(FloatToStoredStr(1e-5L), "1E-5");
    EXPECT_EQ(FloatToStoredStr(1.5e20L), "1.5E20");
}

// Here the expected value is an Extended, so 0.1L is compared with all its bits.
struct TReadCase {
    const char* text;
    const char* separator;
    bool ok;
    Extended value;
};

class StoredNumberRead : public testing::TestWithParam<TReadCase> {};

TEST_P(StoredNumberRead, AcceptsAFullStopOrTheUsersSeparator) {
    const TReadCase& c = GetParam();
    Extended value = 42;
    EXPECT_EQ(TryStoredStrToFloat(c.text, value, c.separator), c.ok);
    EXPECT_EQ(value, c.ok ? c.value : 42);
}

// The stop is accepted under either separator, the comma only when it is the user's own. "1e-5000"
// lies below the smallest subnormal and is refused, not flushed to zero.
INSTANTIATE_TEST_SUITE_P(Cases, StoredNumberRead,
                         testing::Values(TReadCase{"1.5", ".", true, 1.5L}, TReadCase{"1.5", ",", true, 1.5L},
                                         TReadCase{"1,5", ",", true, 1.5L},
                                         TReadCase{" -2,5E-3 ", ",", true, -2.5e-3L},
                                         TReadCase{"+0.1", ".", true, 0.1L}, TReadCase{"1,5", ".", false, 0},
                                         TReadCase{"1.000,5", ",", false, 0}, TReadCase{"+-1", ".", false, 0},
                                         TReadCase{"1e", ".", false, 0}, TReadCase{"", ".", false, 0},
                                         TReadCase{"inf", ".", false, 0}, TReadCase{"nan", ".", false, 0},
                                         TReadCase{"1e5000", ".", false, 0},
                                         TReadCase{"1e-5000", ".", false, 0},
                                         TReadCase{"1.000,5", ",", false, 0}));

// 1e-4940 lies below the smallest normal Extended, about 3.4e-4932, but can still be held with
// fewer bits. C conversion functions may report a range error for such results too, so that error
// alone cannot separate this case from the refused "1e-5000".
TEST(StoredNumbers, SubnormalValuesAreAccepted) {
    Extended value = 0;
    ASSERT_TRUE(TryStoredStrToFloat("1e-4940", value, "."));
    EXPECT_GT(value, 0.0L);
    EXPECT_LT(value, std::numeric_limits<Extended>::min());
    EXPECT_LT(std::fabs(value - 1e-4940L) / 1e-4940L, 1e-3L) << double(value * 1e4000L);
    ASSERT_TRUE(TryStrToFloat("-1,5e-4940", value, Format(",")));
    EXPECT_LT(value, 0.0L);
}

// StoredText turns typed text into stored form: outer blanks go and the comma becomes a stop. Text
// that is no number comes back unchanged. FieldText goes the other way, for display.
TEST(StoredNumbers, FieldAndStoredTextsConvertTheSeparator) {
    EXPECT_EQ(StoredText(" 0,125 ", Format(",")), "0.125");
    EXPECT_EQ(StoredText("0.125", Format(",")), "0.125");
    EXPECT_EQ(StoredText("abc", Format(",")), "abc");
    EXPECT_EQ(FieldText("0.125", Format(",")).toStdString(), "0,125");
    EXPECT_EQ(FieldText("0.125", Format(".")).toStdString(), "0.125");
}

struct TShortestCase {
    const char* name;
    Extended value;
    Extended halfWidth;
    const char* expected;
};

class ShortestNumber : public testing::TestWithParam<TShortestCase> {};

TEST_P(ShortestNumber, KeepsOnlyTheDigitsTheWidthResolves) {
    const TShortestCase& row = GetParam();
    EXPECT_EQ(ShortestStoredStr(row.value, row.halfWidth), row.expected);
}

INSTANTIATE_TEST_SUITE_P(Rows, ShortestNumber,
                         testing::Values(TShortestCase{"pixel_noise", 0.223277909738717L, 5e-5L, "0.2233"},
                                         TShortestCase{"coarse", 0.223277909738717L, 0.01L, "0.22"},
                                         TShortestCase{"negative", -12.3456789L, 0.005L, "-12.35"},
                                         TShortestCase{"large", 123456.789L, 40.0L, "123460"},
                                         TShortestCase{"no_width", 0.1L, 0.0L, "0.1"}),
                         [](const testing::TestParamInfo<TShortestCase>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
