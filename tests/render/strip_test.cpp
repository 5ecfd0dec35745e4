// The strip against the simulated Windows: layout, the full draw, and redrawing only what changed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <vector>

#include "platform/constants.hpp"
#include "render/cells.hpp"
#include "render/draw.hpp"
#include "render/layout.hpp"
#include "support/sim_fixture.hpp"

namespace ondrivel {
namespace {

std::intptr_t quiet_proc(void*, WindowHandle, std::uint32_t, std::uintptr_t, std::intptr_t) { return 0; }

constexpr std::array<std::uint8_t, 4> BARE_BACKGROUND{22, 17, 14, 236};
constexpr std::array<std::uint8_t, 4> CLEAR{0, 0, 0, 0};

// Text of coverage t in `color` (0x00RRGGBB) over the background (red 16, green 19, blue 24)
// of coverage m, premultiplied, as blue, green, red, alpha.
std::array<std::uint8_t, 4> composed(std::uint32_t color, std::uint32_t t, std::uint32_t m) {
    const std::uint32_t g = (255 - t) * m / 255;
    const std::uint32_t r = color >> 16 & 0xFF, gr = color >> 8 & 0xFF, b = color & 0xFF;
    return {static_cast<std::uint8_t>((b * t + 24 * g) / 255), static_cast<std::uint8_t>((gr * t + 19 * g) / 255),
            static_cast<std::uint8_t>((r * t + 16 * g) / 255), static_cast<std::uint8_t>(t + g)};
}
// A glyph pixel inside the strip's straight part (mask 236), with the sim's coverage there.
std::array<std::uint8_t, 4> glyph(std::int32_t col, std::int32_t row, std::uint32_t color) {
    return composed(color, sim::glyph_coverage(col, row), 236);
}

// One row of the strip's cells: a caption, a value and an optional detail, made into cells as
// the strip makes its rows (push_row). Which rows the strip has, and their texts and colours
// for given readings, is the cells' own test; these tests draw whatever rows they are given.
struct Row {
    std::string caption;
    CellValue value;
    std::optional<CellDetail> detail;
};

CellDetail detail(std::string measure_text, std::string text, std::uint32_t color = DETAIL_COLOR) {
    return CellDetail{std::move(measure_text), std::move(text), color};
}

class StripTest : public sim::SimTest {
protected:
    StripTest() {
        (void)sim.register_class(u"KESTRO.Ondrivel.Overlay", &quiet_proc, nullptr);
        strip_window.reset(sim,
                           sim.create_window(STRIP_EX_STYLE, u"KESTRO.Ondrivel.Overlay", u"KESTRO Ondrivel", WS_POPUP_STYLE));
        strip.mem_dc.reset(sim, sim.create_compatible_dc());
    }
    ~StripTest() override { release_strip(platform(), strip); }

    [[nodiscard]] StripInputs inputs() const {
        std::vector<OverlayCell> cells;
        for (const Row& row : rows) push_row(cells, row.caption, row.value, row.detail);
        return StripInputs{std::move(cells), strip_window.get(), corner};
    }
    std::uint32_t relayout() { return relayout_strip(platform(), strip, inputs()); }
    void draw() { draw_overlay(platform(), strip, inputs()); }

