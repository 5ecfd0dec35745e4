#pragma once
// The values the strip shows, the samplers behind them as one bundle, and the sampling cycle
// that updates the values once a tick.
//
// Every sampler has one shape: open (its reference taken where it needs one), sample (a value,
// or nothing to say this time), restart (a fresh reference, no value), close (its OS resources
// released). `Samplers` holds each sampler that has state, and the functions below drive them
// all: the program and the probe reach the samplers only through them, so a new reading is
// wired in here, in the cells and in the probe's line.
#include <cstdint>
#include <optional>
#include <vector>

#include "engines/cpu_sampler.hpp"
#include "engines/gpu_sampler.hpp"
#include "platform/kernel.hpp"
#include "platform/platform.hpp"

namespace ondrivel {

struct MemoryReading {
    std::uint64_t used = 0;   // ullTotalPhys - ullAvailPhys, 0 when avail is larger
    std::uint64_t total = 0;  // ullTotalPhys
};

struct Readings {
    std::optional<double> cpu;
    std::optional<MemoryReading> memory;
    std::vector<GpuReading> gpu;  // one per adapter, same order
};

enum class ReadingsChange { Relayout, Redraw };

// The memory reading has no state of its own: it is only ever sampled.
[[nodiscard]] std::optional<MemoryReading> sample_memory(Kernel& kernel);

// Every sampler with state. Held by the App (and by the probe) as one record; the order of
// the fields is the order of closing.
struct Samplers {
    CpuSampler cpu_sampler;
    GpuSampler gpu_sampler;
};

// Opens every sampler in start-up's order: the adapters, the engine sampler, the processor.
[[nodiscard]] Samplers open_samplers(const Platform& platform, DiscoveryRetries retries);
// The same in two steps, for the probe, which reports on the adapters in between: the
// graphics samplers (the adapters, the engine sampler) with the processor's left unopened,
// then the processor's.
[[nodiscard]] Samplers open_graphics_samplers(const Platform& platform, DiscoveryRetries retries);
void open_processor_sampler(const Platform& platform, Samplers& samplers);
// The values shown before the first tick: the memory reading, taken now, and every other value
// absent (one GPU entry per adapter).
[[nodiscard]] Readings first_readings(const Platform& platform, const Samplers& samplers);
// One sampling cycle: processor, graphics, memory, with the keep-the-last-value rule. A
// sample that replaced the adapter list ends the cycle with the GPU values absent, one per
// new adapter, and memory not read.
[[nodiscard]] ReadingsChange update_readings(const Platform& platform, Samplers& samplers, Readings& readings);
// One GPU entry per adapter, every value absent: after the adapter list was replaced.
void reset_gpu_readings(const GpuSampler& gpu, Readings& readings);
// Restarts every reference sample (processor, engine counters, nodes); values untouched.
void reset_baselines(const Platform& platform, Samplers& samplers);
// Releases what the samplers hold, in teardown's order: the processor's query, the adapter
// list, the engine sampler.
void close_samplers(Samplers& samplers);

// Each reading once, as it came, in the cycle's order: absent where a sampler had nothing to
// say, nothing merged and nothing kept. The probe prints these.
struct SampledValues {
    std::optional<double> cpu;
    GpuSampleResult gpu;
    std::optional<MemoryReading> memory;
};

// Samples every reading once; `mark` runs before the first read and after each, so that a
// caller can measure what each read cost.
template <class Mark>
[[nodiscard]] SampledValues sample_each(const Platform& platform, Samplers& samplers, Mark&& mark) {
    SampledValues values;
    mark();
    values.cpu = sample_cpu(platform, samplers.cpu_sampler);
    mark();
    values.gpu = sample_gpu(platform, samplers.gpu_sampler);
    mark();
    values.memory = sample_memory(platform.kernel);
    mark();
    return values;
}

}  // namespace ondrivel
