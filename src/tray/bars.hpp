#pragma once
// The three-bar glyph of the notification icon and of the executable's icon group.
#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace ondrivel {

struct BarGeometry {
    std::uint32_t bar_width = 0;
    std::uint32_t gap = 0;
    std::array<std::uint32_t, 3> x{};  // left edge of each bar
    std::uint32_t base = 0;            // the bars' lowest row is base - 1
    std::uint32_t usable_height = 0;
    std::array<std::uint32_t, 3> heights{};
};

// Bar colours, left to right, 0x00RRGGBB.
inline constexpr std::array<std::uint32_t, 3> BAR_COLORS{0x4FC3F7, 0x81C784, 0xFFB74D};
inline constexpr std::array<float, 3> BAR_HEIGHT_FACTORS{0.5f, 0.85f, 0.66f};

// Geometry for an s x s image; s must be at least 16 for the bars to fit.
[[nodiscard]] BarGeometry bar_geometry(std::uint32_t size);
// Fills a zeroed s x s x 4 buffer (blue, green, red, alpha; rows top to bottom) with the bars.
void paint_bars(std::uint32_t size, std::span<std::uint8_t> bgra);
// The AND mask of an icon made from an s x s BGRA image: one bit a pixel, the leftmost the
// most significant, rows top to bottom padded to 16-bit words as CreateBitmap takes them. A
// bit is set (the screen shows through) where the pixel's alpha is 0, so a drawing path that
// ignores alpha shows the background there instead of the colour bitmap's black. Empty when
// `bgra` holds fewer than s x s pixels.
[[nodiscard]] std::vector<std::uint8_t> and_mask_from_alpha(std::uint32_t size, std::span<const std::uint8_t> bgra);

}  // namespace ondrivel
