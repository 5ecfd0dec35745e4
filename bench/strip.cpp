// The strip's per-tick and per-layout work over the simulated Windows: a draw with nothing
// changed, a draw with one changed value, and a full relayout, at 96 and 192 DPI. Heap
// allocations per iteration are counted by the global operator new below.
//
// The figures are the program's: the sim's logging is off, its GDI draws at once instead of
// batching (no copy of the memory under each call to check at the flush), and text output
// goes through SolidTextGdi, which fills each glyph box with full coverage instead of the
// sim's per-pixel antialiasing blend: that work is the system's, not the program's.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "common/text.hpp"
#include "platform/constants.hpp"
#include "platform/sim/sim.hpp"
#include "render/draw.hpp"
#include "render/layout.hpp"

#include "support/allocation_counter.hpp"

using ondrivel::bench::allocations;

namespace ondrivel {
namespace {

constexpr std::uint64_t GIB = 1ull << 30;

std::intptr_t quiet_proc(void*, WindowHandle, std::uint32_t, std::uintptr_t, std::intptr_t) { return 0; }

// The sim's GDI, except that text output draws each glyph box with full coverage in the
// text colour (the sim's metrics, clip and selected bitmap; the call still goes through the
// sim, without text, so its checks and faults stay).
class SolidTextGdi final : public Gdi {
public:
    explicit SolidTextGdi(sim::SimWindows& sim) : sim_(sim) {}

    DcHandle create_compatible_dc() override { return sim_.create_compatible_dc(); }
    bool delete_dc(DcHandle dc) override { return sim_.delete_dc(dc); }
    GdiObjectHandle select_object(DcHandle dc, GdiObjectHandle object) override { return sim_.select_object(dc, object); }
    bool delete_object(GdiObjectHandle object) override { return sim_.delete_object(object); }
    GdiObjectHandle stock_default_gui_font() override { return sim_.stock_default_gui_font(); }
    FontHandle create_font(std::int32_t height, std::int32_t weight, std::u16string_view face) override {
        return sim_.create_font(height, weight, face);
    }
    std::optional<Size> text_extent(DcHandle dc, std::u16string_view text) override { return sim_.text_extent(dc, text); }
    std::optional<std::int32_t> text_ascent(DcHandle dc) override { return sim_.text_ascent(dc); }
    DibSection create_dib_section(DcHandle dc, std::int32_t width, std::int32_t height) override {
        return sim_.create_dib_section(dc, width, height);
    }
    BitmapHandle create_monochrome_bitmap(std::int32_t width, std::int32_t height, std::span<const std::uint8_t> bits) override {
        return sim_.create_monochrome_bitmap(width, height, bits);
    }
    bool set_background_transparent(DcHandle dc) override { return sim_.set_background_transparent(dc); }
    bool set_text_color(DcHandle dc, std::uint32_t colorref) override { return sim_.set_text_color(dc, colorref); }
    bool flush() override { return sim_.flush(); }

