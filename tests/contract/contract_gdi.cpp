// GDI: selection rules, text metrics, DIB sections, drawing and monochrome bitmaps.
#include <algorithm>
#include <string>
#include <vector>

#include "contract/contract.hpp"

namespace ondrivel::contract {
namespace {

// Selecting returns the object selected before (a new DC has its own default bitmap and
// font); putting that back returns ours. A bitmap cannot be in two DCs at once.
void check_gdi_selection(const Platform& p, Environment&, Check& c) {
    Gdi& gdi = p.gdi;
    const DcHandle dc = gdi.create_compatible_dc();
    const DcHandle other = gdi.create_compatible_dc();
    const DibSection dib = gdi.create_dib_section(dc, 4, 4);
    const FontHandle font = gdi.create_font(-12, FW_NORMAL_WEIGHT, u"Segoe UI");
    if (c.expect(dc && other && dib.bitmap && font, "drawing objects")) {
        const GdiObjectHandle first_bitmap = gdi.select_object(dc, gdi_object(dib.bitmap));
        const GdiObjectHandle first_font = gdi.select_object(dc, gdi_object(font));
        c.expect(first_bitmap && first_bitmap != gdi_object(dib.bitmap), "a new DC had no bitmap of its own");
        c.expect(first_font && first_font != gdi_object(font), "a new DC had no font of its own");
        c.expect(!gdi.select_object(other, gdi_object(dib.bitmap)), "a bitmap went into a second DC");
        c.expect(gdi.select_object(dc, first_bitmap) == gdi_object(dib.bitmap), "putting back did not return our bitmap");
        c.expect(gdi.select_object(dc, first_font) == gdi_object(font), "putting back did not return our font");
    }
    c.expect(!dib.bitmap || gdi.delete_object(gdi_object(dib.bitmap)), "a deselected bitmap was not deleted");
    c.expect(!font || gdi.delete_object(gdi_object(font)), "a deselected font was not deleted");
    c.expect(!other || gdi.delete_dc(other), "DC not deleted");
    c.expect(!dc || gdi.delete_dc(dc), "DC not deleted");
}

// DeleteObject refuses an object still selected into a DC; deselected, it goes.
void delete_while_selected(const Platform& p, Check& c, GdiObjectHandle object, const char* what) {
    Gdi& gdi = p.gdi;
    const DcHandle dc = gdi.create_compatible_dc();
    if (!c.expect(dc && object, "drawing objects")) return;
    const GdiObjectHandle previous = gdi.select_object(dc, object);
    c.expect(!gdi.delete_object(object), std::string("a selected ") + what + " was deleted");
    (void)gdi.select_object(dc, previous);
    c.expect(gdi.delete_object(object), std::string("a deselected ") + what + " was not deleted");
    (void)gdi.delete_dc(dc);
}
void check_gdi_delete_selected_bitmap(const Platform& p, Environment&, Check& c) {
    delete_while_selected(p, c, gdi_object(p.gdi.create_dib_section(DcHandle{}, 4, 4).bitmap), "bitmap");
}
void check_gdi_delete_selected_font(const Platform& p, Environment&, Check& c) {
    delete_while_selected(p, c, gdi_object(p.gdi.create_font(-12, FW_NORMAL_WEIGHT, u"Segoe UI")), "font");
}

// The stock GUI font is the same object each time and deleting it does no harm.
void check_gdi_stock_font(const Platform& p, Environment&, Check& c) {
    const GdiObjectHandle stock = p.gdi.stock_default_gui_font();
    c.expect(stock && stock == p.gdi.stock_default_gui_font(), "the stock font is not one object");
    (void)p.gdi.delete_object(stock);
    c.expect(p.gdi.stock_default_gui_font() == stock, "deleting the stock font changed it");
}

// Text extents and ascent of the selected font: positive, and the same on every call.
void check_gdi_text_metrics(const Platform& p, Environment&, Check& c) {
    Gdi& gdi = p.gdi;
    const DcHandle dc = gdi.create_compatible_dc();
    const FontHandle font = gdi.create_font(-16, FW_SEMIBOLD_WEIGHT, u"Segoe UI");
    if (!c.expect(dc && font, "drawing objects")) return;
    const GdiObjectHandle previous = gdi.select_object(dc, gdi_object(font));
    c.expect(static_cast<bool>(previous), "font not selected");
    const std::optional<Size> extent = gdi.text_extent(dc, u"Ag 12%");
    c.expect(extent && extent->cx > 0 && extent->cy > 0, "text extent");
    c.expect(extent == gdi.text_extent(dc, u"Ag 12%"), "the same text measured differently");
    const std::optional<Size> longer = gdi.text_extent(dc, u"Ag 12% Ag 12%");
    c.expect(extent && longer && longer->cx > extent->cx && longer->cy == extent->cy, "a longer text is not wider");
    const std::optional<Size> empty = gdi.text_extent(dc, u"");
    c.expect(empty && empty->cx == 0, "the empty text has a width");
    const std::optional<std::int32_t> ascent = gdi.text_ascent(dc);
    c.expect(ascent && *ascent > 0 && extent && *ascent <= extent->cy, "ascent");
    c.expect(ascent == gdi.text_ascent(dc), "the ascent changed between calls");
    (void)gdi.select_object(dc, previous);
    (void)gdi.delete_object(gdi_object(font));
    (void)gdi.delete_dc(dc);
}

// A DIB section starts zeroed; text drawn into it shows after the flush; an empty DIB is refused.
void check_gdi_dib_and_text(const Platform& p, Environment&, Check& c) {
    Gdi& gdi = p.gdi;
    const DcHandle dc = gdi.create_compatible_dc();
    if (!c.expect(static_cast<bool>(dc), "no memory DC")) return;
    const FontHandle font = gdi.create_font(-16, FW_SEMIBOLD_WEIGHT, u"Segoe UI");
    const GdiObjectHandle previous_font = gdi.select_object(dc, gdi_object(font));
    const DibSection dib = gdi.create_dib_section(dc, 64, 24);
    if (c.expect(dib.bitmap && dib.pixels != nullptr, "no DIB section")) {
        c.expect(std::all_of(dib.pixels, dib.pixels + 64 * 24 * 4, [](std::uint8_t b) { return b == 0; }), "DIB not zeroed");
        const GdiObjectHandle previous_bitmap = gdi.select_object(dc, gdi_object(dib.bitmap));
        c.expect(static_cast<bool>(previous_bitmap), "bitmap not selected");
        c.expect(gdi.set_background_transparent(dc) && gdi.set_text_color(dc, 0x00FFFFFF), "text state");
        c.expect(gdi.ext_text_out_clipped(dc, 2, 2, Rect{0, 0, 64, 24}, u"Ag"), "text out");
        c.expect(gdi.ext_text_out_clipped(dc, 2, 2, Rect{0, 0, 64, 24}, u""), "empty text out");
        c.expect(gdi.flush(), "flush");
        c.expect(std::any_of(dib.pixels, dib.pixels + 64 * 24 * 4, [](std::uint8_t b) { return b != 0; }), "no text drawn");
        (void)gdi.select_object(dc, previous_bitmap);
        c.expect(gdi.delete_object(gdi_object(dib.bitmap)), "DIB not deleted");
    }
    (void)gdi.select_object(dc, previous_font);
    c.expect(gdi.delete_object(gdi_object(font)), "font not deleted");
    c.expect(!gdi.create_dib_section(dc, 0, 4).bitmap, "an empty DIB was created");
    c.expect(gdi.delete_dc(dc), "DC not deleted");
}

// A monochrome bitmap takes rows padded to 16-bit words: 16 x 16 needs 32 bytes, 31 are refused.
void check_gdi_monochrome(const Platform& p, Environment&, Check& c) {
    const std::vector<std::uint8_t> mask(32, 0);
    const BitmapHandle mono = p.gdi.create_monochrome_bitmap(16, 16, mask);
    c.expect(static_cast<bool>(mono), "no monochrome bitmap");
    if (mono) (void)p.gdi.delete_object(gdi_object(mono));
    c.expect(!p.gdi.create_monochrome_bitmap(16, 16, std::span(mask).first(31)), "a short mask buffer was accepted");
}

const ContractCheck GDI[] = {
    {"gdi_selection", &check_gdi_selection},
    {"gdi_delete_selected_bitmap", &check_gdi_delete_selected_bitmap,
     "Wine's DeleteObject deletes a bitmap still selected into a DC, where Windows refuses"},
    {"gdi_delete_selected_font", &check_gdi_delete_selected_font,
     "Wine's DeleteObject deletes a font still selected into a DC, where Windows refuses"},
    {"gdi_stock_font", &check_gdi_stock_font},
    {"gdi_text_metrics", &check_gdi_text_metrics},
    {"gdi_dib_and_text", &check_gdi_dib_and_text},
    {"gdi_monochrome", &check_gdi_monochrome},
};

}  // namespace

std::span<const ContractCheck> gdi_checks() { return GDI; }

}  // namespace ondrivel::contract
