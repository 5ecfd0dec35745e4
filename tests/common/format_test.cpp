#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <random>
#include <string>

#include "common/format.hpp"

namespace ondrivel {
namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();
constexpr std::uint64_t GiB = 1ULL << 30;

struct FixedCase {
    double value;
    int precision;
    const char* expected;
};

// Rounded from the exact binary value, so a decimal "half" rounds by where the binary
// value really lies, and only exact binary halves go to the even digit.
TEST(FormatFixed, RoundsCorrectlyFromTheExactBinaryValue) {
    const FixedCase cases[] = {
        {0.05, 1, "0.1"},    // 0.05000000000000000277
        {0.15, 1, "0.1"},    // 0.14999999999999999445
        {0.25, 1, "0.2"},    // exact tie: even
        {0.35, 1, "0.3"},    // 0.34999999999999997780
        {0.45, 1, "0.5"},    // 0.45000000000000001110
        {12.25, 1, "12.2"},  // exact tie: even
        {12.75, 1, "12.8"},  // exact tie: even
        {12.0, 1, "12.0"},
        {9.96, 1, "10.0"},  // a carry into a new digit
        {999.95, 1, "1000.0"},
        {0.0, 1, "0.0"},
        {-1.25, 1, "-1.2"},
        {0.5, 2, "0.50"},
        {0.125, 2, "0.12"},
        {0.375, 2, "0.38"},
        {1.005, 2, "1.00"},  // 1.00499999999999989342
        {2.675, 2, "2.67"},  // 2.67499999999999982236
        {2.5, 0, "2"},
        {3.5, 0, "4"},
        {1e20, 1, "100000000000000000000.0"},
        {std::numeric_limits<double>::denorm_min(), 2, "0.00"},
    };
    for (const FixedCase& c : cases) EXPECT_EQ(format_fixed(c.value, c.precision), c.expected) << c.value;
}

TEST(FormatFixed, WritesEveryDigitOfTheLargestDouble) {
    const std::string text = format_fixed(std::numeric_limits<double>::max(), 2);
    EXPECT_EQ(text.size(), 309u + 3u);
    EXPECT_EQ(text.substr(0, 17), "17976931348623157");
    EXPECT_EQ(text.substr(text.size() - 3), ".00");
}

// The standard library's exact conversion, with the same 400-character limit, as the
// reference that format_fixed must match character for character.
std::string reference_fixed(double value, int precision) {
    char buffer[400];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, precision);
    if (result.ec != std::errc{}) return "0";
    return std::string(buffer, result.ptr);
}

TEST(FormatFixed, MatchesTheStandardConversionOnEdgeCases) {
    constexpr double MAX = std::numeric_limits<double>::max();
    constexpr double MIN_NORMAL = std::numeric_limits<double>::min();
    constexpr double DENORM_MIN = std::numeric_limits<double>::denorm_min();
    const double values[] = {
        0.0,
        -0.0,
        0.25,
        -0.25,
        0.125,
        0.375,
        0.625,
        2.675,
        0.05,
        -0.05,
        0.5,
        1.5,
        2.5,
        -2.5,
        0.95,
        9.95,
        99.95,
        999.95,
        9.5,
        0.045,
        0.0049999999999999999,
        1.005,
        123456.785,
        1e-320,
        -1e-320,
        DENORM_MIN,
        MIN_NORMAL,
        std::nextafter(MIN_NORMAL, 0.0),
        0x1p52,
        0x1p53,
        0x1p53 + 2,
        0x1p63,
        0x1p64,
        std::nextafter(0x1p64, 0.0),
        0x1p64 + 0x1p12,
        0x1p-64,  // fractions of exactly 64 bits: no integer part and no 64-bit shift to take it
        0x1.fffffffffffffp-12,
        0x1p-63,
        0x1p52 + 0.5,
        0x1p51 + 0.25,
        0x1p51 + 0.75,
        4503599627370495.5,
        0x1.fffffffffffffp63,
        1e15 + 0.3,
        1e17,
        1e20,
        1e22,
        1e23,
        1e300,
        -1e300,
        MAX,
        -MAX,
        0x1p1023,
        1.0 / 3.0,
        2.0 / 3.0,
        0.1,
        0.2,
        0.3,
        17179869184.0,
        12.25,
        31.75,
        std::numeric_limits<double>::infinity(),
        -std::numeric_limits<double>::infinity(),
        NaN,
        -NaN,
    };
    for (const double value : values) {
        for (int precision = -1; precision <= 20; ++precision) {
            EXPECT_EQ(format_fixed(value, precision), reference_fixed(value, precision)) << value << " " << precision;
        }
        for (const int precision : {30, 60, 89, 90, 91, 200, 330, 397, 398, 399, 1000, std::numeric_limits<int>::min()}) {
            EXPECT_EQ(format_fixed(value, precision), reference_fixed(value, precision)) << value << " " << precision;
        }
    }
}

