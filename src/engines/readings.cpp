#include "engines/readings.hpp"

#include <algorithm>

namespace ondrivel {

std::optional<MemoryReading> sample_memory(Kernel& kernel) {
    const std::optional<MemoryStatus> status = kernel.global_memory_status();
    if (!status) return std::nullopt;
    MemoryReading reading;
    reading.total = status->total_phys;
    reading.used = status->total_phys > status->avail_phys ? status->total_phys - status->avail_phys : 0;
    return reading;
}

Samplers open_samplers(const Platform& platform, DiscoveryRetries retries) {
    Samplers samplers = open_graphics_samplers(platform, retries);
    open_processor_sampler(platform, samplers);
    return samplers;
}

Samplers open_graphics_samplers(const Platform& platform, DiscoveryRetries retries) {
    Samplers samplers;
    samplers.gpu_sampler = open_gpu_sampler(platform, retries);
    return samplers;
}

void open_processor_sampler(const Platform& platform, Samplers& samplers) { samplers.cpu_sampler = open_cpu_sampler(platform); }

Readings first_readings(const Platform& platform, const Samplers& samplers) {
    Readings readings;
    reset_gpu_readings(samplers.gpu_sampler, readings);
    readings.memory = sample_memory(platform.kernel);
    return readings;
}

ReadingsChange update_readings(const Platform& platform, Samplers& samplers, Readings& readings) {
    if (const std::optional<double> load = sample_cpu(platform, samplers.cpu_sampler)) readings.cpu = load;

    const GpuSampleResult gpu = sample_gpu(platform, samplers.gpu_sampler);
    if (gpu.adapter_list == AdapterListChange::Replaced) {
        // The sample follows the old list; the new adapters start without values.
        reset_gpu_readings(samplers.gpu_sampler, readings);
        return ReadingsChange::Relayout;
    }

    const std::size_t merged = std::min(gpu.readings.size(), readings.gpu.size());
    for (std::size_t i = 0; i < merged; ++i) {
        if (gpu.readings[i].load) readings.gpu[i].load = gpu.readings[i].load;
        if (gpu.readings[i].dedicated_used) readings.gpu[i].dedicated_used = gpu.readings[i].dedicated_used;
    }

    const std::optional<MemoryReading> memory = sample_memory(platform.kernel);
    if (!memory) return ReadingsChange::Redraw;
    const bool same_total = readings.memory && readings.memory->total == memory->total;
    readings.memory = memory;
    return same_total ? ReadingsChange::Redraw : ReadingsChange::Relayout;
}

void reset_gpu_readings(const GpuSampler& gpu, Readings& readings) { readings.gpu.assign(gpu.adapters.size(), GpuReading{}); }

void reset_baselines(const Platform& platform, Samplers& samplers) {
    restart_cpu_baseline(platform, samplers.cpu_sampler);
    restart_gpu_baseline(platform, samplers.gpu_sampler);
}

void close_samplers(Samplers& samplers) {
    close_cpu_sampler(samplers.cpu_sampler);
    close_gpu_sampler(samplers.gpu_sampler);  // the adapter list, then the engine sampler
}

}  // namespace ondrivel
