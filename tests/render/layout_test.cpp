#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "render/draw.hpp"
#include "render/layout.hpp"

namespace ondrivel {
namespace {

TEST(Layout, DerivedSizesByDpi) {
    struct Case {
        std::uint32_t dpi;
        float font;
        std::int32_t inset, height, radius, label, value, detail, margin;
    };
    const Case cases[] = {
        {96, 13, 9, 23, 5, 14, 5, 6, 8},
        {120, 16, 11, 28, 6, 18, 6, 7, 10},
        {144, 20, 14, 35, 8, 22, 7, 9, 12},
        {168, 23, 16, 40, 9, 25, 8, 10, 14},
        {192, 26, 18, 46, 10, 29, 9, 12, 16},
        // DPIs between the usual steps; the margin truncates (dpi * 8) / 96: 6.25, 10.9, 12.5, 16.7.
        {75, 10, 7, 18, 4, 11, 4, 5, 6},
        {131, 18, 13, 32, 7, 20, 6, 8, 10},
        {150, 20, 14, 35, 8, 22, 7, 9, 12},
        {200, 27, 19, 47, 11, 30, 9, 12, 16},
        {110, 15, 11, 26, 6, 17, 5, 7, 9},
        // The font never goes below 8 pixels.
        {0, 8, 6, 14, 3, 9, 3, 4, 0},
        {48, 8, 6, 14, 3, 9, 3, 4, 4},
    };
    for (const Case& c : cases) {
        const DerivedSizes s = derive_sizes(c.dpi);
        EXPECT_EQ(s.font_size, c.font) << c.dpi;
        EXPECT_EQ(s.side_inset, c.inset) << c.dpi;
        EXPECT_EQ(s.height, c.height) << c.dpi;
        EXPECT_EQ(s.corner_radius, c.radius) << c.dpi;
        EXPECT_EQ(s.label_gap, c.label) << c.dpi;
        EXPECT_EQ(s.value_gap, c.value) << c.dpi;
        EXPECT_EQ(s.detail_gap, c.detail) << c.dpi;
        EXPECT_EQ(s.margin, c.margin) << c.dpi;
    }
    // The margin of an absurd DPI is computed without wrapping.
    EXPECT_EQ(derive_sizes(0xFFFFFFFFu).margin, 357913941);
}

TEST(Layout, CornerPositions) {
    const Rect work{0, 0, 1920, 1040};
    EXPECT_EQ(corner_position(Corner::BottomRight, work, 300, 23, 96), (Point{1612, 1009}));
    EXPECT_EQ(corner_position(Corner::BottomLeft, work, 300, 23, 96), (Point{8, 1009}));
    EXPECT_EQ(corner_position(Corner::TopRight, work, 300, 23, 96), (Point{1612, 8}));
    EXPECT_EQ(corner_position(Corner::TopLeft, work, 300, 23, 96), (Point{8, 8}));
    // A work area away from the origin (taskbar on the left and top) and a margin of 16.
    const Rect shifted{100, 50, 2660, 1440};
    EXPECT_EQ(corner_position(Corner::TopLeft, shifted, 600, 46, 192), (Point{116, 66}));
    EXPECT_EQ(corner_position(Corner::BottomRight, shifted, 600, 46, 192), (Point{2044, 1378}));
    // A failed work-area query leaves zeros: placed against the origin.
    EXPECT_EQ(corner_position(Corner::BottomRight, Rect{}, 0, 0, 96), (Point{-8, -8}));
    // Extreme edges saturate.
    EXPECT_EQ(corner_position(Corner::BottomRight, Rect{0, 0, INT32_MIN, INT32_MIN}, 10, 10, 96), (Point{INT32_MIN, INT32_MIN}));
}

TEST(Layout, SlotsMeetInTheMiddleOfEachGap) {
    std::vector<CellLayout> layouts{
        {9, 30, 0, 0, CellKind::Label}, {44, 28, 0, 0, CellKind::Value}, {78, 25, 0, 0, CellKind::Detail}};
    assign_slots(layouts, 112);
    EXPECT_EQ(layouts[0].slot_left, 0);
    EXPECT_EQ(layouts[0].slot_right, 41);
    EXPECT_EQ(layouts[1].slot_left, 41);
    EXPECT_EQ(layouts[1].slot_right, 75);
    EXPECT_EQ(layouts[2].slot_left, 75);
    EXPECT_EQ(layouts[2].slot_right, 112);
    for (const CellLayout& l : layouts) {
        EXPECT_LE(l.slot_left, l.x);
        EXPECT_LE(l.x + l.width, l.slot_right);
    }

    std::vector<CellLayout> single{{9, 30, 5, 5, CellKind::Label}};
    assign_slots(single, 48);
    EXPECT_EQ(single[0].slot_left, 0);
    EXPECT_EQ(single[0].slot_right, 48);
}

TEST(Layout, BackgroundMaskOfA112By23Strip) {
    const std::int32_t w = 112, h = 23;
    const std::vector<std::uint8_t> mask = background_mask(w, h, 5);
    ASSERT_EQ(mask.size(), static_cast<std::size_t>(w * h));
    auto at = [&](std::int32_t col, std::int32_t row) { return static_cast<int>(mask[static_cast<std::size_t>(row * w + col)]); };
    // Top-left corner, as (column, row).
    EXPECT_EQ(at(0, 0), 0);
    EXPECT_EQ(at(1, 0), 0);
    EXPECT_EQ(at(2, 0), 83);
    EXPECT_EQ(at(3, 0), 179);
    EXPECT_EQ(at(4, 0), 229);
    EXPECT_EQ(at(1, 1), 130);
    EXPECT_EQ(at(0, 2), 83);
    EXPECT_EQ(at(0, 3), 179);
    EXPECT_EQ(at(0, 4), 229);
    EXPECT_EQ(at(w / 2, h / 2), 236);
    for (std::int32_t col = 5; col < w - 5; ++col) {
        EXPECT_EQ(at(col, 0), 236) << col;
        EXPECT_EQ(at(col, h - 1), 236) << col;
    }
    for (std::int32_t row = 5; row < h - 5; ++row) {
        EXPECT_EQ(at(0, row), 236) << row;
        EXPECT_EQ(at(w - 1, row), 236) << row;
    }
    // The other three corners mirror the first.
    for (std::int32_t row = 0; row < h; ++row) {
        for (std::int32_t col = 0; col < w; ++col) {
            ASSERT_EQ(at(col, row), at(w - 1 - col, row)) << col << "," << row;
            ASSERT_EQ(at(col, row), at(col, h - 1 - row)) << col << "," << row;
            ASSERT_LE(at(col, row), 236);
        }
    }
    EXPECT_TRUE(background_mask(0, 23, 5).empty());
    EXPECT_TRUE(background_mask(112, 0, 0).empty());
    EXPECT_TRUE(background_mask(-3, 23, 5).empty());
    EXPECT_TRUE(background_mask(112, -1, 5).empty());
}

// The mask skips pixels whose value it already knows; every pixel must still be what the
// per-pixel rule gives.
TEST(Layout, BackgroundMaskEqualsThePerPixelRule) {
    auto rule = [](std::int32_t w, std::int32_t h, std::int32_t radius, std::int32_t i, std::int32_t j) {
        const float hw = static_cast<float>(w) * 0.5f, hh = static_cast<float>(h) * 0.5f, r = static_cast<float>(radius);
        const float qx = std::fabs(static_cast<float>(i) + 0.5f - hw) + (r - hw);
        const float qy = std::fabs(static_cast<float>(j) + 0.5f - hh) + (r - hh);
        const float ox = std::max(qx, 0.0f), oy = std::max(qy, 0.0f);
        const float d = std::min(std::max(qx, qy), 0.0f) + std::sqrt(ox * ox + oy * oy);
        const float a = std::clamp(r - d + 0.5f, 0.0f, 1.0f);
        return static_cast<int>(std::round(a * 236.0f));
    };
    struct Case {
        std::int32_t w, h, r;
    };
    const Case cases[] = {{112, 23, 5}, {238, 23, 5}, {900, 46, 10}, {1, 1, 0},  {2, 3, 1},  {3, 2, 1},
                          {10, 10, 5},  {11, 7, 3},   {40, 14, 0},   {5, 40, 2}, {64, 35, 8}};
    for (const Case& c : cases) {
        const std::vector<std::uint8_t> mask = background_mask(c.w, c.h, c.r);
        ASSERT_EQ(mask.size(), static_cast<std::size_t>(c.w * c.h));
        for (std::int32_t j = 0; j < c.h; ++j) {
            for (std::int32_t i = 0; i < c.w; ++i) {
                const int got = mask[static_cast<std::size_t>(j * c.w + i)];
                const int want = rule(c.w, c.h, c.r, i, j);
                ASSERT_EQ(got, want) << c.w << "x" << c.h << " r" << c.r << " at " << i << "," << j;
            }
        }
    }
}

TEST(Compose, PremultipliedTextOverTheRoundedBackground) {
    struct Case {
        std::uint8_t t, m;
        std::uint32_t color;
        Bgra out;
    };
    const Case cases[] = {
        {0, 236, 0xF5F7FAu, {22, 17, 14, 236}},       // bare background
        {255, 236, 0x9AA4AEu, {174, 164, 154, 255}},  // full glyph, any mask
        {255, 0, 0x9AA4AEu, {174, 164, 154, 255}},
        {128, 236, 0xF5F7FAu, {136, 132, 130, 245}},  // half coverage: g = 117
        {0, 0, 0xFF7A70u, {0, 0, 0, 0}},              // outside the corners
        {0, 130, 0xF5F7FAu, {12, 9, 8, 130}},
        {255, 255, 0xFFFFFF, {255, 255, 255, 255}},  // the largest possible values
    };
    for (const Case& c : cases) {
        EXPECT_EQ(compose_pixel(c.t, c.m, c.color), c.out) << int(c.t) << " " << int(c.m);
    }
    // Premultiplied everywhere: no colour byte above alpha.
    for (int t = 0; t < 256; t += 5) {
        for (int m = 0; m <= 236; m += 4) {
            const Bgra p = compose_pixel(static_cast<std::uint8_t>(t), static_cast<std::uint8_t>(m), 0xFFFFFF);
            ASSERT_LE(p.blue, p.alpha);
            ASSERT_LE(p.green, p.alpha);
            ASSERT_LE(p.red, p.alpha);
        }
    }
}

}  // namespace
}  // namespace ondrivel
