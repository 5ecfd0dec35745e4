#pragma once
// The arithmetic of the samplers, kept apart from the platform calls so that every edge
// (backwards counters, saturation, zero intervals) is a plain function of numbers.
#include <cstdint>
#include <optional>

#include "common/numeric.hpp"

namespace ondrivel {

// Share of non-idle time between two system-times samples (total = kernel + user, which
// includes idle): nothing when idle went back or total did not advance; otherwise
// (Δtotal − Δidle) × 100 / Δtotal, 0 when Δidle exceeds Δtotal, capped at 100.
[[nodiscard]] std::optional<double> non_idle_percent(std::uint64_t prev_idle, std::uint64_t prev_total, std::uint64_t idle,
                                                     std::uint64_t total);

// Increase of a cumulative running time, saturating at the signed 64-bit limits;
// a counter that went back counts 0.
[[nodiscard]] std::int64_t running_time_increase(std::int64_t previous, std::int64_t current);

// busy × 100 / elapsed in 64-bit floats (both in 100-ns units); elapsed must not be 0.
[[nodiscard]] double busy_percent(std::int64_t busy, std::uint64_t elapsed_100ns);

}  // namespace ondrivel
