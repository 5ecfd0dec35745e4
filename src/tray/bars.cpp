#include "tray/bars.hpp"

#include <algorithm>

#include "common/numeric.hpp"

namespace ondrivel {

BarGeometry bar_geometry(std::uint32_t size) {
    const float s = static_cast<float>(size);
    BarGeometry g;
    g.bar_width = std::max(round_to_u32(0.2f * s), 2u);
    g.gap = std::max(round_to_u32(0.12f * s), 1u);
    const std::uint32_t span = 3 * g.bar_width + 2 * g.gap;
    const std::uint32_t x1 = span > size ? 0 : (size - span) / 2;
    g.x = {x1, x1 + g.bar_width + g.gap, x1 + 2 * (g.bar_width + g.gap)};
    const std::uint32_t bottom_margin = round_to_u32(0.08f * s);
    g.base = size > bottom_margin ? size - bottom_margin : 0;
    const std::uint32_t top_margin = round_to_u32(0.06f * s);
    g.usable_height = g.base > top_margin ? g.base - top_margin : 0;
    for (std::size_t i = 0; i < 3; ++i) {
        g.heights[i] = round_to_u32(BAR_HEIGHT_FACTORS[i] * static_cast<float>(g.usable_height));
    }
    return g;
}

void paint_bars(std::uint32_t size, std::span<std::uint8_t> bgra) {
    if (bgra.size() < static_cast<std::size_t>(size) * size * 4) return;
    const BarGeometry g = bar_geometry(size);
    for (std::size_t bar = 0; bar < 3; ++bar) {
        const std::uint32_t color = BAR_COLORS[bar];
        const std::uint32_t height = std::min(g.heights[bar], g.base);
        for (std::uint32_t row = g.base - height; row < g.base; ++row) {
            for (std::uint32_t col = g.x[bar]; col < g.x[bar] + g.bar_width && col < size; ++col) {
                std::uint8_t* pixel = &bgra[(static_cast<std::size_t>(row) * size + col) * 4];
                pixel[0] = static_cast<std::uint8_t>(color & 0xFF);
                pixel[1] = static_cast<std::uint8_t>((color >> 8) & 0xFF);
                pixel[2] = static_cast<std::uint8_t>((color >> 16) & 0xFF);
                pixel[3] = 0xFF;
            }
        }
    }
}

std::vector<std::uint8_t> and_mask_from_alpha(std::uint32_t size, std::span<const std::uint8_t> bgra) {
    const std::size_t side = size;
    if (bgra.size() < side * side * 4) return {};
    const std::size_t row_bytes = (side + 15) / 16 * 2;
    std::vector<std::uint8_t> mask(row_bytes * side, 0);
    for (std::size_t row = 0; row < side; ++row) {
        for (std::size_t col = 0; col < side; ++col) {
            if (bgra[(row * side + col) * 4 + 3] != 0) continue;
            mask[row * row_bytes + col / 8] |= static_cast<std::uint8_t>(0x80u >> (col % 8));
        }
    }
    return mask;
}

}  // namespace ondrivel
