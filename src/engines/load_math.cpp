/*
 * Turns pairs of counter samples into increases and percentages, without any state of its own.
 */
#include "engines/load_math.hpp"

#include <algorithm>

#include "common/numeric.hpp"

namespace ondrivel {

std::optional<double> non_idle_percent(std::uint64_t prev_idle, std::uint64_t prev_total, std::uint64_t idle,
                                       std::uint64_t total) {
    // These checks precede the unsigned subtractions, which would otherwise wrap, and keep the
    // divisor above 0.
    if (idle < prev_idle || total <= prev_total) return std::nullopt;
    const std::uint64_t delta_total = total - prev_total;
    const std::uint64_t delta_idle = idle - prev_idle;
    // Idle up 30 while total rises 100 leaves 70 busy, or 70 percent.
    const std::uint64_t busy = delta_total >= delta_idle ? delta_total - delta_idle : 0;
    return std::min(static_cast<double>(busy) * 100.0 / static_cast<double>(delta_total), 100.0);
}

std::int64_t running_time_increase(std::int64_t previous, std::int64_t current) {
    // Going from 500 back to 200 gives -300, raised to 0.
    return std::max<std::int64_t>(saturating_sub(current, previous), 0);
}

double busy_percent(std::int64_t busy, std::uint64_t elapsed_100ns) {
    return static_cast<double>(busy) * 100.0 / static_cast<double>(elapsed_100ns);
}

}  // namespace ondrivel
