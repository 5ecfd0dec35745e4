// GDI text and the strip's screen: deterministic metrics, antialiased box glyphs, batching, layered updates.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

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

// The green byte of every pixel of the fixture's DIB.
std::vector<int> greens(const DibSection& dib) {
    std::vector<int> out;
    for (std::size_t i = 0; i < 20 * 12; ++i) out.push_back(dib.pixels[i * 4 + 1]);
    return out;
}

TEST_F(GdiTest, GlyphsAreAntialiasedClippedBoxes) {
    ASSERT_TRUE(sim.set_background_transparent(dc));
    ASSERT_TRUE(sim.set_text_color(dc, 0x00FFFFFF));
    // "a b" from x 2, advance 6: boxes at columns 2..6 and 14..18, rows 1..8, clipped at x 16 and y 5.
    ASSERT_TRUE(sim.ext_text_out_clipped(dc, 2, 1, Rect{0, 0, 16, 5}, u"a b"));
    ASSERT_TRUE(sim.flush());
    std::vector<int> expected(20 * 12, 0);
    for (int y = 1; y < 5; ++y) {
        for (int x : {2, 3, 4, 5, 6, 14, 15}) expected[static_cast<std::size_t>(y * 20 + x)] = (x * 167 + y * 73 + 255) % 256;
    }
    EXPECT_EQ(greens(dib), expected);
    const std::uint8_t* first = dib.pixels + (1 * 20 + 2) * 4;
    const int a = (2 * 167 + 73 + 255) % 256;
    EXPECT_EQ((std::vector<int>{first[0], first[1], first[2], first[3]}), (std::vector<int>{a, a, a, 0}))
        << "white ink over black by coverage; alpha is left alone";

    // Coloured ink blends over what is there: (ink * a + old * (255 - a) + 127) / 255 per channel.
    ASSERT_TRUE(sim.set_text_color(dc, 0x00336699));  // colorref: red 0x99, green 0x66, blue 0x33
    ASSERT_TRUE(sim.ext_text_out_clipped(dc, 1, 1, Rect{0, 0, 20, 12}, u"x"));
    ASSERT_TRUE(sim.flush());
    const std::uint8_t* over = dib.pixels + (1 * 20 + 2) * 4;  // the pixel drawn white before
    const auto blend = [a](int ink) { return (ink * a + a * (255 - a) + 127) / 255; };
    EXPECT_EQ((std::vector<int>{over[0], over[1], over[2], over[3]}),
              (std::vector<int>{blend(0x33), blend(0x66), blend(0x99), 0}));
    ASSERT_EQ(sim.gdi.text_outs.size(), 2u);
    EXPECT_EQ(sim.gdi.text_outs[0].text, "a b");
}

// Solid glyphs cover their boxes fully, in the ink itself, batched or not; alpha is left alone.
TEST_F(GdiTest, SolidGlyphsAreTheInkItself) {
    sim.gdi.glyphs = GlyphCoverage::Solid;
    ASSERT_TRUE(sim.set_background_transparent(dc));
    ASSERT_TRUE(sim.set_text_color(dc, 0x00336699));
    for (const GdiBatching batching : {GdiBatching::Batched, GdiBatching::Immediate}) {
        sim.gdi.batching = batching;
        std::fill(dib.pixels, dib.pixels + 20 * 12 * 4, std::uint8_t{7});
        ASSERT_TRUE(sim.ext_text_out_clipped(dc, 2, 1, Rect{0, 0, 16, 5}, u"a b"));
        ASSERT_TRUE(sim.flush());
        for (int y = 0; y < 12; ++y) {
            for (int x = 0; x < 20; ++x) {
                const bool inked = y >= 1 && y < 5 && ((x >= 2 && x <= 6) || x == 14 || x == 15);
                const std::uint8_t* p = dib.pixels + (y * 20 + x) * 4;
                const std::vector<int> expected = inked ? std::vector<int>{0x33, 0x66, 0x99, 7} : std::vector<int>{7, 7, 7, 7};
                ASSERT_EQ((std::vector<int>{p[0], p[1], p[2], p[3]}), expected) << x << "," << y;
            }
        }
    }
}

TEST_F(GdiTest, EveryCoverageValueOccursAlongAText) {
    const DibSection wide = sim.create_dib_section(dc, 400, 20);
    const GdiObjectHandle fixture_dib = sim.select_object(dc, gdi_object(wide.bitmap));
    (void)sim.set_background_transparent(dc);
    (void)sim.set_text_color(dc, 0x00FFFFFF);
    // 13-pixel regular text as on the strip: advance 7, boxes 6 wide and 10 tall.
    const FontHandle regular = sim.create_font(-13, FW_NORMAL_WEIGHT, u"Segoe UI");
    (void)sim.select_object(dc, gdi_object(regular));
    ASSERT_TRUE(sim.ext_text_out_clipped(dc, 3, 5, Rect{0, 0, 400, 20}, u"10.5/8.0 GB 12.0/16.0 GB 100%"));
    ASSERT_TRUE(sim.flush());
    std::set<int> seen;
    for (std::size_t i = 0; i < 400 * 20; ++i) seen.insert(wide.pixels[i * 4 + 1]);
    EXPECT_EQ(seen.size(), 256u);
    (void)sim.select_object(dc, gdi_object(font));
    (void)sim.select_object(dc, fixture_dib);
    (void)sim.delete_object(gdi_object(regular));
    (void)sim.delete_object(gdi_object(wide.bitmap));
}