    bool ext_text_out_clipped(DcHandle dc, std::int32_t x, std::int32_t y, Rect clip, std::u16string_view text) override {
        if (!sim_.ext_text_out_clipped(dc, x, y, clip, u"")) return false;
        const sim::SimDc& state = sim_.gdi.dcs.at(dc.value);
        sim::SimBitmap& bitmap = sim_.gdi.bitmaps.at(state.bitmap);
        if (!bitmap.dib) return true;
        const sim::SimFont& font = sim_.gdi.fonts.at(state.font);
        const std::int64_t advance = sim::glyph_advance(font.height, font.weight);
        const std::int64_t top = std::max<std::int64_t>(y, std::max(clip.top, 0));
        const std::int64_t bottom =
            std::min<std::int64_t>(y + sim::font_ascent(font.height), std::min(clip.bottom, bitmap.height));
        const std::int64_t clip_left = std::max(clip.left, 0);
        const std::int64_t clip_right = std::min(clip.right, bitmap.width);
        // Blue, green, red from the COLORREF; the alpha byte is the program's to write.
        const std::uint32_t ink = (state.text_color >> 16 & 0xFF) | (state.text_color & 0xFF00) | (state.text_color & 0xFF) << 16;
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (is_white_space(text[i])) continue;
            const std::int64_t left = std::max(x + static_cast<std::int64_t>(i) * advance, clip_left);
            const std::int64_t right = std::min(x + static_cast<std::int64_t>(i + 1) * advance - 1, clip_right);
            for (std::int64_t row = top; row < bottom; ++row) {
                std::uint8_t* pixel =
                    bitmap.pixels.data() +
                    (static_cast<std::size_t>(row) * static_cast<std::size_t>(bitmap.width) + static_cast<std::size_t>(left)) * 4;
                for (std::int64_t column = left; column < right; ++column, pixel += 4) std::memcpy(pixel, &ink, sizeof ink);
            }
        }
        return true;
    }

private:
    sim::SimWindows& sim_;
};

// A machine with two graphics adapters, one with memory to show: 11 cells.
struct Scene {
    explicit Scene(std::uint32_t dpi) {
        sim.logging = false;
        sim.gdi.batching = sim::GdiBatching::Immediate;
        sim.user.monitor.dpi = dpi;
        (void)sim.register_class(u"KESTRO.Ondrivel.Overlay", &quiet_proc, nullptr);
        strip_window.reset(sim,
                           sim.create_window(STRIP_EX_STYLE, u"KESTRO.Ondrivel.Overlay", u"KESTRO Ondrivel", WS_POPUP_STYLE));
        strip.mem_dc.reset(sim, sim.create_compatible_dc());
        GpuAdapter integrated;
        integrated.short_name = "UHD 770";
        integrated.dedicated_memory = 128ull << 20;
        integrated.node_count = 1;
        GpuAdapter discrete;
        discrete.short_name = "RTX 4070";
        discrete.dedicated_memory = 12 * GIB;
        discrete.node_count = 1;
        adapters = {integrated, discrete};
        readings.cpu = 12.0;
        readings.memory = MemoryReading{6 * GIB, 16 * GIB};
        readings.gpu = {GpuReading{3.0, {}}, GpuReading{41.0, 3 * GIB}};
        (void)relayout_strip(platform, strip, inputs());
    }
    ~Scene() { release_strip(platform, strip); }

    [[nodiscard]] StripInputs inputs() const { return StripInputs{readings, adapters, strip_window.get(), Corner::BottomRight}; }

    sim::SimWindows sim;
    SolidTextGdi gdi{sim};
    Platform platform{sim, sim, sim, sim, gdi, sim, sim};
    UniqueWindow strip_window;
    OverlaySurface strip;
    Readings readings;
    std::vector<GpuAdapter> adapters;
};

void report_allocations(benchmark::State& state, std::size_t before) {
    state.counters["allocs"] =
        benchmark::Counter(static_cast<double>(allocations.load() - before), benchmark::Counter::kAvgIterations);
}

void BM_DrawNoChange(benchmark::State& state) {
    Scene scene(static_cast<std::uint32_t>(state.range(0)));
    const Platform& platform = scene.platform;
    const StripInputs inputs = scene.inputs();
    const std::size_t before = allocations.load();
    for (auto _ : state) draw_overlay(platform, scene.strip, inputs);
    report_allocations(state, before);
}

void BM_DrawOneValue(benchmark::State& state) {
    Scene scene(static_cast<std::uint32_t>(state.range(0)));
    const Platform& platform = scene.platform;
    const StripInputs inputs = scene.inputs();
    bool flip = false;
    const std::size_t before = allocations.load();
    for (auto _ : state) {
        flip = !flip;
        scene.readings.cpu = flip ? 13.0 : 12.0;
        draw_overlay(platform, scene.strip, inputs);
    }
    report_allocations(state, before);
}

void BM_Relayout(benchmark::State& state) {
    Scene scene(static_cast<std::uint32_t>(state.range(0)));
    const Platform& platform = scene.platform;
    const StripInputs inputs = scene.inputs();
    const std::size_t before = allocations.load();
    for (auto _ : state) benchmark::DoNotOptimize(relayout_strip(platform, scene.strip, inputs));
    report_allocations(state, before);
}

// The mask alone: one square root per pixel.
void BM_BackgroundMask(benchmark::State& state) {
    const DerivedSizes sizes = derive_sizes(static_cast<std::uint32_t>(state.range(0)));
    const std::int32_t width = 30 * sizes.height;
    for (auto _ : state) benchmark::DoNotOptimize(background_mask(width, sizes.height, sizes.corner_radius));
}

BENCHMARK(BM_DrawNoChange)->Arg(96)->Arg(192);
BENCHMARK(BM_DrawOneValue)->Arg(96)->Arg(192);
BENCHMARK(BM_Relayout)->Arg(96)->Arg(192);
BENCHMARK(BM_BackgroundMask)->Arg(96)->Arg(192);

}  // namespace
}  // namespace ondrivel

BENCHMARK_MAIN();
