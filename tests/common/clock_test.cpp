#include <gtest/gtest.h>

#include <cstdint>

#include "common/clock.hpp"

namespace ondrivel {
namespace {

struct IntervalCase {
    TimePoint earlier;
    TimePoint later;
    std::uint64_t ns;
    std::uint64_t units_100ns;
};

TEST(Elapsed, CountsForwardOnlyAndDropsTheRemainder) {
    const IntervalCase cases[] = {
        {{5, 0}, {5, 0}, 0, 0},
        {{5, 0}, {5, 99}, 99, 0},
        {{5, 0}, {5, 100}, 100, 1},
        {{5, 0}, {5, 199}, 199, 1},
        {{5, 999'999'950}, {6, 50}, 100, 1},  // across a second, the later nanoseconds smaller
        {{5, 0}, {6, 0}, 1'000'000'000, 10'000'000},
        {{0, 0}, {100'000'000, 999'999'999}, 100'000'000'999'999'999ULL, 1'000'000'009'999'999ULL},
        // The clock read smaller: nothing elapsed, never a huge wrapped value.
        {{5, 100}, {5, 0}, 0, 0},
        {{6, 0}, {5, 999'999'999}, 0, 0},
        {{6, 10}, {5, 20}, 0, 0},
    };
    for (const IntervalCase& c : cases) {
        EXPECT_EQ(elapsed_ns(c.earlier, c.later), c.ns)
            << c.earlier.seconds << "." << c.earlier.nanoseconds << " -> " << c.later.seconds << "." << c.later.nanoseconds;
        EXPECT_EQ(elapsed_100ns(c.earlier, c.later), c.units_100ns)
            << c.earlier.seconds << "." << c.earlier.nanoseconds << " -> " << c.later.seconds << "." << c.later.nanoseconds;
    }
}

struct AdvanceCase {
    TimePoint start;
    std::uint64_t ns;
    TimePoint expected;
};

TEST(AdvancedByNs, CarriesIntoSecondsAndKeepsNanosecondsBelowOneSecond) {
    const AdvanceCase cases[] = {
        {{7, 3}, 0, {7, 3}},
        {{1, 999'999'998}, 1, {1, 999'999'999}},            // one short of the carry
        {{1, 999'999'999}, 1, {2, 0}},                      // exactly one second of nanoseconds
        {{1, 999'999'999}, 999'999'999, {2, 999'999'998}},  // the largest sum of the two parts
        {{1, 500'000'000}, 2'700'000'000, {4, 200'000'000}},
        {{1, 0}, 5'999'999'999, {6, 999'999'999}},  // whole seconds and a part just below one
        {{-3, 999'999'999}, 1'000'000'001, {-1, 0}},
    };
    for (const AdvanceCase& c : cases) {
        EXPECT_EQ(advanced_by_ns(c.start, c.ns), c.expected) << c.start.seconds << "." << c.start.nanoseconds << " + " << c.ns;
    }
    const TimePoint start{86'400, 123'456'789};
    for (const std::uint64_t step : {1ULL, 999'999'999ULL, 1'000'000'000ULL, 123'456'789'012ULL}) {
        const TimePoint later = advanced_by_ns(start, step);
        EXPECT_LT(later.nanoseconds, 1'000'000'000u);
        EXPECT_EQ(elapsed_ns(start, later), step);
    }
}

}  // namespace
}  // namespace ondrivel