    [[nodiscard]] std::array<std::uint8_t, 4> pixel(std::int32_t col, std::int32_t row) const {
        const std::uint8_t* p =
            strip.pixels +
            (static_cast<std::size_t>(row) * static_cast<std::size_t>(strip.width) + static_cast<std::size_t>(col)) * 4;
        return {p[0], p[1], p[2], p[3]};
    }
    [[nodiscard]] std::vector<std::uint8_t> snapshot() const {
        return {strip.pixels, strip.pixels + static_cast<std::size_t>(strip.width) * static_cast<std::size_t>(strip.height) * 4};
    }
    // Columns where two snapshots differ, as [first, last].
    [[nodiscard]] std::pair<std::int32_t, std::int32_t> changed_columns(const std::vector<std::uint8_t>& before) const {
        const std::vector<std::uint8_t> after = snapshot();
        std::int32_t first = strip.width, last = -1;
        for (std::size_t i = 0; i < after.size(); ++i) {
            if (after[i] == before[i]) continue;
            const auto col = static_cast<std::int32_t>(i / 4 % static_cast<std::size_t>(strip.width));
            first = std::min(first, col);
            last = std::max(last, col);
        }
        return {first, last};
    }
    // Every pixel of a full draw of CPU 96%, MEM 38%, 6.0/16.0 GB against the composition rule.
    void check_every_pixel() {
        ASSERT_EQ(sim.gdi.text_outs.size(), 5u);
        const std::uint32_t colors[] = {0x9AA4AE, 0xFF7A70, 0x9AA4AE, 0xF5F7FA, 0xC3C9CF};
        const std::int32_t w = strip.width, h = strip.height;
        std::vector<std::uint32_t> coverage(static_cast<std::size_t>(w * h), 0);
        std::vector<std::uint32_t> color_at(static_cast<std::size_t>(w * h), 0);
        std::set<std::uint32_t> partial;
        for (std::size_t k = 0; k < 5; ++k) {
            const sim::TextOutRecord& out = sim.gdi.text_outs[k];
            const std::int32_t advance = strip.layouts[k].kind == CellKind::Value ? 8 : 7;  // semibold is one wider
            for (std::int32_t c = out.clip.left; c < out.clip.right; ++c) {
                for (std::int32_t r = 0; r < h; ++r) color_at[static_cast<std::size_t>(r * w + c)] = colors[k];
            }
            for (std::size_t i = 0; i < out.text.size(); ++i) {
                if (out.text[i] == ' ') continue;
                const std::int32_t left = out.x + static_cast<std::int32_t>(i) * advance;
                for (std::int32_t c = std::max(left, out.clip.left); c < std::min(left + advance - 1, out.clip.right); ++c) {
                    for (std::int32_t r = out.y; r < out.y + 10; ++r) {
                        const std::uint32_t t = sim::glyph_coverage(c, r);
                        coverage[static_cast<std::size_t>(r * w + c)] = t;
                        if (t != 0 && t != 255) partial.insert(t);
                    }
                }
            }
        }
        EXPECT_EQ(partial.size(), 254u) << "every partial coverage is composed somewhere";
        for (std::int32_t r = 0; r < h; ++r) {
            for (std::int32_t c = 0; c < w; ++c) {
                const std::size_t i = static_cast<std::size_t>(r * w + c);
                ASSERT_EQ(pixel(c, r), composed(color_at[i], coverage[i], strip.background_mask[i])) << c << "," << r;
            }
        }
        ASSERT_EQ(sim.window(strip_window.get())->screen, snapshot()) << "the window shows the composed bitmap";
    }

    [[nodiscard]] std::size_t text_outs() const { return sim.count("Gdi.ext_text_out_clipped"); }
    [[nodiscard]] std::size_t updates() const { return sim.count("User.update_layered_window"); }

