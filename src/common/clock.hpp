#pragma once
// Intervals between monotonic time points.
#include <cstdint>

#include "common/types.hpp"

namespace ondrivel {

// Elapsed time from `earlier` to `later` in 100-ns units, remainder dropped;
// 0 when the clock reads smaller (later < earlier).
[[nodiscard]] std::uint64_t elapsed_100ns(TimePoint earlier, TimePoint later);

// Elapsed time in whole nanoseconds, 0 when later < earlier.
[[nodiscard]] std::uint64_t elapsed_ns(TimePoint earlier, TimePoint later);

// A time point moved forward by a number of nanoseconds (used by the simulated clock and tests).
[[nodiscard]] TimePoint advanced_by_ns(TimePoint point, std::uint64_t nanoseconds);

}  // namespace ondrivel
