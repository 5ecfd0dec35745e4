#include "render/draw.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <limits>
#include <utility>

#include "common/numeric.hpp"
#include "common/text.hpp"

namespace ondrivel {

namespace {

constexpr std::uint32_t WHITE_COLORREF = 0x00FFFFFF;

bool same_as_drawn(const OverlayCell& cell, const DrawnCell& drawn) {
    return cell.color == drawn.color && cell.text == drawn.text;
}

// The columns of a slot that lie inside the bitmap.
struct Columns {
    std::int32_t first = 0;
    std::int32_t end = 0;
};
Columns slot_columns(const CellLayout& layout, std::int32_t width) {
    const std::int32_t first = std::clamp(layout.slot_left, 0, width);
    return Columns{first, std::clamp(layout.slot_right, first, width)};
}

void clear_slot(OverlaySurface& strip, const CellLayout& layout) {
    const Columns columns = slot_columns(layout, strip.width);
    if (columns.end <= columns.first) return;
    const std::size_t row_bytes = static_cast<std::size_t>(strip.width) * 4;
    const std::size_t span_bytes = static_cast<std::size_t>(columns.end - columns.first) * 4;
    std::uint8_t* row = strip.pixels + static_cast<std::size_t>(columns.first) * 4;
    for (std::int32_t y = 0; y < strip.height; ++y, row += row_bytes) std::memset(row, 0, span_bytes);
}

// Composed pixels as little-endian words (blue in the low byte), for the two cases that
// cover almost every pixel: no text over the background, and full glyph coverage.
constexpr std::uint32_t pixel_word(Bgra p) {
    return std::uint32_t{p.blue} | std::uint32_t{p.green} << 8 | std::uint32_t{p.red} << 16 | std::uint32_t{p.alpha} << 24;
}
constexpr std::array<std::uint32_t, 256> BACKGROUND_WORDS = [] {
    std::array<std::uint32_t, 256> words{};
    for (std::uint32_t m = 0; m < 256; ++m) words[m] = pixel_word(compose_pixel(0, static_cast<std::uint8_t>(m), 0));
    return words;
}();
static_assert(std::endian::native == std::endian::little, "pixel words are stored in blue, green, red, alpha order");

void compose_slot(OverlaySurface& strip, const CellLayout& layout, std::uint32_t color) {
    const Columns columns = slot_columns(layout, strip.width);
    // Locals only: a byte store through the pixel pointer could otherwise alias the
    // strip's fields and force them to be reloaded for every pixel.
    const std::size_t width = static_cast<std::size_t>(strip.width);
    const auto first = static_cast<std::size_t>(columns.first);
    const auto count = static_cast<std::size_t>(columns.end - columns.first);
    const auto rows = static_cast<std::size_t>(strip.height);
    std::uint8_t* const pixels = strip.pixels;
    const std::uint8_t* const mask = strip.background_mask.data();
    const std::uint32_t glyph_word = pixel_word(compose_pixel(255, 0, color));
    for (std::size_t y = 0; y < rows; ++y) {
        std::uint8_t* const row = pixels + (y * width + first) * 4;
        const std::uint8_t* const coverage = mask + y * width + first;
        for (std::size_t c = 0; c < count; ++c) {
            std::uint8_t* const pixel = row + c * 4;
            const std::uint8_t t = pixel[1];  // the white text's coverage
            std::uint32_t word;
            if (t == 0) {
                word = BACKGROUND_WORDS[coverage[c]];
            } else if (t == 255) {
                word = glyph_word;
            } else {
                word = pixel_word(compose_pixel(t, coverage[c], color));
            }
            std::memcpy(pixel, &word, sizeof word);
        }
    }
}

}  // namespace

void draw_overlay(const Platform& platform, OverlaySurface& strip, StripInputs inputs) {
    Gdi& gdi = platform.gdi;
    const DcHandle dc = strip.mem_dc.get();

    // Nothing to draw into, or the layout no longer fits the cells.
    std::vector<OverlayCell>& cells = inputs.cells;
    const std::size_t n = cells.size();
    if (strip.pixels == nullptr || n != strip.layouts.size()) return;
    if (strip.background_mask.size() != static_cast<std::size_t>(strip.width) * static_cast<std::size_t>(strip.height)) return;

    // Dirty cells, compared against the last draw without copying the new ones first.
    const bool redraw_all = !strip.last_cells || strip.last_cells->size() != n;
    std::size_t first_dirty = n;
    if (redraw_all) {
        first_dirty = 0;
    } else {
        for (std::size_t k = 0; k < n; ++k) {
            if (!same_as_drawn(cells[k], (*strip.last_cells)[k])) {
                first_dirty = k;
                break;
            }
        }
        if (first_dirty == n) return;
    }
    // Evaluated again where needed rather than kept in a list: a tick stays free of allocations.
    auto is_dirty = [&](std::size_t k) { return redraw_all || !same_as_drawn(cells[k], (*strip.last_cells)[k]); };

    // Clear and render each dirty slot in white; the glyph coverage lands in green.
    (void)gdi.set_background_transparent(dc);
    (void)gdi.set_text_color(dc, WHITE_COLORREF);
    for (std::size_t k = first_dirty; k < n; ++k) {
        if (!is_dirty(k)) continue;
        const CellLayout& layout = strip.layouts[k];
        clear_slot(strip, layout);
        const UniqueFont& font = layout.kind == CellKind::Value ? strip.font_semibold : strip.font_regular;
        if (font) (void)gdi.select_object(dc, gdi_object(font.get()));
        const std::u16string text = to_utf16(cells[k].text);
        const std::optional<Size> extent = gdi.text_extent(dc, text);
        const std::int64_t text_width = extent ? extent->cx : 0;
        if (layout.kind == CellKind::Detail && text_width > layout.width) {
            // Clipped on the left this time; the next re-layout makes its box fit.
            strip.wide_details.insert_or_assign(cells[k].measure_text, cells[k].text);
            strip.relayout_wanted = true;
        }
        const std::int64_t x = layout.kind == CellKind::Label ? static_cast<std::int64_t>(layout.x)
                                                              : static_cast<std::int64_t>(layout.x) + layout.width - text_width;
        const Rect clip{layout.slot_left, 0, layout.slot_right, strip.height};
        (void)gdi.ext_text_out_clipped(dc, clamp_to_i32(x), strip.text_y, clip, text);
    }

    // The pixels are read back only once the system has finished drawing them.
    (void)gdi.flush();
    Rect dirty_rect{std::numeric_limits<std::int32_t>::max(), 0, std::numeric_limits<std::int32_t>::min(), strip.height};
    for (std::size_t k = first_dirty; k < n; ++k) {
        if (!is_dirty(k)) continue;
        const CellLayout& layout = strip.layouts[k];
        compose_slot(strip, layout, cells[k].color);
        dirty_rect.left = std::min(dirty_rect.left, layout.slot_left);
        dirty_rect.right = std::max(dirty_rect.right, layout.slot_right);
    }

    // Remember what each slot now shows, whatever the update below does.
    if (redraw_all) {
        std::vector<DrawnCell> drawn;
        drawn.reserve(n);
        for (OverlayCell& cell : cells) drawn.push_back(DrawnCell{std::move(cell.text), cell.color});
        strip.last_cells = std::move(drawn);
    } else {
        for (std::size_t k = first_dirty; k < n; ++k) {
            DrawnCell& drawn = (*strip.last_cells)[k];
            if (same_as_drawn(cells[k], drawn)) continue;
            drawn.text = std::move(cells[k].text);
            drawn.color = cells[k].color;
        }
    }

    // Only the changed columns, when the window already shows this bitmap at this place.
    const bool same_place = strip.last_update_ok && strip.last_update_x == strip.screen_x &&
                            strip.last_update_y == strip.screen_y && strip.last_update_width == strip.width &&
                            strip.last_update_height == strip.height;
    const std::optional<Rect> dirty_arg = same_place ? std::optional<Rect>(dirty_rect) : std::nullopt;
    strip.last_update_ok = platform.user.update_layered_window(inputs.strip_window, Point{strip.screen_x, strip.screen_y},
                                                               Size{strip.width, strip.height}, dc, dirty_arg);
    strip.last_update_x = strip.screen_x;
    strip.last_update_y = strip.screen_y;
    strip.last_update_width = strip.width;
    strip.last_update_height = strip.height;
}

}  // namespace ondrivel
