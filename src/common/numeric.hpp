#pragma once
// Rounding and saturating conversions used for display and geometry.
#include <cstdint>
#include <limits>

namespace ondrivel {

// Nearest integer value, halves away from zero (2.5 -> 3, -2.5 -> -3). NaN stays NaN.
[[nodiscard]] double round_half_away(double value);
[[nodiscard]] float round_half_away(float value);

// Saturating conversions: NaN gives 0, values beyond the type's range give its limits.
// The value is truncated toward zero; round first where rounding is meant.
[[nodiscard]] std::int32_t saturate_to_i32(double value);
[[nodiscard]] std::uint32_t saturate_to_u32(double value);  // negative gives 0
[[nodiscard]] std::uint64_t saturate_to_u64(double value);  // negative gives 0

// A 64-bit integer clamped to the 32-bit range (geometry worked out in 64 bits).
[[nodiscard]] constexpr std::int32_t clamp_to_i32(std::int64_t value) {
    constexpr std::int64_t min = std::numeric_limits<std::int32_t>::min();
    constexpr std::int64_t max = std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(value < min ? min : (value > max ? max : value));
}

// round_half_away then saturate.
[[nodiscard]] inline std::int32_t round_to_i32(float value) {
    return saturate_to_i32(static_cast<double>(round_half_away(value)));
}
[[nodiscard]] inline std::uint32_t round_to_u32(float value) {
    return saturate_to_u32(static_cast<double>(round_half_away(value)));
}

// Signed 64-bit arithmetic that stops at the type's limits instead of wrapping.
[[nodiscard]] std::int64_t saturating_add(std::int64_t a, std::int64_t b);
[[nodiscard]] std::int64_t saturating_sub(std::int64_t a, std::int64_t b);
// a + b, stopping at the unsigned 64-bit maximum.
[[nodiscard]] std::uint64_t saturating_add_u64(std::uint64_t a, std::uint64_t b);

// Percent clamped to 0..100; NaN gives 0.
[[nodiscard]] double clamp_percent(double value);

// The share of `total` in use, used x 100 / total in 64-bit floats; 0 when `total` is 0.
// Not clamped: more in use than the total gives more than 100.
[[nodiscard]] double used_percent(std::uint64_t used, std::uint64_t total);

}  // namespace ondrivel
