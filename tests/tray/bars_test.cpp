#include <gtest/gtest.h>

#include <vector>

#include "tray/bars.hpp"

namespace ondrivel {
namespace {

TEST(Bars, GeometryBySize) {
    struct Case {
        std::uint32_t size, bar_width, gap, x1, x2, x3, base, usable, h1, h2, h3;
    };
    const Case cases[] = {
        {16, 3, 2, 1, 6, 11, 15, 14, 7, 12, 9},     {20, 4, 2, 2, 8, 14, 18, 17, 9, 14, 11},
        {24, 5, 3, 1, 9, 17, 22, 21, 11, 18, 14},   {32, 6, 4, 3, 13, 23, 29, 27, 14, 23, 18},
        {48, 10, 6, 3, 19, 35, 44, 41, 21, 35, 27},
    };
    for (const Case& c : cases) {
        const BarGeometry g = bar_geometry(c.size);
        EXPECT_EQ(g.bar_width, c.bar_width) << c.size;
        EXPECT_EQ(g.gap, c.gap) << c.size;
        EXPECT_EQ(g.x, (std::array<std::uint32_t, 3>{c.x1, c.x2, c.x3})) << c.size;
        EXPECT_EQ(g.base, c.base) << c.size;
        EXPECT_EQ(g.usable_height, c.usable) << c.size;
        EXPECT_EQ(g.heights, (std::array<std::uint32_t, 3>{c.h1, c.h2, c.h3})) << c.size;
    }
}

std::array<std::uint8_t, 4> pixel_at(const std::vector<std::uint8_t>& image, std::uint32_t size, std::uint32_t col,
                                     std::uint32_t row) {
    const std::size_t i = (static_cast<std::size_t>(row) * size + col) * 4;
    return {image[i], image[i + 1], image[i + 2], image[i + 3]};
}

TEST(Bars, SixteenPixelImageRows) {
    std::vector<std::uint8_t> image(16 * 16 * 4, 0);
    paint_bars(16, image);
    const std::array<std::uint8_t, 4> none{0, 0, 0, 0};
    const std::array<std::uint8_t, 4> blue{0xF7, 0xC3, 0x4F, 0xFF}, green{0x84, 0xC7, 0x81, 0xFF}, orange{0x4D, 0xB7, 0xFF, 0xFF};
    // Bar 1 fills rows 8..14, bar 2 rows 3..14, bar 3 rows 6..14.
    EXPECT_EQ(pixel_at(image, 16, 1, 7), none);
    EXPECT_EQ(pixel_at(image, 16, 1, 8), blue);
    EXPECT_EQ(pixel_at(image, 16, 3, 14), blue);
    EXPECT_EQ(pixel_at(image, 16, 4, 14), none);
    EXPECT_EQ(pixel_at(image, 16, 6, 2), none);
    EXPECT_EQ(pixel_at(image, 16, 6, 3), green);
    EXPECT_EQ(pixel_at(image, 16, 8, 14), green);
    EXPECT_EQ(pixel_at(image, 16, 11, 5), none);
    EXPECT_EQ(pixel_at(image, 16, 11, 6), orange);
    EXPECT_EQ(pixel_at(image, 16, 13, 14), orange);
    EXPECT_EQ(pixel_at(image, 16, 14, 14), none);
}

// The sizes of the executable's icon group and the small-icon sizes of common DPIs.
TEST(Bars, EveryPixelTransparentOrABarColourAtEverySize) {
    for (const std::uint32_t size : {16u, 20u, 24u, 32u, 40u, 48u, 64u, 128u, 256u}) {
        const BarGeometry g = bar_geometry(size);
        ASSERT_LE(3 * g.bar_width + 2 * g.gap, size) << size;
        for (std::size_t bar = 0; bar < 3; ++bar) {
            EXPECT_GE(g.base - g.heights[bar], 1u) << size;  // below row 0
            EXPECT_LE(g.base, size - 1) << size;             // above the bottom row
            EXPECT_GT(g.heights[bar], 0u) << size;
        }
        std::vector<std::uint8_t> image(static_cast<std::size_t>(size) * size * 4, 0);
        paint_bars(size, image);
        std::size_t opaque = 0;
        for (std::uint32_t row = 0; row < size; ++row) {
            for (std::uint32_t col = 0; col < size; ++col) {
                const auto p = pixel_at(image, size, col, row);
                if (p[3] == 0) {
                    ASSERT_EQ(p, (std::array<std::uint8_t, 4>{0, 0, 0, 0})) << size;
                    continue;
                }
                ++opaque;
                const std::uint32_t rgb = (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[1]} << 8) | p[0];
                ASSERT_EQ(p[3], 0xFF);
                std::size_t bar = 0;
                while (bar < 3 && !(col >= g.x[bar] && col < g.x[bar] + g.bar_width)) ++bar;
                ASSERT_LT(bar, 3u) << size << " col " << col;
                ASSERT_EQ(rgb, BAR_COLORS[bar]) << size;
                ASSERT_GE(row, g.base - g.heights[bar]);
                ASSERT_LT(row, g.base);
            }
        }
        EXPECT_EQ(opaque, static_cast<std::size_t>(g.bar_width) * (g.heights[0] + g.heights[1] + g.heights[2])) << size;
        EXPECT_EQ(pixel_at(image, size, 0, 0)[3], 0) << size;
        for (std::uint32_t col = 0; col < size; ++col) ASSERT_EQ(pixel_at(image, size, col, size - 1)[3], 0) << size;
    }
}

TEST(Bars, ShortBufferIsLeftAlone) {
    std::vector<std::uint8_t> image(16 * 16 * 4 - 1, 0);
    paint_bars(16, image);
    for (const std::uint8_t b : image) ASSERT_EQ(b, 0);
}

}  // namespace
}  // namespace ondrivel
