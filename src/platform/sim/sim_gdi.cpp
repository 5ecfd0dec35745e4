// Simulated GDI: memory DCs with their selected objects, fonts with deterministic metrics,
// DIB sections with real pixels, monochrome bitmaps, and antialiased box-glyph text output
// that is batched until GdiFlush as GDI may batch it.
#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/sim/sim_internal.hpp"

namespace ondrivel::sim {

namespace {
constexpr std::int32_t MAX_BITMAP_SIDE = 16384;
}

DcHandle SimWindows::create_compatible_dc() {
    run_gdi_batch();  // not a Boolean GDI call: the batch runs first
    if (enter(Op::GdiCreateCompatibleDc, SIM_NO_ARGS)) return {};
    const DcHandle dc{issue(HandleKind::Dc, "memory DC")};
    gdi.dcs[dc.value] = SimDc{};
    return dc;
}

bool SimWindows::delete_dc(DcHandle dc) {
    if (enter(Op::GdiDeleteDc, SIM_ARGS(dc))) return false;
    if (!release(dc.value, HandleKind::Dc, Op::GdiDeleteDc)) return false;
    // The objects still selected stay alive and become free to delete.
    const auto it = gdi.dcs.find(dc.value);
    if (it != gdi.dcs.end()) {
        const auto bitmap = gdi.bitmaps.find(it->second.bitmap);
        if (bitmap != gdi.bitmaps.end() && bitmap->second.selected_in == dc.value) bitmap->second.selected_in = 0;
        gdi.dcs.erase(it);
    }
    return true;
}

GdiObjectHandle SimWindows::select_object(DcHandle dc, GdiObjectHandle object) {
    run_gdi_batch();  // not a Boolean GDI call: the batch runs first
    if (enter(Op::GdiSelectObject, SIM_ARGS(dc, object))) return {};
    const auto dc_it = gdi.dcs.find(dc.value);
    if (!check_live(dc.value, HandleKind::Dc) || dc_it == gdi.dcs.end()) return {};
    SimDc& state = dc_it->second;
    if (const auto font = gdi.fonts.find(object.value); font != gdi.fonts.end()) {
        if (!font->second.stock && !check_live(object.value, HandleKind::Font)) return {};
        return GdiObjectHandle{std::exchange(state.font, object.value)};
    }
    if (const auto bitmap = gdi.bitmaps.find(object.value); bitmap != gdi.bitmaps.end()) {
        SimBitmap& incoming = bitmap->second;
        if (!incoming.stock && !check_live(object.value, HandleKind::Bitmap)) return {};
        // A bitmap can be selected into one DC at a time.
        if (incoming.selected_in != 0 && incoming.selected_in != dc.value) return {};
        const std::uintptr_t previous = state.bitmap;
        if (const auto old = gdi.bitmaps.find(previous); old != gdi.bitmaps.end() && !old->second.stock)
            old->second.selected_in = 0;
        if (!incoming.stock) incoming.selected_in = dc.value;
        state.bitmap = object.value;
        return GdiObjectHandle{previous};
    }
    errors.push_back("Gdi.select_object: " + arg_text(object) + " is not a live GDI object");
    return {};
}

bool SimWindows::delete_object(GdiObjectHandle object) {
    if (enter(Op::GdiDeleteObject, SIM_ARGS(object))) return false;
    if (const auto font = gdi.fonts.find(object.value); font != gdi.fonts.end()) {
        if (font->second.stock) return true;  // stock objects ignore deletion
        for (const auto& [value, dc] : gdi.dcs)
            if (dc.font == object.value) return false;  // still selected: stays alive
        if (!release(object.value, HandleKind::Font, Op::GdiDeleteObject)) return false;
        gdi.fonts.erase(font);
        return true;
    }
    if (const auto bitmap = gdi.bitmaps.find(object.value); bitmap != gdi.bitmaps.end()) {
        if (bitmap->second.stock) return true;
        if (bitmap->second.selected_in != 0) return false;
        if (!release(object.value, HandleKind::Bitmap, Op::GdiDeleteObject)) return false;
        gdi.bitmaps.erase(bitmap);
        return true;
    }
    // Not a live font or bitmap: a double delete, a handle of another kind, or garbage.
    const auto entry = handles_.find(object.value);
    if (entry != handles_.end() && entry->second.live)
        errors.push_back("Gdi.delete_object: " + arg_text(object) + " is a " + std::string(kind_name(entry->second.kind)));
    else
        (void)release(object.value, entry != handles_.end() ? entry->second.kind : HandleKind::Bitmap, Op::GdiDeleteObject);
    return false;
}

GdiObjectHandle SimWindows::stock_default_gui_font() {
    run_gdi_batch();  // not a Boolean GDI call: the batch runs first
    if (enter(Op::GdiStockDefaultGuiFont, SIM_NO_ARGS)) return {};
    return GdiObjectHandle{STOCK_DEFAULT_GUI_FONT_VALUE};
}

FontHandle SimWindows::create_font(std::int32_t height, std::int32_t weight, std::u16string_view face) {
    run_gdi_batch();  // not a Boolean GDI call: the batch runs first
    if (enter(Op::GdiCreateFont, SIM_ARGS(height, weight, face))) return {};
    const FontHandle font{issue(HandleKind::Font, to_utf8(face) + " " + std::to_string(height))};
    gdi.fonts[font.value] = SimFont{height, weight, std::u16string(face), false};
    return font;
}

std::optional<Size> SimWindows::text_extent(DcHandle dc, std::u16string_view text) {
    if (enter(Op::GdiTextExtent, SIM_ARGS(dc, text))) return std::nullopt;
    const auto it = gdi.dcs.find(dc.value);
    if (it == gdi.dcs.end()) return std::nullopt;
    const SimFont& font = gdi.fonts.at(it->second.font);
    const std::int32_t height = font.height == 0 ? 16 : (font.height < 0 ? -font.height : font.height);
    return Size{static_cast<std::int32_t>(text.size()) * glyph_advance(font.height, font.weight), height};
}

std::optional<std::int32_t> SimWindows::text_ascent(DcHandle dc) {
    if (enter(Op::GdiTextAscent, SIM_ARGS(dc))) return std::nullopt;
    const auto it = gdi.dcs.find(dc.value);
    if (it == gdi.dcs.end()) return std::nullopt;
    return font_ascent(gdi.fonts.at(it->second.font).height);
}

DibSection SimWindows::create_dib_section(DcHandle dc, std::int32_t width, std::int32_t height) {
    run_gdi_batch();  // not a Boolean GDI call: the batch runs first
    if (enter(Op::GdiCreateDibSection, SIM_ARGS(dc, width, height))) return {};
    if (dc && !check_live(dc.value, HandleKind::Dc)) return {};
    if (width <= 0 || height <= 0 || width > MAX_BITMAP_SIDE || height > MAX_BITMAP_SIDE) return {};
    const BitmapHandle bitmap{issue(HandleKind::Bitmap, "DIB " + std::to_string(width) + "x" + std::to_string(height))};
    SimBitmap& state = gdi.bitmaps[bitmap.value];
    state.width = width;
    state.height = height;
    state.dib = true;
    state.pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4, 0);
    return DibSection{bitmap, state.pixels.data()};
}

