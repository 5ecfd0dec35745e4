// GDI text and the strip's screen: deterministic metrics, box glyphs, layered updates.
#include <gtest/gtest.h>

#include "support/sim_fixture.hpp"

namespace ondrivel::sim {
namespace {

std::intptr_t quiet_proc(void*, WindowHandle, std::uint32_t, std::uintptr_t, std::intptr_t) { return 0; }

class GdiTest : public SimTest {
protected:
    GdiTest() {
        dc = sim.create_compatible_dc();
        dib = sim.create_dib_section(dc, 20, 12);
        font = sim.create_font(-10, FW_SEMIBOLD_WEIGHT, u"Segoe UI");
        old_bitmap = sim.select_object(dc, gdi_object(dib.bitmap));
        old_font = sim.select_object(dc, gdi_object(font));
    }
    ~GdiTest() override {
        (void)sim.select_object(dc, old_bitmap);
        (void)sim.select_object(dc, old_font);
        (void)sim.delete_object(gdi_object(dib.bitmap));
        (void)sim.delete_object(gdi_object(font));
        (void)sim.delete_dc(dc);
    }
    // One row of the DIB as '#' (green byte 255) and '.' (0).
    std::string row(std::int32_t y) const {
        std::string out;
        for (std::int32_t x = 0; x < 20; ++x) out += dib.pixels[(y * 20 + x) * 4 + 1] == 255 ? '#' : '.';
        return out;
    }

    DcHandle dc;
    DibSection dib;
    FontHandle font;
    GdiObjectHandle old_bitmap, old_font;
};

TEST_F(GdiTest, MetricsFollowTheFont) {
    // |height| 10, semibold: advance 5 + 1, ascent 8.
    EXPECT_EQ(glyph_advance(-10, FW_SEMIBOLD_WEIGHT), 6);
    EXPECT_EQ(glyph_advance(-10, FW_NORMAL_WEIGHT), 5);
    EXPECT_EQ(sim.text_extent(dc, u"12%"), (Size{18, 10}));
    EXPECT_EQ(sim.text_ascent(dc), 8);
    EXPECT_EQ(sim.text_extent(dc, u""), (Size{0, 10}));
}

TEST_F(GdiTest, GlyphsAreClippedBoxesInTheTextColour) {
    ASSERT_TRUE(sim.set_background_transparent(dc));
    ASSERT_TRUE(sim.set_text_color(dc, 0x00FFFFFF));
    // "a b" from x 2: boxes at 2..6 and 14..18, rows 1..8, clipped at x 16 and y 5.
    ASSERT_TRUE(sim.ext_text_out_clipped(dc, 2, 1, Rect{0, 0, 16, 5}, u"a b"));
    EXPECT_EQ(row(0), "....................");
    EXPECT_EQ(row(1), "..#####.......##....");
    EXPECT_EQ(row(4), "..#####.......##....");
    EXPECT_EQ(row(5), "....................");
    const std::uint8_t* pixel = dib.pixels + (1 * 20 + 2) * 4;
    EXPECT_EQ((std::vector<int>{pixel[0], pixel[1], pixel[2], pixel[3]}), (std::vector<int>{255, 255, 255, 255}));

    ASSERT_TRUE(sim.set_text_color(dc, 0x00336699));  // colorref: red 0x99, green 0x66, blue 0x33
    ASSERT_TRUE(sim.ext_text_out_clipped(dc, 0, 6, Rect{0, 0, 20, 12}, u"x"));
    pixel = dib.pixels + (6 * 20) * 4;
    EXPECT_EQ((std::vector<int>{pixel[0], pixel[1], pixel[2], pixel[3]}), (std::vector<int>{0x33, 0x66, 0x99, 255}));
    ASSERT_EQ(sim.gdi.text_outs.size(), 2u);
    EXPECT_EQ(sim.gdi.text_outs[0].text, "a b");
}

TEST_F(GdiTest, LayeredUpdateShowsTheBitmapAndHonoursTheDirtyRectangle) {
    ASSERT_TRUE(sim.register_class(u"Test.Overlay", &quiet_proc, nullptr));
    const auto strip = sim.create_window(OVERLAY_EX_STYLE, u"Test.Overlay", u"s", WS_POPUP_STYLE);
    (void)sim.set_background_transparent(dc);
    (void)sim.set_text_color(dc, 0x00FFFFFF);
    (void)sim.ext_text_out_clipped(dc, 0, 0, Rect{0, 0, 20, 12}, u"a");
    ASSERT_TRUE(sim.update_layered_window(strip, Point{1000, 700}, Size{20, 12}, dc, std::nullopt));
    const SimWindow& shown = *sim.window(strip);
    EXPECT_EQ(shown.position, (Point{1000, 700}));
    EXPECT_EQ(shown.screen[1], 255);

    // Drawn outside the dirty rectangle: the screen keeps what it had there.
    (void)sim.ext_text_out_clipped(dc, 12, 0, Rect{0, 0, 20, 12}, u"b");
    ASSERT_TRUE(sim.update_layered_window(strip, Point{1000, 700}, Size{20, 12}, dc, Rect{0, 0, 10, 12}));
    EXPECT_EQ(shown.screen[12 * 4 + 1], 0);
    ASSERT_TRUE(sim.update_layered_window(strip, Point{1000, 700}, Size{20, 12}, dc, Rect{10, 0, 20, 12}));
    EXPECT_EQ(shown.screen[12 * 4 + 1], 255);

    EXPECT_FALSE(sim.update_layered_window(strip, Point{}, Size{21, 12}, dc, std::nullopt));  // larger than the bitmap
    EXPECT_EQ(sim.user.layered_updates.size(), 4u);
    (void)sim.destroy_window(strip);
}

}  // namespace
}  // namespace ondrivel::sim
