#pragma once
// The strip's layout, drawing state and placement in a corner of the primary monitor.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/gdi.hpp"
#include "platform/platform.hpp"
#include "render/cells.hpp"

namespace ondrivel {

// Stored as a REG_DWORD 0..3.
enum class Corner : std::uint32_t { BottomRight = 0, BottomLeft = 1, TopRight = 2, TopLeft = 3 };

// Where one cell sits in the strip, as a box inside a slot. The box is where the text goes:
// `x` and `width`, the width measured from the cell's measuring text, the text aligned in it.
// The slot is the run of columns the cell owns in the bitmap, [slot_left, slot_right): its box
// and half the gap on either side (the first from column 0, the last to the strip's width).
// Neighbouring slots touch and together cover every column once, so a redraw that clears,
// clips and composes a cell within its slot leaves every other cell's pixels alone.
struct CellLayout {
    std::int32_t x = 0;  // the box
    std::int32_t width = 0;
    std::int32_t slot_left = 0;  // the slot
    std::int32_t slot_right = 0;
    CellKind kind = CellKind::Label;
};

struct DrawnCell {
    std::string text;
    std::uint32_t color = 0;
    friend bool operator==(const DrawnCell&, const DrawnCell&) = default;
};

// The strip's drawing state: its memory DC and everything drawn into it, and where it stands.
// (The strip and the overlay are one thing: the types say overlay, the rest says strip.)
struct OverlaySurface {
    UniqueDc mem_dc;
    UniqueFont font_regular;
    UniqueFont font_semibold;
    UniqueBitmap dib;
    // Holds the DIB in mem_dc from one re-layout to the next (text is drawn and the window
    // updated from there) and puts back the bitmap it replaced; declared after `dib` so that
    // it lets go of the DIB before the DIB is deleted.
    SelectGuard dib_selection;
    std::uint8_t* pixels = nullptr;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t text_y = 0;
    std::vector<std::uint8_t> background_mask;
    std::vector<CellLayout> layouts;
    std::optional<std::vector<DrawnCell>> last_cells;
    bool last_update_ok = false;
    std::int32_t last_update_x = 0;
    std::int32_t last_update_y = 0;
    std::int32_t last_update_width = 0;
    std::int32_t last_update_height = 0;
    std::int32_t screen_x = 0;
    std::int32_t screen_y = 0;
    // Detail texts that came out wider than the box measured from their measuring text (memory
    // in use above the total can have more digits), by measuring text; every re-layout sizes
    // such a box to fit the text too. Entries are only ever replaced by wider texts, so a box
    // grows and never shrinks back.
    std::map<std::string, std::string, std::less<>> wide_details;
    // A detail was drawn clipped: the strip wants a re-layout (the owner of the redraw asks
    // for it); cleared by the re-layout.
    bool relayout_wanted = false;
};

// Sizes that follow from the DPI (32-bit float rules, rounded half away from zero).
struct DerivedSizes {
    float font_size = 13.0f;
    std::int32_t side_inset = 9;
    std::int32_t height = 23;
    std::int32_t corner_radius = 5;  // before the W/2 and H/2 limits
    std::int32_t label_gap = 14;
    std::int32_t value_gap = 5;
    std::int32_t detail_gap = 6;
    std::int32_t margin = 8;
};
[[nodiscard]] DerivedSizes derive_sizes(std::uint32_t dpi);

// The slots around the laid-out boxes (x, width) in a strip of width `strip_width`.
void assign_slots(std::vector<CellLayout>& layouts, std::int32_t strip_width);
// Rounded-rectangle coverage, 0..236 per pixel, row-major.
[[nodiscard]] std::vector<std::uint8_t> background_mask(std::int32_t width, std::int32_t height, std::int32_t radius);
// Top-left screen position of a width x height strip in `corner` of `work_area`.
[[nodiscard]] Point corner_position(Corner corner, Rect work_area, std::int32_t width, std::int32_t height, std::uint32_t dpi);

// What one layout or draw works from: the cells, built for it from the readings and the
// adapter list (`build_cells`, by the App), the strip window and the corner.
struct StripInputs {
    std::vector<OverlayCell> cells;
    WindowHandle strip_window;
    Corner corner = Corner::BottomRight;
};

// Lays the strip out anew: monitor and DPI, fonts, boxes, slots, height and text line, DIB,
// mask, forgetting the last draw, position, then the full draw of the same cells. Returns the
// primary monitor's DPI.
[[nodiscard]] std::uint32_t relayout_strip(const Platform& platform, OverlaySurface& strip, StripInputs inputs);
// Keeps the strip window above others without moving, sizing or activating it.
void keep_strip_on_top(const Platform& platform, WindowHandle strip_window);
// Releases the strip's drawing objects in order (DIB, fonts, DC) and its lists.
void release_strip(const Platform& platform, OverlaySurface& strip);

}  // namespace ondrivel
