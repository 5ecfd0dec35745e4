#pragma once
// Plain value types shared by every layer and by the port to the operating system.
#include <compare>
#include <cstdint>

namespace ondrivel {

// Locally unique identifier of a graphics adapter (LowPart, HighPart).
struct Luid {
    std::uint32_t low_part = 0;
    std::int32_t high_part = 0;
    friend bool operator==(const Luid&, const Luid&) = default;
};

struct Point {
    std::int32_t x = 0;
    std::int32_t y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

struct Size {
    std::int32_t cx = 0;
    std::int32_t cy = 0;
    friend bool operator==(const Size&, const Size&) = default;
};

struct Rect {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
    friend bool operator==(const Rect&, const Rect&) = default;
};

// A reading of the monotonic clock (QueryPerformanceCounter), as seconds and nanoseconds.
struct TimePoint {
    std::int64_t seconds = 0;
    std::uint32_t nanoseconds = 0;  // 0 .. 999,999,999
    friend auto operator<=>(const TimePoint&, const TimePoint&) = default;
};

}  // namespace ondrivel
