#include "common/clock.hpp"

namespace ondrivel {

std::uint64_t elapsed_ns(TimePoint earlier, TimePoint later) {
    if (later <= earlier) return 0;
    // later > earlier, so the difference is positive; seconds fit easily in 64 bits of ns for any real uptime.
    const auto seconds = static_cast<std::uint64_t>(later.seconds - earlier.seconds);
    const auto later_ns = seconds * 1'000'000'000ULL + later.nanoseconds;
    return later_ns - earlier.nanoseconds;
}

std::uint64_t elapsed_100ns(TimePoint earlier, TimePoint later) { return elapsed_ns(earlier, later) / 100; }

TimePoint advanced_by_ns(TimePoint point, std::uint64_t nanoseconds) {
    const std::uint64_t total = point.nanoseconds + nanoseconds % 1'000'000'000ULL;
    point.seconds += static_cast<std::int64_t>(nanoseconds / 1'000'000'000ULL + total / 1'000'000'000ULL);
    point.nanoseconds = static_cast<std::uint32_t>(total % 1'000'000'000ULL);
    return point;
}

}  // namespace ondrivel