BitmapHandle SimWindows::create_monochrome_bitmap(std::int32_t width, std::int32_t height, std::span<const std::uint8_t> bits) {
    run_gdi_batch();  // not a Boolean GDI call: the batch runs first
    if (enter(Op::GdiCreateMonochromeBitmap, SIM_ARGS(width, height, bits.size()))) return {};
    if (width <= 0 || height <= 0 || width > MAX_BITMAP_SIDE || height > MAX_BITMAP_SIDE) return {};
    const std::size_t stride = static_cast<std::size_t>((width + 15) / 16) * 2;
    const std::size_t needed = stride * static_cast<std::size_t>(height);
    if (bits.size() < needed) {
        errors.push_back("Gdi.create_monochrome_bitmap: " + std::to_string(bits.size()) + " bytes for a " +
                         std::to_string(width) + "x" + std::to_string(height) + " bitmap that reads " + std::to_string(needed));
        return {};
    }
    const BitmapHandle bitmap{issue(HandleKind::Bitmap, "monochrome " + std::to_string(width) + "x" + std::to_string(height))};
    SimBitmap& state = gdi.bitmaps[bitmap.value];
    state.width = width;
    state.height = height;
    state.pixels.assign(bits.begin(), bits.begin() + static_cast<std::ptrdiff_t>(needed));
    return bitmap;
}

bool SimWindows::set_background_transparent(DcHandle dc) {
    run_gdi_batch();  // not a Boolean GDI call: the batch runs first
    if (enter(Op::GdiSetBackgroundTransparent, SIM_ARGS(dc))) return false;
    const auto it = gdi.dcs.find(dc.value);
    if (it == gdi.dcs.end()) return false;
    it->second.transparent = true;
    return true;
}

