#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "common/numeric.hpp"

namespace ondrivel {
namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();
constexpr std::int32_t I32_MAX = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t I32_MIN = std::numeric_limits<std::int32_t>::min();
constexpr std::uint32_t U32_MAX = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint64_t U64_MAX = std::numeric_limits<std::uint64_t>::max();
constexpr std::int64_t I64_MAX = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t I64_MIN = std::numeric_limits<std::int64_t>::min();

TEST(RoundHalfAway, HalvesGoAwayFromZeroInBothPrecisions) {
    const std::pair<double, double> cases[] = {
        {0.5, 1.0},
        {1.5, 2.0},
        {2.5, 3.0},
        {-0.5, -1.0},
        {-2.5, -3.0},
        {2.4, 2.0},
        {-2.6, -3.0},
        {0.0, 0.0},
        {-0.4, -0.0},
        {0.49999999999999994, 0.0},                // the largest double below 0.5: adding 0.5 would round it up
        {4503599627370497.0, 4503599627370497.0},  // 2^52 + 1: already whole
        {INF, INF},
        {-INF, -INF},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(round_half_away(in), out) << in;
    EXPECT_EQ(round_half_away(2.5f), 3.0f);
    EXPECT_EQ(round_half_away(-2.5f), -3.0f);
    EXPECT_EQ(round_half_away(0.49999997f), 0.0f);
    EXPECT_EQ(round_half_away(-1.5f), -2.0f);
    EXPECT_EQ(round_half_away(8388609.0f), 8388609.0f);  // 2^23 + 1: already whole
    EXPECT_TRUE(std::isnan(round_half_away(NaN)));
}

TEST(SaturateToI32, TruncatesAndStopsAtTheLimits) {
    const std::pair<double, std::int32_t> cases[] = {
        {NaN, 0},
        {0.0, 0},
        {-0.0, 0},
        {2.9, 2},
        {-2.9, -2},
        {2147483646.5, 2147483646},
        {2147483647.0, I32_MAX},
        {2147483648.0, I32_MAX},
        {1e300, I32_MAX},
        {INF, I32_MAX},
        {-2147483648.0, I32_MIN},
        {-2147483648.5, I32_MIN},
        {-2147483649.0, I32_MIN},
        {-INF, I32_MIN},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(saturate_to_i32(in), out) << in;
}

TEST(ClampToI32, KeepsThe32BitRangeAndStopsAtItsLimits) {
    const std::pair<std::int64_t, std::int32_t> cases[] = {
        {0, 0},
        {-1, -1},
        {2147483647, I32_MAX},
        {2147483648, I32_MAX},
        {-2147483648, I32_MIN},
        {-2147483649, I32_MIN},
        {INT64_MAX, I32_MAX},
        {INT64_MIN, I32_MIN},
        {0x1'0000'0005, I32_MAX},  // no wrap to 5
        {-0x1'0000'0005, I32_MIN},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(clamp_to_i32(in), out) << in;
}

TEST(SaturateToU32, NegativeGivesZeroAndLargeGivesTheMaximum) {
    const std::pair<double, std::uint32_t> cases[] = {
        {NaN, 0},
        {-1.0, 0},
        {-0.5, 0},
        {-INF, 0},
        {0.9, 0},
        {4294967294.9, 4294967294u},
        {4294967295.0, U32_MAX},
        {4294967296.0, U32_MAX},
        {INF, U32_MAX},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(saturate_to_u32(in), out) << in;
}

TEST(SaturateToU64, NegativeGivesZeroAndLargeGivesTheMaximum) {
    const std::pair<double, std::uint64_t> cases[] = {
        {NaN, 0},
        {-1.0, 0},
        {-INF, 0},
        {1.5, 1},
        {18446744073709549568.0, 18446744073709549568ULL},  // the largest double below 2^64
        {18446744073709551616.0, U64_MAX},                  // 2^64
        {1e30, U64_MAX},
        {INF, U64_MAX},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(saturate_to_u64(in), out) << in;
}

TEST(RoundThenSaturate, RoundsFloatsBeforeTheCast) {
    EXPECT_EQ(round_to_i32(2.5f), 3);
    EXPECT_EQ(round_to_i32(-2.5f), -3);
    EXPECT_EQ(round_to_i32(3e9f), I32_MAX);
    EXPECT_EQ(round_to_i32(std::numeric_limits<float>::quiet_NaN()), 0);
    EXPECT_EQ(round_to_u32(0.5f), 1u);
    EXPECT_EQ(round_to_u32(-0.5f), 0u);
    EXPECT_EQ(round_to_u32(5e9f), U32_MAX);
}

struct ArithmeticCase {
    std::int64_t a;
    std::int64_t b;
    std::int64_t sum;
    std::int64_t difference;
};

TEST(SaturatingArithmetic, StopsAtTheSignedLimitsInsteadOfWrapping) {
    const ArithmeticCase cases[] = {
        {1, 2, 3, -1},
        {I64_MAX, 1, I64_MAX, I64_MAX - 1},
        {I64_MAX, I64_MAX, I64_MAX, 0},
        {I64_MAX, -1, I64_MAX - 1, I64_MAX},
        {I64_MIN, -1, I64_MIN, I64_MIN + 1},
        {I64_MIN, 1, I64_MIN + 1, I64_MIN},
        {I64_MIN, I64_MIN, I64_MIN, 0},
        {I64_MAX, I64_MIN, -1, I64_MAX},
        {I64_MIN, I64_MAX, -1, I64_MIN},
        {0, I64_MIN, I64_MIN, I64_MAX},
        {-1, I64_MIN, I64_MIN, I64_MAX},  // exactly the maximum, no saturation needed
        {0, I64_MAX, I64_MAX, -I64_MAX},
        {-2, I64_MAX, I64_MAX - 2, I64_MIN},
    };
    for (const ArithmeticCase& c : cases) {
        EXPECT_EQ(saturating_add(c.a, c.b), c.sum) << c.a << " + " << c.b;
        EXPECT_EQ(saturating_sub(c.a, c.b), c.difference) << c.a << " - " << c.b;
    }
}

TEST(ClampPercent, KeepsZeroToHundredAndMapsNaNToZero) {
    const std::pair<double, double> cases[] = {
        {NaN, 0.0}, {-0.1, 0.0}, {-INF, 0.0}, {0.0, 0.0}, {50.25, 50.25}, {100.0, 100.0}, {100.1, 100.0}, {INF, 100.0},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(clamp_percent(in), out) << in;
}

// The share in use, as the strip and the probe show memory: nothing installed is 0 %, not a
// division by zero; a byte of a byte is all of it; more in use than the total stays above 100.
TEST(UsedPercent, ShareOfTheTotalWithNothingInstalledAtZero) {
    const struct {
        std::uint64_t used, total;
        double percent;
    } cases[] = {
        {0, 0, 0.0}, {7, 0, 0.0}, {1, 1, 100.0}, {0, 1, 0.0}, {1, 4, 25.0}, {5, 4, 125.0}, {U64_MAX, U64_MAX, 100.0},
    };
    for (const auto& c : cases) EXPECT_EQ(used_percent(c.used, c.total), c.percent) << c.used << " of " << c.total;
}

}  // namespace
}  // namespace ondrivel
