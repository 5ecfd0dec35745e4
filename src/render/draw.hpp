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
[[nodiscard]] Bgra compose_pixel(std::uint8_t text_coverage, std::uint8_t mask, std::uint32_t color);

void draw_overlay(const Platform& platform, OverlaySurface& strip, const StripInputs& inputs);

}  // namespace ondrivel