bool SimWindows::set_text_color(DcHandle dc, std::uint32_t colorref) {
    run_gdi_batch();  // not a Boolean GDI call: the batch runs first
    if (enter(Op::GdiSetTextColor, SIM_ARGS(dc, colorref))) return false;
    const auto it = gdi.dcs.find(dc.value);
    if (it == gdi.dcs.end()) return false;
    it->second.text_color = colorref & 0x00FFFFFFU;
    return true;
}

namespace {

std::int32_t cell_height_of(std::int32_t font_height) {
    return font_height == 0 ? 16 : (font_height < 0 ? -font_height : font_height);
}

std::uint8_t* pixel_at(SimBitmap& bitmap, std::int64_t x, std::int64_t y) {
    return bitmap.pixels.data() +
           (static_cast<std::size_t>(y) * static_cast<std::size_t>(bitmap.width) + static_cast<std::size_t>(x)) * 4;
}

// The pixels of `bounds` (within the bitmap), row after row.
std::vector<std::uint8_t> copy_bounds(SimBitmap& bitmap, const Rect& bounds) {
    std::vector<std::uint8_t> out;
    const auto span = static_cast<std::size_t>(bounds.right - bounds.left) * 4;
    out.reserve(span * static_cast<std::size_t>(bounds.bottom - bounds.top));
    for (std::int32_t y = bounds.top; y < bounds.bottom; ++y) {
        const std::uint8_t* row = pixel_at(bitmap, bounds.left, y);
        out.insert(out.end(), row, row + span);
    }
    return out;
}

bool same_as_bounds(SimBitmap& bitmap, const Rect& bounds, const std::vector<std::uint8_t>& copy) {
    const auto span = static_cast<std::size_t>(bounds.right - bounds.left) * 4;
    if (copy.size() != span * static_cast<std::size_t>(bounds.bottom - bounds.top)) return false;
    const std::uint8_t* expected = copy.data();
    for (std::int32_t y = bounds.top; y < bounds.bottom; ++y, expected += span)
        if (std::memcmp(pixel_at(bitmap, bounds.left, y), expected, span) != 0) return false;
    return true;
}

// Fills the part of a box that lies inside `clip` (already within the bitmap).
void fill_box(SimBitmap& bitmap, const Rect& clip, std::int64_t left, std::int64_t top, std::int64_t right, std::int64_t bottom,
              const std::uint8_t (&bgra)[4]) {
    const std::int64_t x0 = std::max<std::int64_t>(left, clip.left);
    const std::int64_t x1 = std::min<std::int64_t>(right, clip.right);
    const std::int64_t y0 = std::max<std::int64_t>(top, clip.top);
    const std::int64_t y1 = std::min<std::int64_t>(bottom, clip.bottom);
    for (std::int64_t y = y0; y < y1; ++y)
        for (std::int64_t x = x0; x < x1; ++x) std::copy_n(bgra, 4, pixel_at(bitmap, x, y));
}

// A glyph box: each pixel blends the ink over what is there by its coverage.
void blend_glyph(SimBitmap& bitmap, const Rect& clip, std::int64_t left, std::int64_t top, std::int64_t right,
                 std::int64_t bottom, std::uint32_t colorref, GlyphCoverage glyphs) {
    const std::uint32_t ink[3]{(colorref >> 16) & 0xFF, (colorref >> 8) & 0xFF, colorref & 0xFF};  // B, G, R
    const std::int64_t x0 = std::max<std::int64_t>(left, clip.left);
    const std::int64_t x1 = std::min<std::int64_t>(right, clip.right);
    const std::int64_t y0 = std::max<std::int64_t>(top, clip.top);
    const std::int64_t y1 = std::min<std::int64_t>(bottom, clip.bottom);
    if (glyphs == GlyphCoverage::Solid) {  // the blend at full coverage: the ink itself, alpha left as it was
        const std::uint8_t bgr[3]{static_cast<std::uint8_t>(ink[0]), static_cast<std::uint8_t>(ink[1]),
                                  static_cast<std::uint8_t>(ink[2])};
        for (std::int64_t y = y0; y < y1; ++y) {
            if (x0 >= x1) break;
            std::uint8_t* pixel = pixel_at(bitmap, x0, y);
            for (std::int64_t x = x0; x < x1; ++x, pixel += 4) std::memcpy(pixel, bgr, 3);
        }
        return;
    }
    for (std::int64_t y = y0; y < y1; ++y) {
        for (std::int64_t x = x0; x < x1; ++x) {
            const std::uint32_t a = glyph_coverage(static_cast<std::int32_t>(x), static_cast<std::int32_t>(y));
            std::uint8_t* pixel = pixel_at(bitmap, x, y);
            for (int c = 0; c < 3; ++c) pixel[c] = static_cast<std::uint8_t>((ink[c] * a + pixel[c] * (255 - a) + 127) / 255);
        }
    }
}

void draw_text(SimBitmap& bitmap, const TextPlacement& call, std::u16string_view text, GlyphCoverage glyphs) {
    const std::int64_t advance = glyph_advance(call.font_height, call.font_weight);
    const std::int64_t ascent = font_ascent(call.font_height);
    const std::int64_t x = call.x;
    const std::int64_t y = call.y;
    if (!call.transparent) {  // opaque mode paints the text's cell in the (white) background colour
        const std::uint8_t background[4]{255, 255, 255, 0};
        fill_box(bitmap, call.bounds, x, y, x + advance * static_cast<std::int64_t>(text.size()),
                 y + cell_height_of(call.font_height), background);
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (is_white_space(text[i])) continue;
        const std::int64_t left = x + static_cast<std::int64_t>(i) * advance;
        blend_glyph(bitmap, call.bounds, left, y, left + advance - 1, y + ascent, call.text_color, glyphs);
    }
}

}  // namespace

