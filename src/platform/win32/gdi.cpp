// GDI (gdi32).
#include "platform/win32/areas.hpp"

#include <limits>

namespace ondrivel::win32 {

namespace {

static_assert(sizeof(BITMAPINFOHEADER) == 40);

[[nodiscard]] HGDIOBJ gdi(GdiObjectHandle h) { return native<HGDIOBJ>(h); }

[[nodiscard]] bool fits_int(std::size_t length) { return length <= static_cast<std::size_t>(std::numeric_limits<int>::max()); }

}  // namespace

DcHandle Win32Gdi::create_compatible_dc() { return to_handle<DcHandle>(CreateCompatibleDC(nullptr)); }

bool Win32Gdi::delete_dc(DcHandle dc) { return DeleteDC(hdc(dc)) != FALSE; }

GdiObjectHandle Win32Gdi::select_object(DcHandle dc, GdiObjectHandle object) {
    const HGDIOBJ previous = SelectObject(hdc(dc), gdi(object));
    if (previous == nullptr || previous == HGDI_ERROR) return GdiObjectHandle{};
    return to_handle<GdiObjectHandle>(previous);
}

bool Win32Gdi::delete_object(GdiObjectHandle object) { return DeleteObject(gdi(object)) != FALSE; }

GdiObjectHandle Win32Gdi::stock_default_gui_font() { return to_handle<GdiObjectHandle>(GetStockObject(DEFAULT_GUI_FONT)); }

FontHandle Win32Gdi::create_font(std::int32_t height, std::int32_t weight, std::u16string_view face) {
    const std::wstring terminated_face = terminated(face);
    return to_handle<FontHandle>(CreateFontW(height, 0, 0, 0, weight, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                                             CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY, DEFAULT_PITCH | FF_DONTCARE,
                                             terminated_face.c_str()));
}

std::optional<Size> Win32Gdi::text_extent(DcHandle dc, std::u16string_view text) {
    if (!fits_int(text.size())) return std::nullopt;
    SIZE size{};
    if (!GetTextExtentPoint32W(hdc(dc), chars(text), static_cast<int>(text.size()), &size)) return std::nullopt;
    return Size{size.cx, size.cy};
}

std::optional<std::int32_t> Win32Gdi::text_ascent(DcHandle dc) {
    TEXTMETRICW metrics{};
    if (!GetTextMetricsW(hdc(dc), &metrics)) return std::nullopt;
    return metrics.tmAscent;
}

DibSection Win32Gdi::create_dib_section(DcHandle dc, std::int32_t width, std::int32_t height) {
    if (width <= 0 || height <= 0) return DibSection{};
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;  // top-down rows
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    const HBITMAP bitmap = CreateDIBSection(hdc(dc), &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (bitmap == nullptr || bits == nullptr) {
        if (bitmap != nullptr) DeleteObject(bitmap);
        return DibSection{};
    }
    // The section's memory comes from the system zero-filled.
    return DibSection{to_handle<BitmapHandle>(bitmap), static_cast<std::uint8_t*>(bits)};
}

BitmapHandle Win32Gdi::create_monochrome_bitmap(std::int32_t width, std::int32_t height, std::span<const std::uint8_t> bits) {
    if (width <= 0 || height <= 0) return BitmapHandle{};
    // CreateBitmap reads height rows of whole 16-bit words; a shorter buffer would be read past.
    const std::size_t row_bytes = (static_cast<std::size_t>(width) + 15) / 16 * 2;
    if (bits.size() < row_bytes * static_cast<std::size_t>(height)) return BitmapHandle{};
    return to_handle<BitmapHandle>(CreateBitmap(width, height, 1, 1, bits.data()));
}

bool Win32Gdi::set_background_transparent(DcHandle dc) { return SetBkMode(hdc(dc), TRANSPARENT) != 0; }

bool Win32Gdi::set_text_color(DcHandle dc, std::uint32_t colorref) { return SetTextColor(hdc(dc), colorref) != CLR_INVALID; }

bool Win32Gdi::ext_text_out_clipped(DcHandle dc, std::int32_t x, std::int32_t y, Rect clip, std::u16string_view text) {
    if (!fits_int(text.size())) return false;
    const RECT rect{clip.left, clip.top, clip.right, clip.bottom};
    return ExtTextOutW(hdc(dc), x, y, ETO_CLIPPED, &rect, chars(text), static_cast<UINT>(text.size()), nullptr) != FALSE;
}

bool Win32Gdi::flush() { return GdiFlush() != FALSE; }

}  // namespace ondrivel::win32
