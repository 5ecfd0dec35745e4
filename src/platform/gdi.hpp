#pragma once
// GDI (gdi32).
// The rules every backend keeps are in platform/platform.hpp.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "common/types.hpp"
#include "platform/handles.hpp"

namespace ondrivel {

inline constexpr std::int32_t FW_NORMAL_WEIGHT = 400;
inline constexpr std::int32_t FW_SEMIBOLD_WEIGHT = 600;

struct DibSection {
    BitmapHandle bitmap;             // none on failure
    std::uint8_t* pixels = nullptr;  // 32-bit BGRA, top-down, zero-filled at creation
};

class Gdi {
public:
    virtual ~Gdi() = default;
    // CreateCompatibleDC(NULL).
    [[nodiscard]] virtual DcHandle create_compatible_dc() = 0;
    virtual bool delete_dc(DcHandle dc) = 0;
    // SelectObject: returns the object that was selected before (none on failure).
    virtual GdiObjectHandle select_object(DcHandle dc, GdiObjectHandle object) = 0;
    // DeleteObject (fails for an object still selected into a DC, as on Windows).
    virtual bool delete_object(GdiObjectHandle object) = 0;
    // GetStockObject(DEFAULT_GUI_FONT): never needs deleting.
    [[nodiscard]] virtual GdiObjectHandle stock_default_gui_font() = 0;
    // CreateFontW(height, 0, 0, 0, weight, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
    //             CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY, DEFAULT_PITCH | FF_DONTCARE, face).
    [[nodiscard]] virtual FontHandle create_font(std::int32_t height, std::int32_t weight, std::u16string_view face) = 0;
    // GetTextExtentPoint32W with the font selected in `dc`.
    [[nodiscard]] virtual std::optional<Size> text_extent(DcHandle dc, std::u16string_view text) = 0;
    // GetTextMetricsW: tmAscent of the selected font.
    [[nodiscard]] virtual std::optional<std::int32_t> text_ascent(DcHandle dc) = 0;
    // CreateDIBSection(dc or NULL, 32-bit top-down BI_RGB width x height, DIB_RGB_COLORS, &bits, NULL, 0).
    [[nodiscard]] virtual DibSection create_dib_section(DcHandle dc, std::int32_t width, std::int32_t height) = 0;
    // CreateBitmap(width, height, 1, 1, bits): a monochrome bitmap, rows padded to 16-bit words.
    [[nodiscard]] virtual BitmapHandle create_monochrome_bitmap(std::int32_t width, std::int32_t height,
                                                                std::span<const std::uint8_t> bits) = 0;
    // SetBkMode(dc, TRANSPARENT).
    virtual bool set_background_transparent(DcHandle dc) = 0;
    // SetTextColor(dc, colorref 0x00BBGGRR).
    virtual bool set_text_color(DcHandle dc, std::uint32_t colorref) = 0;
    // ExtTextOutW(dc, x, y, ETO_CLIPPED, &clip, text, length, NULL).
    virtual bool ext_text_out_clipped(DcHandle dc, std::int32_t x, std::int32_t y, Rect clip, std::u16string_view text) = 0;
    // GdiFlush.
    virtual bool flush() = 0;
};

// Owners of the handles the program keeps beyond one call.
namespace detail {
inline void delete_font(Gdi& gdi, FontHandle h) { (void)gdi.delete_object(gdi_object(h)); }
inline void delete_bitmap(Gdi& gdi, BitmapHandle h) { (void)gdi.delete_object(gdi_object(h)); }
inline void delete_dc(Gdi& gdi, DcHandle h) { (void)gdi.delete_dc(h); }
}  // namespace detail

using UniqueFont = Unique<FontHandle, Gdi, &detail::delete_font>;
using UniqueBitmap = Unique<BitmapHandle, Gdi, &detail::delete_bitmap>;
using UniqueDc = Unique<DcHandle, Gdi, &detail::delete_dc>;

// The one owner of a selection: selects an object into a DC and puts the object it replaced
// back when reset, moved over or destroyed. Empty when the selection failed (SelectObject gave
// no previous object), and then it puts nothing back. Move-only: one restore per selection.
class SelectGuard {
public:
    SelectGuard() = default;
    SelectGuard(Gdi& gdi, DcHandle dc, GdiObjectHandle object) : gdi_(&gdi), dc_(dc), previous_(gdi.select_object(dc, object)) {}
    SelectGuard(SelectGuard&& other) noexcept
        : gdi_(std::exchange(other.gdi_, nullptr)), dc_(other.dc_), previous_(std::exchange(other.previous_, {})) {}
    SelectGuard& operator=(SelectGuard&& other) noexcept {
        if (this != &other) {
            reset();
            gdi_ = std::exchange(other.gdi_, nullptr);
            dc_ = other.dc_;
            previous_ = std::exchange(other.previous_, {});
        }
        return *this;
    }
    SelectGuard(const SelectGuard&) = delete;
    SelectGuard& operator=(const SelectGuard&) = delete;
    ~SelectGuard() { reset(); }

    // Puts the previous object back now; the guard is empty afterwards.
    void reset() {
        if (gdi_ != nullptr && previous_) (void)gdi_->select_object(dc_, previous_);
        gdi_ = nullptr;
        previous_ = {};
    }
    [[nodiscard]] explicit operator bool() const { return gdi_ != nullptr && static_cast<bool>(previous_); }
    // The object the selection replaced, none when empty.
    [[nodiscard]] GdiObjectHandle previous() const { return previous_; }

private:
    Gdi* gdi_ = nullptr;
    DcHandle dc_;
    GdiObjectHandle previous_;
};

}  // namespace ondrivel