    UniqueWindow strip_window;
    OverlaySurface strip;
    // Five cells: "CPU" "12%", "MEM" "38%" "6.0/16.0 GB" (measured as "16.0/16.0 GB").
    std::vector<Row> rows{{"CPU", {"12%"}, std::nullopt}, {"MEM", {"38%"}, detail("16.0/16.0 GB", "6.0/16.0 GB")}};
    Corner corner = Corner::BottomRight;
};

// At 96 DPI the sim's 13-pixel fonts advance 7 (regular) and 8 (semibold) per unit, ascent 10.
TEST_F(StripTest, LayoutAndFullDrawAt96Dpi) {
    EXPECT_EQ(relayout(), 96u);

    struct Box {
        std::int32_t x, width, left, right;
        CellKind kind;
    };
    const Box boxes[] = {{9, 21, 0, 32, CellKind::Label},
                         {35, 32, 32, 74, CellKind::Value},
                         {81, 21, 74, 104, CellKind::Label},
                         {107, 32, 104, 142, CellKind::Value},
                         {145, 84, 142, 238, CellKind::Detail}};
    ASSERT_EQ(strip.layouts.size(), 5u);
    for (std::size_t k = 0; k < 5; ++k) {
        EXPECT_EQ(strip.layouts[k].x, boxes[k].x) << k;
        EXPECT_EQ(strip.layouts[k].width, boxes[k].width) << k;
        EXPECT_EQ(strip.layouts[k].slot_left, boxes[k].left) << k;
        EXPECT_EQ(strip.layouts[k].slot_right, boxes[k].right) << k;
        EXPECT_EQ(strip.layouts[k].kind, boxes[k].kind) << k;
    }
    EXPECT_EQ(strip.width, 238);
    EXPECT_EQ(strip.height, 23);
    EXPECT_EQ(strip.text_y, 6);  // round(11.5 - (10 - 4.55))
    EXPECT_EQ(strip.background_mask, background_mask(238, 23, 5));
    EXPECT_EQ(strip.screen_x, 1280 - 238 - 8);
    EXPECT_EQ(strip.screen_y, 760 - 23 - 8);

    // Both fonts at the asked height, weight and face.
    const sim::SimFont& regular = sim.gdi.fonts.at(strip.font_regular.get().value);
    const sim::SimFont& semibold = sim.gdi.fonts.at(strip.font_semibold.get().value);
    EXPECT_EQ(regular.height, -13);
    EXPECT_EQ(regular.weight, 400);
    EXPECT_EQ(regular.face, u"Segoe UI");
    EXPECT_EQ(semibold.height, -13);
    EXPECT_EQ(semibold.weight, 600);
    EXPECT_EQ(semibold.face, u"Segoe UI Semibold");

    // The first draw sends the whole bitmap to the new place and size.
    ASSERT_EQ(sim.user.layered_updates.size(), 1u);
    const sim::LayeredUpdate& update = sim.user.layered_updates[0];
    EXPECT_EQ(update.window, strip_window.get());
    EXPECT_EQ(update.position, (Point{1034, 729}));
    EXPECT_EQ(update.size, (Size{238, 23}));
    EXPECT_EQ(update.source, strip.mem_dc.get());
    EXPECT_FALSE(update.dirty.has_value());
    EXPECT_TRUE(strip.last_update_ok);
    EXPECT_EQ(text_outs(), 5u);

    // Composed pixels: "CPU" left-aligned at 9, "12%" right-aligned in its box (35 + 32 - 24).
    EXPECT_EQ(pixel(0, 0), CLEAR);
    EXPECT_EQ(pixel(2, 0), (std::array<std::uint8_t, 4>{7, 6, 5, 83}));  // on the corner's arc
    EXPECT_EQ(pixel(9, 6), glyph(9, 6, 0x9AA4AE));
    EXPECT_EQ(pixel(14, 15), glyph(14, 15, 0x9AA4AE));
    EXPECT_EQ(pixel(15, 6), BARE_BACKGROUND);  // between two glyph boxes
    EXPECT_EQ(pixel(9, 16), BARE_BACKGROUND);  // below the glyphs
    EXPECT_EQ(pixel(42, 6), BARE_BACKGROUND);
    EXPECT_EQ(pixel(43, 6), glyph(43, 6, 0xF5F7FA));
    EXPECT_EQ(pixel(145 + 84 - 11 * 7, 10), glyph(145 + 84 - 11 * 7, 10, 0xC3C9CF));  // "6.0/16.0 GB" is 11 units
    EXPECT_EQ(pixel(237, 22), CLEAR);
    ASSERT_TRUE(strip.last_cells.has_value());
    EXPECT_EQ((*strip.last_cells)[1], (DrawnCell{"12%", 0xF5F7FAu}));
}

// Every pixel of the first draw against the composition rule, with the partial coverage the
// system's antialiased text leaves in the flushed bitmap.
TEST_F(StripTest, EveryPixelIsTheTextCoverageComposedOverTheBackground) {
    rows[0].value = {"96%", HOT_COLOR};
    // Batched until GdiFlush, and drawn at once (a batch limit of 1, or a full batch buffer).
    for (const sim::GdiBatching batching : {sim::GdiBatching::Batched, sim::GdiBatching::Immediate}) {
        SCOPED_TRACE(batching == sim::GdiBatching::Batched ? "batched" : "immediate");
        sim.gdi.batching = batching;
        sim.gdi.text_outs.clear();
        (void)relayout();
        check_every_pixel();
    }
}

TEST_F(StripTest, SameReadingsDrawNothing) {
    (void)relayout();
    const auto before = snapshot();
    const std::size_t outs = text_outs(), sent = updates(), flushes = sim.count("Gdi.flush");
    const std::size_t measures = sim.count("Gdi.text_extent"), selects = sim.count("Gdi.select_object");
    draw();
    draw();
    EXPECT_EQ(text_outs(), outs);
    EXPECT_EQ(updates(), sent);
    EXPECT_EQ(sim.count("Gdi.flush"), flushes);
    EXPECT_EQ(sim.count("Gdi.text_extent"), measures);
    EXPECT_EQ(sim.count("Gdi.select_object"), selects);
    EXPECT_EQ(snapshot(), before);
}

TEST_F(StripTest, OneChangedValueRedrawsOnlyItsSlot) {
    (void)relayout();
    const auto before = snapshot();
    sim.gdi.text_outs.clear();
    rows[0].value.text = "13%";
    draw();
    ASSERT_EQ(sim.gdi.text_outs.size(), 1u);
    EXPECT_EQ(sim.gdi.text_outs[0].text, "13%");
    EXPECT_EQ(sim.gdi.text_outs[0].x, 43);
    EXPECT_EQ(sim.gdi.text_outs[0].y, 6);
    EXPECT_EQ(sim.gdi.text_outs[0].clip, (Rect{32, 0, 74, 23}));
    ASSERT_EQ(sim.user.layered_updates.size(), 2u);
    EXPECT_EQ(sim.user.layered_updates[1].dirty, (Rect{32, 0, 74, 23}));
    EXPECT_EQ(sim.user.layered_updates[1].position, (Point{1034, 729}));
    EXPECT_EQ(snapshot(), before) << "the sim's glyph boxes of 12% and 13% look alike";
    EXPECT_EQ((*strip.last_cells)[1].text, "13%");

    // A shorter text: only the columns of the vanished leading glyph box (7 wide) change.
    rows[0].value.text = "7%";
    draw();
    EXPECT_EQ(changed_columns(before), (std::pair<std::int32_t, std::int32_t>{43, 49}));
    EXPECT_EQ(pixel(50, 6), BARE_BACKGROUND);
    EXPECT_EQ(pixel(51, 6), glyph(51, 6, 0xF5F7FA));

    // Two separate cells: one span from the first one's left to the last one's right.
    rows[0].value.text = "14%";
    rows[1].value.text = "44%";
    rows[1].detail->text = "7.0/16.0 GB";
    draw();
    EXPECT_EQ(sim.user.layered_updates.back().dirty, (Rect{32, 0, 238, 23}));
    EXPECT_EQ(sim.gdi.text_outs.size(), 5u);  // then 14%, 44%, 7.0/16.0 GB
}

TEST_F(StripTest, ColourAloneMakesACellDirty) {
    rows[0].value = {"80%", VALUE_COLOR};
    (void)relayout();
    EXPECT_EQ(pixel(43, 6), glyph(43, 6, 0xF5F7FA));
    const std::size_t outs = text_outs();
    rows[0].value.color = WARN_COLOR;  // still "80%"
    draw();
    EXPECT_EQ(text_outs(), outs + 1);
    EXPECT_EQ(pixel(43, 6), glyph(43, 6, 0xFFC266));
    EXPECT_EQ(sim.user.layered_updates.back().dirty, (Rect{32, 0, 74, 23}));
}

TEST_F(StripTest, RelayoutForgetsTheLastDrawAndKeepsTheBitmap) {
    (void)relayout();
    const BitmapHandle dib = strip.dib.get();
    const auto mask = strip.background_mask;
    const auto layouts_before = strip.layouts.size();
    rows[0].value.text = "50%";
    draw();
    (void)relayout();
    EXPECT_EQ(strip.dib.get(), dib);
    EXPECT_EQ(sim.count("Gdi.create_dib_section"), 1u);
    EXPECT_EQ(sim.count("Gdi.create_font"), 4u) << "fonts are made anew each time";
    EXPECT_EQ(strip.background_mask, mask);
    EXPECT_EQ(strip.layouts.size(), layouts_before);
    EXPECT_EQ(strip.screen_x, 1034);
    EXPECT_EQ(text_outs(), 5u + 1u + 5u) << "every cell redrawn after a relayout";
    EXPECT_FALSE(sim.user.layered_updates.back().dirty.has_value());
}

TEST_F(StripTest, NewDpiMakesANewBitmapAndMovesTheWindow) {
    (void)relayout();
    sim.user.monitor.dpi = 192;
    sim.user.monitor.work_area = Rect{0, 0, 2560, 1400};
    corner = Corner::TopLeft;
    EXPECT_EQ(relayout(), 192u);
    EXPECT_EQ(sim.count("Gdi.create_dib_section"), 2u);
    EXPECT_EQ(strip.height, 46);
    EXPECT_EQ(sim.gdi.fonts.at(strip.font_regular.get().value).height, -26);
    EXPECT_EQ(strip.screen_x, 16);
    EXPECT_EQ(strip.screen_y, 16);
    const sim::LayeredUpdate& update = sim.user.layered_updates.back();
    EXPECT_EQ(update.position, (Point{16, 16}));
    EXPECT_EQ(update.size, (Size{strip.width, 46}));
    EXPECT_FALSE(update.dirty.has_value());
    const sim::SimBitmap* bitmap = sim.bitmap(strip.dib.get());
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(bitmap->width, strip.width);
    EXPECT_EQ(bitmap->height, 46);
}

// The text line is round(H * 0.5 - (ascent - 0.7 * font size * 0.5)) with the sim's ascent
// (4h + 2) / 5, and the margin (dpi * 8) / 96 truncated, at DPIs between the usual steps.
TEST_F(StripTest, TextLineAndMarginAtInBetweenDpis) {
    struct Case {
        std::uint32_t dpi;
        std::int32_t height, ascent, text_y, margin;
    };
    const Case cases[] = {
        {75, 18, 8, 5, 6},      // 9 - (8 - 3.5) = 4.5 goes up; margin 6.25
        {125, 30, 14, 7, 10},   // 15 - (14 - 5.95) = 6.95
        {131, 32, 14, 8, 10},   // 16 - (14 - 6.3) = 8.3; margin 10.92
        {150, 35, 16, 9, 12},   // 17.5 - (16 - 7) = 8.5 goes up; margin 12.5 truncated
        {200, 47, 22, 11, 16},  // 23.5 - (22 - 9.45) = 10.95; margin 16.67
    };
    for (const Case& c : cases) {
        sim.user.monitor.dpi = c.dpi;
        corner = Corner::BottomRight;
        EXPECT_EQ(relayout(), c.dpi);
        EXPECT_EQ(sim.text_ascent(strip.mem_dc.get()), c.ascent) << c.dpi;
        EXPECT_EQ(strip.height, c.height) << c.dpi;
        EXPECT_EQ(strip.text_y, c.text_y) << c.dpi;
        EXPECT_EQ(strip.screen_x, 1280 - strip.width - c.margin) << c.dpi;
        EXPECT_EQ(strip.screen_y, 760 - c.height - c.margin) << c.dpi;
        corner = Corner::TopLeft;
        (void)relayout();
        EXPECT_EQ(strip.screen_x, c.margin) << c.dpi;
        EXPECT_EQ(strip.screen_y, c.margin) << c.dpi;
    }
}

// Changing the bitmap's size: the old DIB is put out of the DC and deleted before the new one
// is asked for, so the two never exist together; a failed new one leaves none behind.
TEST_F(StripTest, TheOldBitmapGoesBeforeTheNewOneIsMade) {
    (void)relayout();
    const std::uintptr_t dc = strip.mem_dc.get().value;
    // The first call named `name` at or after `from` that passes the handle `value`.
    auto position_of = [&](std::string_view name, std::uintptr_t value, std::size_t from) {
        char text[24];
        std::snprintf(text, sizeof text, "#%llx", static_cast<unsigned long long>(value));
        for (std::size_t i = from; i < sim.log().size(); ++i)
            if (sim.log()[i].name == name && (value == 0 || sim.log()[i].args.find(text) != std::string::npos)) return i;
        return sim.log().size();
    };
    for (const bool fails : {false, true}) {
        SCOPED_TRACE(fails ? "the new DIB fails" : "the new DIB is made");
        const BitmapHandle old_dib = strip.dib.get();
        const GdiObjectHandle before_dib = strip.dib_selection.previous();
        sim.clear_log();
        if (fails) sim.fail("Gdi.create_dib_section");
        sim.user.monitor.dpi = fails ? 120 : 144;
        (void)relayout();
        const std::size_t put_back = position_of("Gdi.select_object", before_dib.value, 0);
        const std::size_t deleted = position_of("Gdi.delete_object", old_dib.value, 0);
        const std::size_t created = position_of("Gdi.create_dib_section", 0, 0);
        ASSERT_LT(created, sim.log().size());
        EXPECT_LT(put_back, deleted) << "put out of the DC first";
        EXPECT_LT(deleted, created) << "deleted before the new one is asked for";
        EXPECT_FALSE(sim.is_live(old_dib.value, sim::HandleKind::Bitmap));
        EXPECT_EQ(sim.live_count(sim::HandleKind::Bitmap), fails ? 0u : 1u);
        if (fails) {
            EXPECT_FALSE(strip.dib);
            EXPECT_EQ(strip.pixels, nullptr);
            EXPECT_EQ(strip.width, 0) << "no bitmap, no size";
            EXPECT_EQ(strip.height, 0);
            EXPECT_EQ(sim.gdi.dcs.at(dc).bitmap, sim::STOCK_DEFAULT_BITMAP_VALUE) << "the DC holds its first bitmap again";
        } else {
            EXPECT_EQ(sim.gdi.dcs.at(dc).bitmap, strip.dib.get().value);
        }
    }
}

TEST_F(StripTest, FailedBitmapLeavesTheStripUndrawnUntilALaterRelayout) {
    sim.fail("Gdi.create_dib_section");
    EXPECT_EQ(relayout(), 96u);
    EXPECT_FALSE(strip.dib);
    EXPECT_EQ(strip.pixels, nullptr);
    EXPECT_EQ(strip.width, 0);
    EXPECT_EQ(strip.height, 0);
    EXPECT_TRUE(strip.background_mask.empty());
    EXPECT_EQ(strip.screen_x, 1280 - 8);  // placed as a 0 x 0 strip
    EXPECT_EQ(strip.screen_y, 760 - 8);
    rows[0].value.text = "40%";
    draw();
    EXPECT_EQ(text_outs(), 0u);
    EXPECT_EQ(updates(), 0u);

    (void)relayout();
    EXPECT_TRUE(strip.dib);
    EXPECT_EQ(strip.width, 238);
    EXPECT_EQ(text_outs(), 5u);
    EXPECT_EQ(updates(), 1u);
}

TEST_F(StripTest, FailedUpdateSendsTheWholeBitmapNextTime) {
    (void)relayout();
    sim.fail("User.update_layered_window");
    rows[0].value.text = "20%";
    draw();
    EXPECT_FALSE(strip.last_update_ok);
    EXPECT_EQ((*strip.last_cells)[1].text, "20%") << "what was drawn stays remembered";
    const std::size_t outs = text_outs();
    draw();  // nothing changed: still nothing to do
    EXPECT_EQ(text_outs(), outs);
    EXPECT_EQ(updates(), 2u);
    rows[0].value.text = "21%";
    draw();
    EXPECT_EQ(text_outs(), outs + 1) << "only the changed cell is drawn";
    EXPECT_FALSE(sim.user.layered_updates.back().dirty.has_value());
    EXPECT_TRUE(strip.last_update_ok);
    rows[0].value.text = "22%";
    draw();
    EXPECT_EQ(sim.user.layered_updates.back().dirty, (Rect{32, 0, 74, 23}));
}

TEST_F(StripTest, CellCountThatNoLongerMatchesDrawsNothing) {
    (void)relayout();
    rows.insert(rows.begin() + 1, Row{"Arc", {"5%"}, std::nullopt});
    rows[0].value.text = "77%";
    draw();
    EXPECT_EQ(text_outs(), 5u);
    EXPECT_EQ(updates(), 1u);
    EXPECT_EQ((*strip.last_cells)[1].text, "12%");
    (void)relayout();
    EXPECT_EQ(strip.layouts.size(), 7u);
    EXPECT_EQ((*strip.last_cells)[2].text, "Arc");
}

TEST_F(StripTest, FailedMeasureStartsARightAlignedTextAtTheBoxEdge) {
    (void)relayout();
    sim.gdi.text_outs.clear();
    sim.fail("Gdi.text_extent");
    rows[0].value.text = "3%";
    draw();
    ASSERT_EQ(sim.gdi.text_outs.size(), 1u);
    EXPECT_EQ(sim.gdi.text_outs[0].x, 35 + 32);
    EXPECT_EQ(pixel(67, 6), glyph(67, 6, 0xF5F7FA)) << "the start of the text, inside its slot";
    EXPECT_EQ(pixel(73, 6), glyph(73, 6, 0xF5F7FA));
    EXPECT_EQ(pixel(74, 6), BARE_BACKGROUND) << "clipped at the slot's edge";
}

// A measure that fails while laying out counts as nothing: a box of no width, an ascent of 0.
TEST_F(StripTest, FailedMeasuresWhileLayingOutCountAsZero) {
    sim.fail("Gdi.text_extent", sim::FaultMode::always());
    sim.fail("Gdi.text_ascent", sim::FaultMode::always());
    (void)relayout();
    ASSERT_FALSE(strip.layouts.empty());
    for (const CellLayout& layout : strip.layouts) EXPECT_EQ(layout.width, 0);
    // round(23 × 0.5 − (0 − 0.7 × 13 × 0.5)) at 96 DPI.
    EXPECT_EQ(strip.text_y, 16);
}

TEST_F(StripTest, FailedMonitorQueriesFallBackToZeroWorkAreaAnd96Dpi) {
    sim.user.monitor.dpi = 144;
    sim.fail("User.monitor_work_area");
    sim.fail("User.monitor_effective_dpi");
    EXPECT_EQ(relayout(), 96u);
    EXPECT_EQ(strip.height, 23);
    EXPECT_EQ(strip.screen_x, -238 - 8);
    EXPECT_EQ(strip.screen_y, -23 - 8);
}

TEST_F(StripTest, FailedFontsStillMeasureWithTheDcsFont) {
    sim.fail("Gdi.create_font", sim::FaultMode::always());
    (void)relayout();
    EXPECT_FALSE(strip.font_regular);
    EXPECT_FALSE(strip.font_semibold);
    EXPECT_TRUE(strip.dib);
    EXPECT_EQ(strip.layouts.size(), 5u);
    EXPECT_GT(strip.width, 2 * 9);
    EXPECT_EQ(updates(), 1u);
}

TEST_F(StripTest, ReleasePutsBackTheDcsObjectsBeforeDeleting) {
    (void)relayout();
    const std::uintptr_t dc = strip.mem_dc.get().value;
    EXPECT_EQ(sim.gdi.dcs.at(dc).bitmap, strip.dib.get().value);
    release_strip(platform(), strip);
    EXPECT_FALSE(strip.mem_dc);
    EXPECT_FALSE(strip.dib);
    EXPECT_FALSE(strip.font_regular);
    EXPECT_EQ(strip.pixels, nullptr);
    EXPECT_TRUE(strip.layouts.empty());
    EXPECT_FALSE(strip.last_cells.has_value());
    EXPECT_EQ(sim.live_count(sim::HandleKind::Font), 0u);
    EXPECT_EQ(sim.live_count(sim::HandleKind::Bitmap), 0u);
    EXPECT_EQ(sim.live_count(sim::HandleKind::Dc), 0u);
    EXPECT_TRUE(sim.errors.empty()) << sim.handle_report();
}

// A row of three cells between two others: an adapter's, with its memory in use above its size.
TEST_F(StripTest, GraphicsRowsAreLaidOutAndDrawn) {
    rows.insert(rows.begin() + 1, Row{"RTX 4070", {"96%", HOT_COLOR}, detail("12.0/12.0 GB", "12.5/12.0 GB", HOT_COLOR)});
    (void)relayout();
    ASSERT_EQ(strip.layouts.size(), 8u);
    // CPU 21, 100% 32, "RTX 4070" 56, 100% 32, "12.0/12.0 GB" 84, MEM 21, 100% 32, "16.0/16.0 GB" 84.
    EXPECT_EQ(strip.layouts[2].x, 9 + 21 + 5 + 32 + 14);
    EXPECT_EQ(strip.layouts[2].width, 56);
    EXPECT_EQ(strip.width, 9 + 21 + 5 + 32 + 14 + 56 + 5 + 32 + 6 + 84 + 14 + 21 + 5 + 32 + 6 + 84 + 9);
    const CellLayout& detail = strip.layouts[4];
    EXPECT_EQ(pixel(detail.x + detail.width - 12 * 7, 6), glyph(detail.x + detail.width - 12 * 7, 6, 0xFF7A70));
    for (std::size_t k = 0; k + 1 < strip.layouts.size(); ++k) {
        EXPECT_EQ(strip.layouts[k].slot_right, strip.layouts[k + 1].slot_left);
        EXPECT_LE(strip.layouts[k].slot_left, strip.layouts[k].x);
        EXPECT_LE(strip.layouts[k].x + strip.layouts[k].width, strip.layouts[k].slot_right);
    }
}

// Graphics memory in use above the adapter's size with more integer digits: "10.5/8.0 GB" is one
// unit wider than the box measured from "8.0/8.0 GB".
TEST_F(StripTest, AClippedDetailGrowsItsBoxAtTheNextRelayout) {
    rows.insert(rows.begin() + 1, Row{"GPU", {"50%"}, detail("8.0/8.0 GB", "10.5/8.0 GB", HOT_COLOR)});
    (void)relayout();
    const CellLayout first = strip.layouts[4];
    ASSERT_EQ(first.kind, CellKind::Detail);
    EXPECT_EQ(first.width, 10 * 7);
    const sim::TextOutRecord& clipped = sim.gdi.text_outs[4];
    EXPECT_EQ(clipped.text, "10.5/8.0 GB");
    EXPECT_EQ(clipped.x, first.x - 7);
    EXPECT_EQ(clipped.clip.left, first.x - 3) << "4 columns of the leading 1 fall outside the slot";
    EXPECT_TRUE(strip.relayout_wanted);

    (void)relayout();
    const CellLayout grown = strip.layouts[4];
    EXPECT_FALSE(strip.relayout_wanted);
    EXPECT_EQ(grown.width, 11 * 7);
    EXPECT_EQ(strip.width, 9 + 21 + 5 + 32 + 14 + 21 + 5 + 32 + 6 + 77 + 14 + 21 + 5 + 32 + 6 + 84 + 9);
    const sim::TextOutRecord& whole = sim.gdi.text_outs.back();
    ASSERT_EQ(whole.text, "6.0/16.0 GB");
    const sim::TextOutRecord& fitted = sim.gdi.text_outs[sim.gdi.text_outs.size() - 4];
    ASSERT_EQ(fitted.text, "10.5/8.0 GB");
    EXPECT_EQ(fitted.x, grown.x);
    EXPECT_GE(fitted.x, fitted.clip.left);
    // The whole leading 1, in the hot colour (131% of the adapter's memory).
    for (std::int32_t c = grown.x; c < grown.x + 6; ++c) EXPECT_EQ(pixel(c, 8), glyph(c, 8, 0xFF7A70)) << c;

    // It never shrinks back: a shorter text and later re-layouts keep the wider box.
    rows[1].detail = detail("8.0/8.0 GB", "3.0/8.0 GB");
    draw();
    EXPECT_FALSE(strip.relayout_wanted);
    (void)relayout();
    EXPECT_EQ(strip.layouts[4].width, 11 * 7);
    // At another DPI the box is measured anew from the same text.
    sim.user.monitor.dpi = 192;
    (void)relayout();
    EXPECT_EQ(strip.layouts[4].width, 11 * 13);
    EXPECT_FALSE(strip.relayout_wanted);
}

TEST_F(StripTest, DetailsThatFitNeverAskForARelayout) {
    rows.insert(rows.begin() + 1, Row{"GPU", {"10%"}, detail("12.0/12.0 GB", "0.0/12.0 GB")});
    (void)relayout();
    const std::int32_t width = strip.width;
    struct Case {
        const char* gpu_used;
        const char* memory_used;
    };
    const Case cases[] = {
        {"12.5/12.0 GB", "6.0/16.0 GB"},  // above the size, same digits
        {"0.1/12.0 GB", "16.0/16.0 GB"},  // a full memory
        {"9.9/12.0 GB", "0.0/16.0 GB"},
    };
    for (const Case& c : cases) {
        rows[1].detail->text = c.gpu_used;
        rows[2].detail->text = c.memory_used;
        draw();
        EXPECT_FALSE(strip.relayout_wanted) << c.gpu_used;
    }
    // Values not read: "--", and memory's detail measured as "0.0/0.0 GB".
    rows[1].detail->text = "--";
    rows[2].value.text = "--";
    rows[2].detail = detail("0.0/0.0 GB", "--");
    draw();
    EXPECT_FALSE(strip.relayout_wanted);
    EXPECT_TRUE(strip.wide_details.empty());
    rows[2] = Row{"MEM", {"38%"}, detail("16.0/16.0 GB", "6.0/16.0 GB")};
    (void)relayout();
    EXPECT_EQ(strip.width, width);
}

// A strip that is dropped without release_strip still lets go of its DIB before the DIB is
// deleted, so the delete succeeds and nothing leaks.
TEST_F(StripTest, ADroppedStripPutsBackTheDcsBitmapBeforeDeletingTheDib) {
    (void)relayout();
    const std::uintptr_t dc = strip.mem_dc.get().value;
    const BitmapHandle dib = strip.dib.get();
    // The fonts' selection is not the strip's to end: release_strip frees them with the stock font.
    (void)sim.select_object(DcHandle{dc}, sim.stock_default_gui_font());
    sim.clear_log();
    { const OverlaySurface dropped = std::move(strip); }
    EXPECT_FALSE(sim.is_live(dib.value, sim::HandleKind::Bitmap));
    EXPECT_EQ(sim.live_count(sim::HandleKind::Dc), 0u);
    EXPECT_EQ(sim.count("Gdi.select_object"), 1u);
    EXPECT_TRUE(sim.errors.empty()) << sim.handle_report();
}

}  // namespace
}  // namespace ondrivel