// The standard conversion writes past its buffer for a zero at these precisions (its
// length overflows); format_fixed treats them as every other text that is too long.
TEST(FormatFixed, GivesZeroForTextsTooLongAtTheLargestPrecisions) {
    for (const double value : {0.0, -0.0, 1.0, 1e300}) {
        EXPECT_EQ(format_fixed(value, std::numeric_limits<int>::max()), "0") << value;
        EXPECT_EQ(format_fixed(value, std::numeric_limits<int>::max() - 1), "0") << value;
    }
}

// Fractions of at most 32 bits are worked on in a single 32-bit word: every digit, the
// rounding remainder (the word's top bit is the half), the tie to even and the carry out of
// the digits all happen in that one word. 2^-32 has 32 decimal digits, so at 31 of them
// the last is an exact tie.
TEST(FormatFixed, FractionsInOneWord) {
    const FixedCase cases[] = {
        {0x1p-32, 31, "0.0000000002328306436538696289062"},  // tie: 2 is even
        {0x3p-32, 31, "0.0000000006984919309616088867188"},  // tie: 7 goes up
        {0x1p-32, 32, "0.00000000023283064365386962890625"},
        {0x1p-32, 12, "0.000000000233"},
        {0x1p-32, 9, "0.000000000"},
        {0x0.ffffffffp0, 32, "0.99999999976716935634613037109375"},
        {0x0.ffffffffp0, 33, "0.999999999767169356346130371093750"},
        {0x0.ffffffffp0, 10, "0.9999999998"},
        {0x0.ffffffffp0, 9, "1.000000000"},  // the carry runs through every digit
        {1048575 + 0x0.ffffffffp0, 6, "1048576.000000"},
        {0.5 + 0x1p-32, 0, "1"},  // above the half by the word's lowest bit
        {0.5 + 0x1p-32, 1, "0.5"},
        {6.5, 0, "6"},
        {7.5 + 0x1p-32, 0, "8"},
        {2147483648.5, 0, "2147483648"},
        {2147483649.5, 0, "2147483650"},
        {0x1p-33, 33, "0.000000000116415321826934814453125"},  // one bit more: two words
    };
    for (const FixedCase& c : cases) EXPECT_EQ(format_fixed(c.value, c.precision), c.expected) << std::hexfloat << c.value;

    // Every fraction width up to one word and just past it, with the fraction's top bit, its
    // lowest, both, and all of them, against the standard conversion.
    for (int bits = 1; bits <= 33; ++bits) {
        const std::uint64_t one = std::uint64_t{1} << bits;
        for (const std::uint64_t numerator : {std::uint64_t{1}, one / 2, one / 2 + 1, one - 1}) {
            for (const double whole : {0.0, 1.0, 9.0, 1048575.0}) {
                const double value = whole + std::ldexp(static_cast<double>(numerator), -bits);
                for (int precision = 0; precision <= 34; ++precision) {
                    EXPECT_EQ(format_fixed(value, precision), reference_fixed(value, precision))
                        << std::hexfloat << value << " " << precision;
                }
            }
        }
    }
}

