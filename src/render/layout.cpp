#include "render/layout.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <utility>

#include "common/numeric.hpp"
#include "common/text.hpp"
#include "render/draw.hpp"

namespace ondrivel {

namespace {

constexpr std::uint32_t DEFAULT_DPI = 96;
// The background's coverage inside the rounded rectangle: 236 of 255, about 93 %, so the
// dark strip lets a trace of the desktop through while text, whose coverage adds up to
// 255 (alpha = t + g), stays fully opaque and readable.
constexpr std::uint8_t MASK_INSIDE = 236;
constexpr std::u16string_view REGULAR_FACE = u"Segoe UI";
constexpr std::u16string_view SEMIBOLD_FACE = u"Segoe UI Semibold";

float font_size_for(std::uint32_t dpi) { return std::max(round_half_away(static_cast<float>(dpi) / 96.0f * 13.0f), 8.0f); }

// Selects a font unless it could not be created; the DC then keeps whatever it holds.
void select_font(Gdi& gdi, DcHandle dc, const UniqueFont& font) {
    if (font) (void)gdi.select_object(dc, gdi_object(font.get()));
}

// Frees the fonts for deletion; without the stock font there is nothing to select.
void select_stock_font(Gdi& gdi, DcHandle dc) {
    if (const GdiObjectHandle stock = gdi.stock_default_gui_font()) (void)gdi.select_object(dc, stock);
}

}  // namespace

DerivedSizes derive_sizes(std::uint32_t dpi) {
    DerivedSizes sizes;
    const float font_size = font_size_for(dpi);
    sizes.font_size = font_size;
    sizes.side_inset = round_to_i32(0.7f * font_size);
    sizes.height = round_to_i32(1.75f * font_size);
    sizes.corner_radius = round_to_i32(0.4f * font_size);
    sizes.label_gap = round_to_i32(1.1f * font_size);
    sizes.value_gap = round_to_i32(0.35f * font_size);
    sizes.detail_gap = round_to_i32(0.45f * font_size);
    sizes.margin = clamp_to_i32(static_cast<std::int64_t>(dpi) * 8 / 96);
    return sizes;
}

void assign_slots(std::vector<CellLayout>& layouts, std::int32_t strip_width) {
    if (layouts.empty()) return;
    layouts.front().slot_left = 0;
    for (std::size_t k = 0; k + 1 < layouts.size(); ++k) {
        const std::int64_t boundary = (static_cast<std::int64_t>(layouts[k].x) + layouts[k].width + layouts[k + 1].x) / 2;
        layouts[k].slot_right = clamp_to_i32(boundary);
        layouts[k + 1].slot_left = clamp_to_i32(boundary);
    }
    layouts.back().slot_right = strip_width;
}

std::vector<std::uint8_t> background_mask(std::int32_t width, std::int32_t height, std::int32_t radius) {
    if (width <= 0 || height <= 0) return {};
    const std::size_t row_bytes = static_cast<std::size_t>(width);
    std::vector<std::uint8_t> mask(row_bytes * static_cast<std::size_t>(height));
    const float hw = static_cast<float>(width) * 0.5f;
    const float hh = static_cast<float>(height) * 0.5f;
    const float r = static_cast<float>(radius);

    // Coverage of the rounded rectangle at a pixel centre whose offsets past the straight
    // edges are qx and qy (signed distance d, antialiased over one pixel).
    auto coverage = [r](float qx, float qy) {
        const float ox = std::max(qx, 0.0f);
        const float oy = std::max(qy, 0.0f);
        const float d = std::min(std::max(qx, qy), 0.0f) + std::sqrt(ox * ox + oy * oy);
        const float a = std::clamp(r - d + 0.5f, 0.0f, 1.0f);
        return static_cast<std::uint8_t>(std::clamp(round_to_i32(a * static_cast<float>(MASK_INSIDE)), 0, 255));
    };

    // The formula, evaluated once for each distinct result: qx > 0 only in a band at each
    // end of a row (|i + 0.5 - hw| falls towards the centre), every column between the
    // bands gives the same value (it depends on qy alone), and every row with qy <= 0 is
    // the same row (the corners' arcs do not reach it). Only the corner squares need each
    // pixel worked out.
    auto column_qx = [&](std::int32_t i) { return std::fabs(static_cast<float>(i) + 0.5f - hw) + (r - hw); };
    auto fill_row = [&](float qy, std::uint8_t* out) {
        std::int32_t left = 0;
        for (; left < width; ++left) {
            const float qx = column_qx(left);
            if (qx <= 0.0f) break;
            out[left] = coverage(qx, qy);
        }
        std::int32_t right = width;
        for (; right > left; --right) {
            const float qx = column_qx(right - 1);
            if (qx <= 0.0f) break;
            out[right - 1] = coverage(qx, qy);
        }
        if (left < right) std::memset(out + left, coverage(column_qx(left), qy), static_cast<std::size_t>(right - left));
    };
    const std::uint8_t* middle_row = nullptr;
    for (std::int32_t j = 0; j < height; ++j) {
        std::uint8_t* out = mask.data() + static_cast<std::size_t>(j) * row_bytes;
        const float qy = std::fabs(static_cast<float>(j) + 0.5f - hh) + (r - hh);
        if (qy <= 0.0f && middle_row != nullptr) {
            std::memcpy(out, middle_row, row_bytes);
            continue;
        }
        fill_row(qy, out);
        if (qy <= 0.0f) middle_row = out;
    }
    return mask;
}

Point corner_position(Corner corner, Rect work_area, std::int32_t width, std::int32_t height, std::uint32_t dpi) {
    const std::int64_t margin = static_cast<std::int64_t>(dpi) * 8 / 96;
    const bool right = corner == Corner::BottomRight || corner == Corner::TopRight;
    const bool bottom = corner == Corner::BottomRight || corner == Corner::BottomLeft;
    const std::int64_t x = right ? static_cast<std::int64_t>(work_area.right) - width - margin : work_area.left + margin;
    const std::int64_t y = bottom ? static_cast<std::int64_t>(work_area.bottom) - height - margin : work_area.top + margin;
    return Point{clamp_to_i32(x), clamp_to_i32(y)};
}

std::uint32_t relayout_strip(const Platform& platform, OverlaySurface& strip, StripInputs inputs) {
    Gdi& gdi = platform.gdi;
    User& user = platform.user;
    const DcHandle dc = strip.mem_dc.get();

    // The primary monitor, its work area and DPI.
    const MonitorHandle monitor = user.primary_monitor();
    const Rect work_area = user.monitor_work_area(monitor).value_or(Rect{});
    const std::uint32_t dpi = user.monitor_effective_dpi(monitor).value_or(DEFAULT_DPI);

    // Cells: only measuring texts, gaps and kinds matter here.
    const std::vector<OverlayCell>& cells = inputs.cells;

    // Fonts, made anew every time; the stock font frees the old ones for deletion.
    const DerivedSizes sizes = derive_sizes(dpi);
    const float font_size = sizes.font_size;
    const std::int32_t font_height = -round_to_i32(font_size);
    select_stock_font(gdi, dc);
    strip.font_regular.reset();
    strip.font_semibold.reset();
    strip.font_regular.reset(gdi, gdi.create_font(font_height, FW_NORMAL_WEIGHT, REGULAR_FACE));
    strip.font_semibold.reset(gdi, gdi.create_font(font_height, FW_SEMIBOLD_WEIGHT, SEMIBOLD_FACE));

    // Boxes, left to right from the side inset.
    strip.layouts.clear();
    strip.layouts.reserve(cells.size());
    std::int64_t position = sizes.side_inset;
    for (const OverlayCell& cell : cells) {
        position += round_to_i32(cell.gap_em * font_size);
        select_font(gdi, dc, cell.kind == CellKind::Value ? strip.font_semibold : strip.font_regular);
        const std::optional<Size> extent = gdi.text_extent(dc, to_utf16(cell.measure_text));
        std::int32_t width = extent ? extent->cx : 0;
        if (cell.kind == CellKind::Detail) {
            // Measured at this DPI, so the box fits the wide text at any DPI.
            const auto wide = strip.wide_details.find(cell.measure_text);
            if (wide != strip.wide_details.end()) {
                const std::optional<Size> wide_extent = gdi.text_extent(dc, to_utf16(wide->second));
                if (wide_extent) width = std::max(width, wide_extent->cx);
            }
        }
        CellLayout layout;
        layout.x = clamp_to_i32(position);
        layout.width = width;
        layout.kind = cell.kind;
        strip.layouts.push_back(layout);
        position += width;
    }

    // Strip width and the slots between neighbours.
    std::int32_t strip_width = clamp_to_i32(position + sizes.side_inset);
    assign_slots(strip.layouts, strip_width);

    // Height and the text line: the baseline sits 0.35 em below the centre line.
    std::int32_t strip_height = sizes.height;
    select_font(gdi, dc, strip.font_semibold);
    const float ascent = static_cast<float>(gdi.text_ascent(dc).value_or(0));
    strip.text_y = round_to_i32(static_cast<float>(strip_height) * 0.5f - (ascent - 0.7f * font_size * 0.5f));

    // The bitmap, reused while its size holds.
    if (strip_width != strip.width || strip_height != strip.height || !strip.dib) {
        if (strip.dib) {
            strip.dib_selection.reset();
            strip.dib.reset();
            strip.pixels = nullptr;
        }
        const DibSection section = gdi.create_dib_section(dc, strip_width, strip_height);
        // Kept only once it is in the DC.
        SelectGuard selection =
            section.bitmap && section.pixels != nullptr ? SelectGuard(gdi, dc, gdi_object(section.bitmap)) : SelectGuard{};
        if (selection) {
            strip.dib.reset(gdi, section.bitmap);
            strip.dib_selection = std::move(selection);
            strip.pixels = section.pixels;
            strip.width = strip_width;
            strip.height = strip_height;
        } else {
            if (section.bitmap) (void)gdi.delete_object(gdi_object(section.bitmap));
            strip.width = 0;
            strip.height = 0;
            strip_width = 0;
            strip_height = 0;
        }
    }

    // The rounded background.
    const std::int32_t radius = std::min({sizes.corner_radius, strip_width / 2, strip_height / 2});
    strip.background_mask = background_mask(strip_width, strip_height, radius);

    // Forget the last draw: the next one redraws everything and sends the whole bitmap.
    strip.last_cells.reset();
    strip.last_update_ok = false;
    strip.relayout_wanted = false;

    // The corner position; the next layered-window update moves the window there.
    const Point position_on_screen = corner_position(inputs.corner, work_area, strip_width, strip_height, dpi);
    strip.screen_x = position_on_screen.x;
    strip.screen_y = position_on_screen.y;

    // The full draw.
    draw_overlay(platform, strip, std::move(inputs));
    return dpi;
}

void keep_strip_on_top(const Platform& platform, WindowHandle strip_window) { (void)platform.user.set_topmost(strip_window); }

void release_strip(const Platform& platform, OverlaySurface& strip) {
    Gdi& gdi = platform.gdi;
    const DcHandle dc = strip.mem_dc.get();
    strip.dib_selection.reset();
    strip.dib.reset();
    strip.pixels = nullptr;
    if (strip.mem_dc) select_stock_font(gdi, dc);
    strip.font_regular.reset();
    strip.font_semibold.reset();
    strip.mem_dc.reset();
    strip.width = 0;
    strip.height = 0;
    strip.background_mask = {};
    strip.layouts = {};
    strip.last_cells.reset();
    strip.last_update_ok = false;
    strip.wide_details = {};
    strip.relayout_wanted = false;
}

}  // namespace ondrivel
