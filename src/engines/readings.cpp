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

ReadingsChange update_readings(const Platform& platform, CpuSampler& cpu, GpuSampler& gpu, Readings& readings) {
    if (const std::optional<double> load = sample_cpu(platform, cpu)) readings.cpu = load;

    const std::vector<GpuReading> sample = sample_gpu(platform, gpu);
    if (gpu.adapters_changed) {
        // The sample follows the old list; the new adapters start without values.
        gpu.adapters_changed = false;
        reset_gpu_readings(gpu, readings);
        return ReadingsChange::Relayout;
    }

    const std::size_t merged = std::min(sample.size(), readings.gpu.size());
    for (std::size_t i = 0; i < merged; ++i) {
        if (sample[i].load) readings.gpu[i].load = sample[i].load;
        if (sample[i].dedicated_used) readings.gpu[i].dedicated_used = sample[i].dedicated_used;
    }

    const std::optional<MemoryReading> memory = sample_memory(platform.kernel);
    if (!memory) return ReadingsChange::Redraw;
    const bool same_total = readings.memory && readings.memory->total == memory->total;
    readings.memory = memory;
    return same_total ? ReadingsChange::Redraw : ReadingsChange::Relayout;
}

void reset_gpu_readings(const GpuSampler& gpu, Readings& readings) { readings.gpu.assign(gpu.adapters.size(), GpuReading{}); }

void reset_baselines(const Platform& platform, CpuSampler& cpu, GpuSampler& gpu) {
    restart_cpu_baseline(platform, cpu);
    if (gpu.engine) restart_engine_baseline(platform, *gpu.engine);
    for (GpuAdapter& adapter : gpu.adapters) clear_node_baseline(adapter);
}

}  // namespace ondrivel