// The carry of a round-up that reaches the integer part, at every width of it.
TEST(FormatFixed, CarriesARoundUpIntoTheIntegerPart) {
    double nines = 0.0;
    for (int digits = 1; digits <= 15; ++digits) {
        nines = nines * 10 + 9;
        for (int precision = 0; precision <= 3; ++precision) {
            const double value = nines + 0.9999;
            EXPECT_EQ(format_fixed(value, precision), reference_fixed(value, precision)) << value << " " << precision;
        }
    }
    EXPECT_EQ(format_fixed(999999999999999.96, 1), "1000000000000000.0");
    EXPECT_EQ(format_fixed(-9.96, 1), "-10.0");
}

TEST(FormatFixed, MatchesTheStandardConversionOnRandomDoubles) {
    std::mt19937_64 random(20240611);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::uniform_int_distribution<int> decade(-6, 20);
    std::uniform_int_distribution<int> small_shift(0, 6);
    int mismatches = 0;
    for (int i = 0; i < 200'000 && mismatches < 20; ++i) {
        double value = 0.0;
        switch (i % 5) {
            case 0:  // any bit pattern: every magnitude, subnormals, NaN and infinity
                value = std::bit_cast<double>(random());
                break;
            case 1:  // the magnitudes the strip and the probe show
                value = unit(random) * std::pow(10.0, decade(random));
                break;
            case 2:  // binary fractions with few bits: exact ties at the printed digits
                value = static_cast<double>(random() % 2'000'000) / static_cast<double>(1 << small_shift(random));
                break;
            case 3:  // decimal halves, a hair either side of a tie once in binary
                value = (static_cast<double>(random() % 1'000'000) * 10 + 5) / std::pow(10.0, 1 + small_shift(random) % 4);
                break;
            default:  // byte counts as gigabytes
                value = to_gigabytes(random() >> small_shift(random) * 8);
                break;
        }
        if (random() % 2 != 0) value = -value;
        const int precision = static_cast<int>(random() % 4);
        const std::string text = format_fixed(value, precision);
        const std::string expected = reference_fixed(value, precision);
        if (text != expected) {
            ++mismatches;
            ADD_FAILURE() << std::hexfloat << value << " precision " << precision << ": " << text << " != " << expected;
        }
    }
}

TEST(PercentText, ClampsThenRoundsHalvesAwayFromZero) {
    const std::pair<double, const char*> cases[] = {
        {0.5, "1%"},     {0.49, "0%"}, {2.5, "3%"},  {41.5, "42%"}, {7.0, "7%"}, {99.49, "99%"}, {99.5, "100%"}, {100.0, "100%"},
        {100.7, "100%"}, {-3.0, "0%"}, {-0.5, "0%"}, {-0.0, "0%"},  {NaN, "0%"}, {INF, "100%"},  {-INF, "0%"},
    };
    for (const auto& [load, expected] : cases) EXPECT_EQ(percent_text(load), expected) << load;
}

TEST(GigabytePair, PrintsBothCountsInBinaryGigabytesWithOneDecimal) {
    struct Case {
        std::uint64_t used;
        std::uint64_t total;
        const char* expected;
    };
    const Case cases[] = {
        {0, 0, "0.0/0.0 GB"},
        {GiB + GiB / 4, 12 * GiB, "1.2/12.0 GB"},            // 1.25 is an exact tie
        {13 * GiB, 31 * GiB + 3 * GiB / 4, "13.0/31.8 GB"},  // so is 31.75
        {53687091, 53687092, "0.0/0.1 GB"},                  // either side of 0.05 GiB
        {1, 12 * GiB + GiB / 2, "0.0/12.5 GB"},
        {std::numeric_limits<std::uint64_t>::max(), 0, "17179869184.0/0.0 GB"},
        {0, std::numeric_limits<std::uint64_t>::max(), "0.0/17179869184.0 GB"},
    };
    for (const Case& c : cases) EXPECT_EQ(gigabyte_pair(c.used, c.total), c.expected) << c.used << " " << c.total;
    EXPECT_EQ(to_gigabytes(512ULL << 20), 0.5);
}

}  // namespace
}  // namespace ondrivel
