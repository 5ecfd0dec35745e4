#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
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
        {9.96, 1, "10.0"},   // a carry into a new digit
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

TEST(PercentText, ClampsThenRoundsHalvesAwayFromZero) {
    const std::pair<double, const char*> cases[] = {
        {0.5, "1%"},     {0.49, "0%"},   {2.5, "3%"},     {41.5, "42%"},  {7.0, "7%"},   {99.49, "99%"},
        {99.5, "100%"},  {100.0, "100%"}, {100.7, "100%"}, {-3.0, "0%"},  {-0.5, "0%"},  {-0.0, "0%"},
        {NaN, "0%"},     {INF, "100%"},  {-INF, "0%"},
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
        {GiB + GiB / 4, 12 * GiB, "1.2/12.0 GB"},      // 1.25 is an exact tie
        {13 * GiB, 31 * GiB + 3 * GiB / 4, "13.0/31.8 GB"},  // so is 31.75
        {53687091, 53687092, "0.0/0.1 GB"},             // either side of 0.05 GiB
        {1, 12 * GiB + GiB / 2, "0.0/12.5 GB"},
        {std::numeric_limits<std::uint64_t>::max(), 0, "17179869184.0/0.0 GB"},
    };
    for (const Case& c : cases) EXPECT_EQ(gigabyte_pair(c.used, c.total), c.expected) << c.used << " " << c.total;
    EXPECT_EQ(to_gigabytes(512ULL << 20), 0.5);
}

}  // namespace
}  // namespace ondrivel
