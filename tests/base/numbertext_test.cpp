// The number-text unit: every format against fixed texts, every text read
// back to the same bits, the separators each reader takes, the user's
// separator of what a person sees, and none of it following the C library's
// locale (the program main adopts the environment's locale first, as the
// program's application object does; one test also switches this thread to
// a comma locale when the machine has one).
#include "base/numbertext.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include <locale.h>

namespace {

using namespace NumberText;

// The 80 bits of a value (the x87 format's padding bytes excluded).
std::string Bits(Extended value) {
    // Comparing these strings is stricter than == on the values: 0 and -0 differ, and a NaN
    // matches itself when its bits do. The bytes after the tenth have no defined contents and
    // could make equal values differ.
    unsigned char bytes[sizeof(Extended)] = {};
    std::memcpy(bytes, &value, 10);
    return std::string(reinterpret_cast<char*>(bytes), 10);
}

// The user's separator for the length of a test.
class TUserSeparator {
public:
    // saved_ is set before the body runs, so it holds the separator in force until now. The object
    // needs a name: an unnamed one would restore the old separator at the end of its own
    // statement.
    explicit TUserSeparator(std::string_view separator) : saved_(UserSeparator()) {
        SetUserSeparator(separator);
    }
    ~TUserSeparator() { SetUserSeparator(saved_); }

private:
    std::string saved_;
};

// ---------------------------------------------------------------------------
// Text to number

struct TParseCase {
    // Becomes the last part of the test's name, so it must be unique in the table and made of
    // letters, digits and underscores.
    const char* name;
    const char* text;
    TSeparators separators;
    bool hex;
    bool ok;
    Extended expected;
};

class ParseText : public testing::TestWithParam<TParseCase> {};

TEST_P(ParseText, TakesOnlyPlainNumbersWithTheSeparatorsGiven) {
    const TParseCase& row = GetParam();
    // A mark that no row expects: a refused text must leave the caller's variable as it was, so 42
    // has to come back bit for bit.
    Extended value = 42;
    EXPECT_EQ(Parse(row.text, value, row.separators, row.hex), row.ok) << row.text;
    EXPECT_EQ(Bits(value), Bits(row.ok ? row.expected : 42)) << row.text << " gave " << Digits21(value);
}

const TSeparators Stop = {"."};
const TSeparators StopOrComma = {".", ","};
const TSeparators Arabic = {"\u066B", "."};

// Worked rows: 0x1p3 is 1 * 2^3 = 8, -0xcp-2 is -12 / 4 = -3, and 0xc.ccccccccccccccdp-7 is 12.8 /
// 128 = 0.1. The largest Extended is about 1.19e4932 and the smallest subnormal about 3.6e-4951,
// so 1e5000 and 1e-5000 are refused rather than turned into infinity or zero. A comma in the list
// does not make 0x1,8p0 readable.
INSTANTIATE_TEST_SUITE_P(
    Rows, ParseText,
    testing::Values(TParseCase{"stop", "1.5", Stop, false, true, 1.5L},
                    TParseCase{"comma_not_given", "1,5", Stop, false, false, 0},
                    TParseCase{"comma_given", "1,5", StopOrComma, false, true, 1.5L},
                    TParseCase{"stop_among_two", "1.5", StopOrComma, false, true, 1.5L},
                    TParseCase{"grouping_is_no_number", "1.000,5", StopOrComma, false, false, 0},
                    TParseCase{"two_stops", "1.2.3", Stop, false, false, 0},
                    TParseCase{"blanks_exponent", " -2,5E-3 ", StopOrComma, false, true, -2.5e-3L},
                    TParseCase{"plus_sign", "+3", Stop, false, true, 3},
                    TParseCase{"plus_minus", "+-1", Stop, false, false, 0},
                    TParseCase{"bare_fraction", ".25", Stop, false, true, 0.25L},
                    TParseCase{"multibyte_separator", "1\u066B5", Arabic, false, true, 1.5L},
                    TParseCase{"letters", "abc", Stop, false, false, 0},
                    TParseCase{"empty", "", Stop, false, false, 0},
                    TParseCase{"inner_blank", "1 5", Stop, false, false, 0},
                    TParseCase{"exponent_without_digits", "1e", Stop, false, false, 0},
                    TParseCase{"beyond_Extended", "1e5000", Stop, false, false, 0},
                    TParseCase{"underflow_to_zero", "1e-5000", Stop, false, false, 0},
                    TParseCase{"infinity", "inf", Stop, true, false, 0},
                    TParseCase{"nan", "NaN", Stop, true, false, 0},
                    TParseCase{"hex_not_asked", "0x1p3", Stop, false, false, 0},
                    TParseCase{"hex", "0x1p3", Stop, true, true, 8},
                    TParseCase{"hex_negative", "-0xcp-2", Stop, true, true, -3},
                    TParseCase{"hex_fraction", "0xc.ccccccccccccccdp-7", Stop, true, true, 0.1L},
                    TParseCase{"hex_bad_digit", "0x1g", Stop, true, false, 0},
                    TParseCase{"hex_exponent_without_digits", "0x1p", Stop, true, false, 0},
                    TParseCase{"hex_comma", "0x1,8p0", StopOrComma, true, false, 0}),
    [](const testing::TestParamInfo<TParseCase>& info) { return std::string(info.param.name); });

// Fails if the text passes through a double on the way: that keeps 53 significant bits of 0.1,
// while 0.1L keeps 64.
TEST(ParseText, ReadsInFullExtendedPrecision) {
    Extended value = 0;
    ASSERT_TRUE(Parse("0.1", value));
    EXPECT_EQ(Bits(value), Bits(0.1L)) << Digits21(value);
}

// Subnormal results count as numbers although C's strtold may report a range error for them; a
// text that underflows to zero, such as 1e-5000 in the table above, is refused instead.
TEST(ParseText, SubnormalValuesAreTaken) {
    Extended value = 0;
    ASSERT_TRUE(Parse("1e-4940", value));
    EXPECT_GT(value, 0.0L);
    EXPECT_LT(value, std::numeric_limits<Extended>::min());
    EXPECT_EQ(Bits(value), Bits(1e-4940L)) << Digits21(value);
    ASSERT_TRUE(Parse("-1,5e-4940", value, StopOrComma));
    EXPECT_EQ(Bits(value), Bits(-1.5e-4940L)) << Digits21(value);
    // The same value as Hex writes it. The four highest bits of the 64-bit significand stand
    // before the point, which puts the exponent 3 below the format's lowest, -16382 - 3 = -16385;
    // the leading zeros are the unset high bits of a subnormal value.
    ASSERT_TRUE(Parse("0x0.000000663278e62p-16385", value, Stop, true));
    EXPECT_EQ(Bits(value), Bits(1e-4940L)) << Hex(value);
}

TEST(ParseText, StoredTypedAndFullStopForms) {
    Extended value = 0;
    EXPECT_TRUE(ParseStored("-0,9", value));
    EXPECT_EQ(value, -0.9L);
    EXPECT_TRUE(ParseStored("2.5", value));
    EXPECT_EQ(value, 2.5L);
    // The separator changes and the blanks around the number go, but its digits and the capital E
    // of 1E-5 stay as written. A text that is no number, such as abc,5, comes back whole.
    EXPECT_EQ(WithFullStop(" 0,125 ", StopOrComma), "0.125");
    EXPECT_EQ(WithFullStop("1E-5", StopOrComma), "1E-5");
    EXPECT_EQ(WithFullStop("abc,5", StopOrComma), "abc,5");
    {
        const TUserSeparator comma(",");
        EXPECT_TRUE(ParseTyped("0,5", value));
        EXPECT_EQ(value, 0.5L);
        EXPECT_TRUE(ParseTyped("0.25", value)); // a field takes a full stop too
        EXPECT_EQ(value, 0.25L);
        EXPECT_EQ(TypedToStored(" 0,75 "), "0.75");
    }
    const TUserSeparator stop(".");
    EXPECT_FALSE(ParseTyped("0,5", value)); // only a file's comma is read everywhere
    // With the full stop in force 0,5 is not a typed number, so it passes through unchanged
    // instead of becoming 0.5.
    EXPECT_EQ(TypedToStored("0,5"), "0,5");
}

// ---------------------------------------------------------------------------
// Number to text

struct TFormatCase {
    const char* name;
    Extended value;
    const char* general;
    // At most 21 significant digits, enough to tell apart any two values with a 64-bit
    // significand.
    const char* digits21;
    // Exact: the significand in hexadecimal without trailing zeros, times a power of two. 3 is
    // 0xcp-2, that is 12 / 4.
    const char* hex;
};

class FormatNumber : public testing::TestWithParam<TFormatCase> {};

TEST_P(FormatNumber, WritesTheFixedFormsWithAFullStop) {
    const TFormatCase& row = GetParam();
    EXPECT_EQ(General(row.value), row.general);
    EXPECT_EQ(Digits21(row.value), row.digits21);
    EXPECT_EQ(Hex(row.value), row.hex);
}

const Extended Inf = std::numeric_limits<Extended>::infinity();

INSTANTIATE_TEST_SUITE_P(
    Rows, FormatNumber,
    testing::Values(TFormatCase{"tenth", 0.1L, "0.1", "0.100000000000000000001", "0xc.ccccccccccccccdp-7"},
                    TFormatCase{"value_of_the_readme", 0.383111543062200956872L, "0.383111543062201",
                                "0.383111543062200956872", "0xc.42732385830fec4p-5"},
                    TFormatCase{"integer", 3, "3", "3", "0xcp-2"},
                    TFormatCase{"negative", -2.5L, "-2.5", "-2.5", "-0xap-2"},
                    TFormatCase{"negative_zero", -0.0L, "0", "-0", "-0x0p+0"},
                    TFormatCase{"zero", 0, "0", "0", "0x0p+0"},
                    TFormatCase{"small", 1e-5L, "1E-5", "9.99999999999999999995e-06",
                                "0xa.7c5ac471b478423p-20"},
                    TFormatCase{"large", 1.5e20L, "1.5E20", "150000000000000000000", "0x8.21ab0d441498p+64"},
                    TFormatCase{"three_digit_exponent", -2.5e-300L, "-2.5E-300",
                                "-2.49999999999999999999e-300", "-0xd.64d3d9db981787dp-999"},
                    TFormatCase{"still_fixed", 0.0001L, "0.0001", "0.000100000000000000000001",
                                "0xd.1b71758e219652cp-17"},
                    TFormatCase{"fifteen_digits", 123456789012345678.0L, "1.23456789012346E17",
                                "123456789012345678", "0xd.b4da5d31879a7p+53"},
                    TFormatCase{"subnormal", 1e-4940L, "9.99999999996053E-4941",
                                "9.99999999996053252001e-4941", "0x0.000000663278e62p-16385"},
                    TFormatCase{"infinity", Inf, "inf", "inf", "inf"},
                    TFormatCase{"minus_infinity", -Inf, "-inf", "-inf", "-inf"},
                    TFormatCase{"nan", -std::numeric_limits<Extended>::quiet_NaN(), "nan", "nan", "nan"}),
    [](const testing::TestParamInfo<TFormatCase>& info) { return std::string(info.param.name); });

TEST(FormatNumber, FewerDigitsAndTheShortestForm) {
    EXPECT_EQ(General(1.0L / 3), "0.333333333333333");
    // The exponent form starts when the decimal exponent reaches the digit count: 1234.5678 has
    // exponent 3 and 3 digits are asked for, hence 1.23E3.
    EXPECT_EQ(General(1234.5678L, 3), "1.23E3");
    EXPECT_EQ(General(0.5L, 21), "0.5");
    EXPECT_EQ(Shortest(0.1L), "0.1");
    EXPECT_EQ(Shortest(1e-5L), "1e-05");
    EXPECT_EQ(Shortest(-1.0L / 3), "-0.33333333333333333334");
}

// Every finite Extended, subnormal ones included, reads back to the same
// bits from the 21 digits, the hexadecimal and the shortest form.
TEST(FormatNumber, EveryFormReadsBackBitForBit) {
    // The fixed seed makes each run test the same values, so a failure can be repeated.
    std::mt19937_64 random(20240611);
    for (int i = 0; i < 20000; ++i) {
        std::uint64_t significand = random();
        // Drawing the exponent's bits evenly, sign included, covers the whole range of magnitudes
        // instead of a narrow band.
        std::uint16_t exponent = std::uint16_t(random());
        // Keeps the sign bit alone. Left to chance, an exponent of zero would come up about once
        // in 32768 draws; this makes it at least a quarter of the values.
        if (i % 4 == 0) exponent &= 0x8000; // zero and subnormals
        // The integer bit is set exactly for normal numbers (the encodings
        // arithmetic makes).
        if ((exponent & 0x7FFF) != 0)
            significand |= std::uint64_t(1) << 63;
        else
            significand &= ~(std::uint64_t(1) << 63);
        unsigned char bytes[sizeof(Extended)] = {};
        std::memcpy(bytes, &significand, 8);
        // The x87 layout in memory: 8 bytes of significand, lowest first, then 2 bytes of exponent
        // with the sign on top.
        std::memcpy(bytes + 8, &exponent, 2);
        Extended value = 0;
        std::memcpy(&value, bytes, sizeof value);
        if (!std::isfinite(value)) continue;
        for (const auto& [text, hex] : {std::pair{Digits21(value), false}, std::pair{Hex(value), true},
                                        std::pair{Shortest(value), false}}) {
            Extended back = 42;
            ASSERT_TRUE(Parse(text, back, Stop, hex)) << text;
            EXPECT_EQ(Bits(back), Bits(value)) << text << " read back as " << Hex(back);
            EXPECT_EQ(text.find(','), std::string::npos) << text;
        }
    }
}

TEST(FormatNumber, DraggedValuesKeepTheDigitsTheirPixelResolves) {
    // Each rounding's error stays within the second argument, and one digit fewer would exceed it:
    // 0.2233 is off by 0.000022, under 0.00005, while 0.223 would be off by 0.00028.
    EXPECT_EQ(Within(0.223277909738717L, 5e-5L), "0.2233");
    EXPECT_EQ(Within(0.223277909738717L, 0.01L), "0.22");
    EXPECT_EQ(Within(-12.3456789L, 0.005L), "-12.35");
    EXPECT_EQ(Within(123456.789L, 40), "123460");
    EXPECT_EQ(Within(0.1L, 0), "0.1");
}

// A comma locale of the C library on this thread changes nothing: what a
// program reads keeps its full stop and the readers take their separators.
TEST(FormatNumber, TheCLibrarysLocaleIsNeverRead) {
    const locale_t comma = newlocale(LC_ALL_MASK, "de_DE.UTF-8", locale_t(0));
    if (!comma) GTEST_SKIP() << "the locale de_DE.UTF-8 is not installed";
    const locale_t previous = uselocale(comma);
    // Without a comma really in force the checks below would pass and prove nothing.
    ASSERT_EQ(std::string(localeconv()->decimal_point), ",");
    EXPECT_EQ(Digits21(0.5L), "0.5");
    EXPECT_EQ(General(0.25L), "0.25");
    EXPECT_EQ(Hex(0.5L), "0x8p-4");
    EXPECT_EQ(Within(0.223277909738717L, 5e-5L), "0.2233");
    Extended value = 0;
    EXPECT_TRUE(Parse("0.5", value));
    EXPECT_EQ(value, 0.5L);
    EXPECT_FALSE(Parse("0,5", value));
    EXPECT_TRUE(Parse("1e-4940", value));
    EXPECT_EQ(Bits(value), Bits(1e-4940L));
    // The order matters: a locale the thread still uses must not be freed.
    uselocale(previous);
    freelocale(comma);
}

// ---------------------------------------------------------------------------
// What a person sees

TEST(UserSeparator, ShownTextsUseIt) {
    {
        const TUserSeparator comma(",");
        EXPECT_EQ(UserSeparator(), ",");
        EXPECT_EQ(Shown(0.25L), "0,25");
        EXPECT_EQ(Shown(-2.5e-300L), "-2,5E-300");
        EXPECT_EQ(Shown(1234567.5L), "1234567,5"); // no grouping
        EXPECT_EQ(Shown(1.0L / 3, 21), "0,333333333333333333342");
        EXPECT_EQ(ShownStored("0.25"), "0,25");
        EXPECT_EQ(ShownStored("0,25"), "0,25");
        EXPECT_EQ(ShownStored("abc.d"), "abc.d"); // not a number: as it is
    }
    {
        const TUserSeparator stop(".");
        EXPECT_EQ(Shown(0.25L), "0.25");
        EXPECT_EQ(ShownStored("-0,9"), "-0.9"); // a comma file as a full-stop user sees it
    }
    const TUserSeparator arabic("\u066B");
    EXPECT_EQ(Shown(0.5L), "0\u066B5");
    EXPECT_EQ(ShownStored("0,5"), "0\u066B5");
}

TEST(UserSeparator, OneThatCouldBeReadAsPartOfANumberIsAFullStop) {
    // A digit, a sign, an exponent letter or a blank as separator would make a shown number
    // ambiguous to read back. The setter takes a full stop in its place, which the getter then
    // reports.
    for (const char* bad : {"", "1", "-", "e", " "}) {
        const TUserSeparator separator(bad);
        EXPECT_EQ(UserSeparator(), ".") << '"' << bad << '"';
    }
}

} // namespace

int main(int argc, char** argv) {
    // As the program's application object does: the locale of the
    // environment, so that a run under a comma locale catches a conversion
    // that follows it.
    std::setlocale(LC_ALL, "");
    // Takes the flags it knows out of argc and argv. The result of RUN_ALL_TESTS must be returned,
    // as it tells the caller of a failed test.
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
