#include <gtest/gtest.h>

#include <limits>
#include <optional>

#include "engines/load_math.hpp"

namespace ondrivel {
namespace {

constexpr std::int64_t I64_MAX = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t I64_MIN = std::numeric_limits<std::int64_t>::min();
constexpr std::uint64_t U64_MAX = std::numeric_limits<std::uint64_t>::max();

TEST(CpuTimeLoad, Table) {
    const struct {
        std::uint64_t prev_idle, prev_total, idle, total;
        std::optional<double> expected;
    } cases[] = {
        {100, 1000, 175, 1100, 25.0},          // 100 elapsed, 75 idle
        {100, 1000, 100, 1100, 100.0},         // no idle at all
        {100, 1000, 200, 1100, 0.0},           // all idle
        {100, 1000, 300, 1100, 0.0},           // Δidle larger than Δtotal: 0, not a wrapped number
        {100, 1000, 150, 1000, std::nullopt},  // total unchanged: nothing, no division by zero
        {100, 1000, 150, 900, std::nullopt},   // total went back
        {100, 1000, 99, 1100, std::nullopt},   // idle went back
        {0, 0, 0, U64_MAX, 100.0},             // extremes stay finite
        {U64_MAX - 1, U64_MAX - 1, U64_MAX, U64_MAX, 0.0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(non_idle_percent(c.prev_idle, c.prev_total, c.idle, c.total), c.expected)
            << c.prev_idle << " " << c.prev_total << " " << c.idle << " " << c.total;
    }
}

TEST(RunningTimeIncrease, BackwardsCountsZeroAndExtremesSaturate) {
    const struct {
        std::int64_t previous, current, expected;
    } cases[] = {
        {100, 350, 250},        {350, 100, 0},         {0, 0, 0},       {I64_MIN, I64_MAX, I64_MAX},  // would overflow: saturates
        {-5, I64_MAX, I64_MAX}, {I64_MAX, I64_MIN, 0}, {-100, -40, 60},
    };
    for (const auto& c : cases)
        EXPECT_EQ(running_time_increase(c.previous, c.current), c.expected) << c.previous << " " << c.current;
}

TEST(SaturatingAddU64, StopsAtTheMaximum) {
    EXPECT_EQ(saturating_add_u64(2, 3), 5u);
    EXPECT_EQ(saturating_add_u64(U64_MAX, 1), U64_MAX);
    EXPECT_EQ(saturating_add_u64(U64_MAX - 1, 1), U64_MAX);
    EXPECT_EQ(saturating_add_u64(1ULL << 63, 1ULL << 63), U64_MAX);
}

TEST(BusyPercent, ShareOfTheInterval) {
    EXPECT_DOUBLE_EQ(busy_percent(7'000'000, 10'000'000), 70.0);
    EXPECT_DOUBLE_EQ(busy_percent(12'000'000, 10'000'000), 120.0);  // the callers clamp
    EXPECT_DOUBLE_EQ(busy_percent(0, 1), 0.0);
    EXPECT_DOUBLE_EQ(busy_percent(I64_MAX, 1), static_cast<double>(I64_MAX) * 100.0);
}

}  // namespace
}  // namespace ondrivel
