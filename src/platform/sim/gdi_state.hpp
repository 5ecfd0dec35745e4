#pragma once
// The simulated Windows' GDI objects and drawing.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "common/types.hpp"
#include "platform/gdi.hpp"
#include "platform/handles.hpp"
#include "platform/sim/values.hpp"

namespace ondrivel::sim {

// GDI.
struct SimFont {
    std::int32_t height = 0;
    std::int32_t weight = FW_NORMAL_WEIGHT;
    std::u16string face;
    bool stock = false;
};

struct SimBitmap {
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool dib = false;  // 32-bit BGRA top-down
    bool stock = false;
    std::vector<std::uint8_t> pixels;  // DIB: width * height * 4 bytes; monochrome: the bits as given
    std::uintptr_t selected_in = 0;    // the DC it is selected into, 0 when none
};

struct SimDc {
    std::uintptr_t font = STOCK_SYSTEM_FONT_VALUE;
    std::uintptr_t bitmap = STOCK_DEFAULT_BITMAP_VALUE;
    bool transparent = false;
    std::uint32_t text_color = 0;  // COLORREF 0x00BBGGRR
};

struct TextOutRecord {
    DcHandle dc;
    std::int32_t x = 0;
    std::int32_t y = 0;
    Rect clip;
    std::string text;  // UTF-8
    std::uint32_t text_color = 0;
    bool ok = false;
};

// When queued text output (and its opaque-background fill) reaches the bitmap's memory.
// GDI batches drawing calls that return a Boolean and runs the batch on GdiFlush, on a GDI
// call that returns anything else (SelectObject, CreateFontW, SetTextColor, SetBkMode...),
// when the batch limit or buffer is reached, and here also when the system itself reads
// the DC (UpdateLayeredWindowIndirect, CreateIconIndirect). Until then the DIB's memory, as
// the program sees it through the CreateDIBSection pointer, still holds the old pixels.
enum class GdiBatching {
    Batched,    // as documented; the batch limit and buffers are never reached
    Immediate,  // batch limit 1 (GdiSetBatchLimit(1)): every call draws at once
};

// How much of each pixel of a glyph box the text covers.
enum class GlyphCoverage {
    Antialiased,  // glyph_coverage(x, y), every partial value somewhere, as antialiased system text
    Solid,        // all of it: the text colour itself, for benchmarks (the blend is the system's work)
};

// One text output's drawing, but for the text itself.
struct TextPlacement {
    Rect bounds;  // the clip rectangle within the bitmap
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t font_height = 0;
    std::int32_t font_weight = 0;
    std::uint32_t text_color = 0;
    bool transparent = false;
};

struct QueuedTextOut {
    std::uintptr_t bitmap = 0;
    TextPlacement placement;
    std::u16string text;
    std::vector<std::uint8_t> memory_at_call;  // the bounds' pixels when the call was queued
};

struct GdiState {
    // Scripted.
    GdiBatching batching = GdiBatching::Batched;
    GlyphCoverage glyphs = GlyphCoverage::Antialiased;
    // Recorded.
    std::vector<QueuedTextOut> batch;  // drawing not yet in the bitmaps' memory
    std::map<std::uintptr_t, SimDc> dcs;
    std::map<std::uintptr_t, SimFont> fonts;      // with the stock fonts
    std::map<std::uintptr_t, SimBitmap> bitmaps;  // with the stock bitmap
    std::vector<TextOutRecord> text_outs;         // only while logging
    std::uint32_t flushes = 0;
};

}  // namespace ondrivel::sim
