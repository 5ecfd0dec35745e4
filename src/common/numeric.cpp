#include "common/numeric.hpp"

#include <cmath>

namespace ondrivel {

double round_half_away(double value) { return std::round(value); }
float round_half_away(float value) { return std::round(value); }

std::int32_t saturate_to_i32(double value) {
    if (std::isnan(value)) return 0;
    if (value >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
    if (value <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(value);
}

std::uint32_t saturate_to_u32(double value) {
    if (std::isnan(value) || value <= 0.0) return 0;
    if (value >= 4294967295.0) return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(value);
}

std::uint64_t saturate_to_u64(double value) {
    if (std::isnan(value) || value <= 0.0) return 0;
    if (value >= 18446744073709551615.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(value);
}

std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
    constexpr auto max = std::numeric_limits<std::int64_t>::max();
    constexpr auto min = std::numeric_limits<std::int64_t>::min();
    if (b > 0 && a > max - b) return max;
    if (b < 0 && a < min - b) return min;
    return a + b;
}

std::int64_t saturating_sub(std::int64_t a, std::int64_t b) {
    constexpr auto max = std::numeric_limits<std::int64_t>::max();
    constexpr auto min = std::numeric_limits<std::int64_t>::min();
    if (b < 0 && a > max + b) return max;
    if (b > 0 && a < min + b) return min;
    return a - b;
}

std::uint64_t saturating_add_u64(std::uint64_t a, std::uint64_t b) {
    const std::uint64_t sum = a + b;
    return sum < a ? std::numeric_limits<std::uint64_t>::max() : sum;
}

double clamp_percent(double value) {
    if (std::isnan(value) || value < 0.0) return 0.0;
    return value > 100.0 ? 100.0 : value;
}

double used_percent(std::uint64_t used, std::uint64_t total) {
    return total == 0 ? 0.0 : static_cast<double>(used) * 100.0 / static_cast<double>(total);
}

}  // namespace ondrivel
