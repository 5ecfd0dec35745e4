#pragma once
// Drawing the changed cells into the strip bitmap and handing it to the layered window.
#include <cstdint>

#include "render/layout.hpp"

namespace ondrivel {

inline constexpr std::uint8_t BACKGROUND_RED = 16;
inline constexpr std::uint8_t BACKGROUND_GREEN = 19;
inline constexpr std::uint8_t BACKGROUND_BLUE = 24;

struct Bgra {
    std::uint8_t blue, green, red, alpha;
    friend bool operator==(const Bgra&, const Bgra&) = default;
};
// One composed pixel: text coverage t in `color` over the background with coverage m, premultiplied.
[[nodiscard]] constexpr Bgra compose_pixel(std::uint8_t text_coverage, std::uint8_t mask, std::uint32_t color) {
    const std::uint32_t t = text_coverage;
    const std::uint32_t g = (255 - t) * mask / 255;  // the background's share
    const std::uint32_t cr = (color >> 16) & 0xFF;
    const std::uint32_t cg = (color >> 8) & 0xFF;
    const std::uint32_t cb = color & 0xFF;
    return Bgra{static_cast<std::uint8_t>((cb * t + BACKGROUND_BLUE * g) / 255),
                static_cast<std::uint8_t>((cg * t + BACKGROUND_GREEN * g) / 255),
                static_cast<std::uint8_t>((cr * t + BACKGROUND_RED * g) / 255), static_cast<std::uint8_t>(t + g)};
}

// Draws the cells that differ from the last draw and hands the bitmap to the strip window.
void draw_overlay(const Platform& platform, OverlaySurface& strip, StripInputs inputs);

}  // namespace ondrivel