TEST_F(GdiTest, TextReachesTheMemoryOnlyWhenTheBatchRuns) {
    (void)sim.set_background_transparent(dc);
    (void)sim.set_text_color(dc, 0x00FFFFFF);
    const std::vector<int> blank(20 * 12, 0);

    // GdiFlush runs the batch.
    ASSERT_TRUE(sim.ext_text_out_clipped(dc, 0, 0, Rect{0, 0, 20, 12}, u"ab"));
    ASSERT_TRUE(sim.text_extent(dc, u"ab").has_value());  // Boolean calls are batched alongside
    EXPECT_EQ(greens(dib), blank) << "drawn before GdiFlush";
    EXPECT_EQ(sim.gdi.batch.size(), 1u);
    ASSERT_TRUE(sim.flush());
    EXPECT_EQ(dib.pixels[1], 255);
    EXPECT_TRUE(sim.gdi.batch.empty());

    // So does any GDI call that returns something other than a Boolean.
    std::fill_n(dib.pixels, 20 * 12 * 4, 0);
    ASSERT_TRUE(sim.ext_text_out_clipped(dc, 0, 0, Rect{0, 0, 20, 12}, u"ab"));
    EXPECT_EQ(greens(dib), blank);
    (void)sim.select_object(dc, gdi_object(font));
    EXPECT_EQ(dib.pixels[1], 255);

    // A failed GdiFlush says a batched call failed; the batch has still run.
    std::fill_n(dib.pixels, 20 * 12 * 4, 0);
    ASSERT_TRUE(sim.ext_text_out_clipped(dc, 0, 0, Rect{0, 0, 20, 12}, u"ab"));
    sim.fail("Gdi.flush");
    EXPECT_FALSE(sim.flush());
    EXPECT_EQ(dib.pixels[1], 255);

    // With batching off every call draws at once.
    std::fill_n(dib.pixels, 20 * 12 * 4, 0);
    sim.gdi.batching = GdiBatching::Immediate;
    ASSERT_TRUE(sim.ext_text_out_clipped(dc, 0, 0, Rect{0, 0, 20, 12}, u"ab"));
    EXPECT_EQ(dib.pixels[1], 255);
    EXPECT_TRUE(sim.errors.empty()) << sim.handle_report();
}

TEST_F(GdiTest, UsingTheMemoryUnderBatchedTextIsReported) {
    (void)sim.set_background_transparent(dc);
    (void)sim.set_text_color(dc, 0x00FFFFFF);
    ASSERT_TRUE(sim.ext_text_out_clipped(dc, 0, 0, Rect{0, 0, 10, 12}, u"ab"));
    dib.pixels[(3 * 20 + 15) * 4] = 7;  // outside the call's clip rectangle: no conflict
    ASSERT_TRUE(sim.flush());
    EXPECT_TRUE(sim.errors.empty()) << sim.handle_report();

    // Composing the pixels before GdiFlush: the program's bytes are there, the text lands on them later.
    ASSERT_TRUE(sim.ext_text_out_clipped(dc, 0, 0, Rect{0, 0, 10, 12}, u"ab"));
    dib.pixels[(11 * 20 + 9) * 4 + 3] = 236;
    ASSERT_TRUE(sim.flush());
    ASSERT_EQ(sim.errors.size(), 1u);
    EXPECT_NE(sim.errors[0].find("before GdiFlush"), std::string::npos) << sim.errors[0];
    sim.errors.clear();
}

TEST_F(GdiTest, LayeredUpdateShowsTheBitmapAndHonoursTheDirtyRectangle) {
    ASSERT_TRUE(sim.register_class(u"Test.Overlay", &quiet_proc, nullptr));
    const auto strip = sim.create_window(STRIP_EX_STYLE, u"Test.Overlay", u"s", WS_POPUP_STYLE);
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
    EXPECT_EQ(shown.screen[12 * 4 + 1], glyph_coverage(12, 0));

    EXPECT_FALSE(sim.update_layered_window(strip, Point{}, Size{21, 12}, dc, std::nullopt));  // larger than the bitmap
    EXPECT_EQ(sim.user.layered_updates.size(), 4u);
    (void)sim.destroy_window(strip);
}

}  // namespace
}  // namespace ondrivel::sim
