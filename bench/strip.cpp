// The strip's per-tick and per-layout work over the simulated Windows: a draw with nothing
// changed, a draw with one changed value, and a full relayout, at 96 and 192 DPI. Heap
// allocations per iteration are counted by the global operator new below.
//
// The figures are the program's: the sim's logging is off, its GDI draws at once instead of
// batching (no copy of the memory under each call to check at the flush), and its glyphs are
// solid, full coverage in the text colour instead of the per-pixel antialiasing blend: that
// work is the system's, not the program's.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "platform/constants.hpp"
#include "platform/sim/sim.hpp"
#include "render/cells.hpp"
#include "render/draw.hpp"
#include "render/layout.hpp"

#include "support/allocation_counter.hpp"

using ondrivel::bench::allocations;

namespace ondrivel {
namespace {

constexpr std::uint64_t GIB = 1ull << 30;

std::intptr_t quiet_proc(void*, WindowHandle, std::uint32_t, std::uintptr_t, std::intptr_t) { return 0; }

// A machine with two graphics adapters, one with memory to show: 11 cells.
struct Scene {
    explicit Scene(std::uint32_t dpi) {
        sim.logging = false;
        sim.gdi.batching = sim::GdiBatching::Immediate;
        sim.gdi.glyphs = sim::GlyphCoverage::Solid;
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

    // The cells built from the readings, as the program builds them for each draw or layout.
    [[nodiscard]] StripInputs inputs() const {
        return StripInputs{build_cells(readings, adapters), strip_window.get(), Corner::BottomRight};
    }

    sim::SimWindows sim;
    const Platform& platform = sim.platform();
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
    const std::size_t before = allocations.load();
    for (auto _ : state) draw_overlay(platform, scene.strip, scene.inputs());
    report_allocations(state, before);
}

void BM_DrawOneValue(benchmark::State& state) {
    Scene scene(static_cast<std::uint32_t>(state.range(0)));
    const Platform& platform = scene.platform;
    bool flip = false;
    const std::size_t before = allocations.load();
    for (auto _ : state) {
        flip = !flip;
        scene.readings.cpu = flip ? 13.0 : 12.0;
        draw_overlay(platform, scene.strip, scene.inputs());
    }
    report_allocations(state, before);
}

void BM_Relayout(benchmark::State& state) {
    Scene scene(static_cast<std::uint32_t>(state.range(0)));
    const Platform& platform = scene.platform;
    const std::size_t before = allocations.load();
    for (auto _ : state) benchmark::DoNotOptimize(relayout_strip(platform, scene.strip, scene.inputs()));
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
