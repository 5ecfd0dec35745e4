#pragma once
// The values the strip shows, and the sampling cycle that updates them once a tick.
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

[[nodiscard]] std::optional<MemoryReading> sample_memory(Kernel& kernel);

// One sampling cycle: processor, graphics, memory, with the keep-the-last-value rule.
[[nodiscard]] ReadingsChange update_readings(const Platform& platform, CpuSampler& cpu, GpuSampler& gpu, Readings& readings);

// One entry per adapter, every value absent.
void reset_gpu_readings(const GpuSampler& gpu, Readings& readings);

// Restarts every reference sample (processor, engine counters, nodes); values untouched.
void reset_baselines(const Platform& platform, CpuSampler& cpu, GpuSampler& gpu);

}  // namespace ondrivel
