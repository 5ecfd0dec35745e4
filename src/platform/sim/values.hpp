#pragma once
// Results and fixed values the simulated Windows gives besides those the port names, and its
// deterministic font metrics (see sim.hpp).
#include <cstdint>

namespace ondrivel::sim {

// Results the sim gives besides those the port already names.
inline constexpr std::int32_t STATUS_INVALID_PARAMETER_CODE = static_cast<std::int32_t>(0xC000000D);
inline constexpr std::int32_t STATUS_NOT_SUPPORTED_CODE = static_cast<std::int32_t>(0xC00000BB);
inline constexpr std::int32_t STATUS_BUFFER_TOO_SMALL_CODE = static_cast<std::int32_t>(0xC0000023);
inline constexpr std::uint32_t PDH_MEMORY_ALLOCATION_FAILURE_CODE = 0xC0000BBB;
inline constexpr std::uint32_t PDH_INVALID_HANDLE_CODE = 0xC0000BBC;
inline constexpr std::uint32_t PDH_INVALID_DATA_CODE = 0xC0000BC6;
inline constexpr std::int32_t ERROR_ACCESS_DENIED_CODE = 5;
inline constexpr std::int32_t ERROR_INVALID_PARAMETER_CODE = 87;

// Registry types and RegGetValueW restrictions beyond those in platform/registry.hpp.
inline constexpr std::uint32_t REG_NONE_TYPE = 0;
inline constexpr std::uint32_t REG_EXPAND_SZ_TYPE = 2;
inline constexpr std::uint32_t REG_MULTI_SZ_TYPE = 7;
inline constexpr std::uint32_t RRF_RT_REG_NONE_FLAG = 0x00000001;
inline constexpr std::uint32_t RRF_RT_REG_EXPAND_SZ_FLAG = 0x00000004;
inline constexpr std::uint32_t RRF_RT_REG_MULTI_SZ_FLAG = 0x00000020;
inline constexpr std::uint32_t RRF_RT_REG_QWORD_FLAG = 0x00000040;
inline constexpr std::uint32_t RRF_RT_ANY_FLAG = 0x0000FFFF;

// Fixed values of objects that are never created nor released (not tracked).
inline constexpr std::uintptr_t PRIMARY_MONITOR_VALUE = 0x7FFF0001;
inline constexpr std::uintptr_t STOCK_DEFAULT_GUI_FONT_VALUE = 0x7FFF0010;
inline constexpr std::uintptr_t STOCK_SYSTEM_FONT_VALUE = 0x7FFF0011;     // a new DC's font
inline constexpr std::uintptr_t STOCK_DEFAULT_BITMAP_VALUE = 0x7FFF0012;  // a new DC's 1x1 bitmap

// Deterministic font metrics (see the top of this file).
[[nodiscard]] std::int32_t glyph_advance(std::int32_t height, std::int32_t weight);
[[nodiscard]] std::int32_t font_ascent(std::int32_t height);
// Antialiasing coverage of a glyph pixel at bitmap column x, row y: a fixed pattern that
// takes every value 0..255 along any 256 consecutive columns of a row.
[[nodiscard]] constexpr std::uint8_t glyph_coverage(std::int32_t x, std::int32_t y) {
    return static_cast<std::uint8_t>((static_cast<std::uint32_t>(x) * 167u + static_cast<std::uint32_t>(y) * 73u + 255u) & 0xFFu);
}

}  // namespace ondrivel::sim