bool SimWindows::ext_text_out_clipped(DcHandle dc, std::int32_t x, std::int32_t y, Rect clip, std::u16string_view text) {
    if (enter(Op::GdiExtTextOutClipped, SIM_ARGS(dc, x, y, clip, text))) return false;
    const auto it = gdi.dcs.find(dc.value);
    if (it == gdi.dcs.end()) return false;
    const SimDc& state = it->second;
    if (logging) gdi.text_outs.push_back(TextOutRecord{dc, x, y, clip, to_utf8(text), state.text_color, true});

    SimBitmap& bitmap = gdi.bitmaps.at(state.bitmap);
    if (!bitmap.dib) return true;  // nothing visible to draw on
    const Rect bounds{std::max(clip.left, 0), std::max(clip.top, 0), std::min(clip.right, bitmap.width),
                      std::min(clip.bottom, bitmap.height)};
    if (bounds.left >= bounds.right || bounds.top >= bounds.bottom) return true;

    const SimFont& font = gdi.fonts.at(state.font);
    const TextPlacement placement{bounds, x, y, font.height, font.weight, state.text_color, state.transparent};
    if (gdi.batching == GdiBatching::Immediate) {
        draw_text(bitmap, placement, text, gdi.glyphs);
        return true;
    }
    QueuedTextOut call{state.bitmap, placement, std::u16string(text), {}};
    call.memory_at_call = copy_bounds(bitmap, bounds);
    gdi.batch.push_back(std::move(call));
    return true;
}

bool SimWindows::flush() {
    // A failed GdiFlush reports that a batched call failed; the batch has run all the same.
    const bool injected = enter(Op::GdiFlush, SIM_NO_ARGS);
    run_gdi_batch();
    if (injected) return false;
    ++gdi.flushes;
    return true;
}

void SimWindows::run_gdi_batch() {
    if (gdi.batch.empty()) return;
    // Checked before any of the batch is drawn, so calls that overlap one another are fine.
    for (const QueuedTextOut& call : gdi.batch) {
        const auto bitmap = gdi.bitmaps.find(call.bitmap);
        if (bitmap == gdi.bitmaps.end()) continue;
        if (!same_as_bounds(bitmap->second, call.placement.bounds, call.memory_at_call))
            errors.push_back(
                "Gdi: the DIB's memory under a batched ext_text_out_clipped was used before GdiFlush "
                "(text \"" +
                to_utf8(call.text) + "\")");
    }
    for (const QueuedTextOut& call : gdi.batch) {
        const auto bitmap = gdi.bitmaps.find(call.bitmap);
        if (bitmap != gdi.bitmaps.end())
            draw_text(bitmap->second, call.placement, call.text, gdi.glyphs);  // a deleted bitmap takes its batch along
    }
    gdi.batch.clear();  // drawing never re-enters the sim, so the batch is not touched meanwhile
}

}  // namespace ondrivel::sim
