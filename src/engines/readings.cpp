/*
 * Runs the cycle that fills Readings from the samplers. The functions over Samplers visit the
 * READINGS list and leave the work to its entry types. In a cycle an entry's sample is merged
 * straight away; merging keeps the old value where a sample brings none and tells whether a redraw
 * is enough. The GPU readings match the sampler's adapters by position, so a replaced adapter list
 * resets them and ends the cycle.
 */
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

Merged CpuEntry::merge(Sample sample, const Samplers&, Readings& readings) {
    // An absent sample leaves the last value in place.
    if (sample) readings.cpu = sample;
    return Merged::Redraw;
}

void GpuEntry::first(const Platform&, const Samplers& samplers, Readings& readings) {
    reset_gpu_readings(samplers.gpu_sampler, readings);
}

Merged GpuEntry::merge(Sample sample, const Samplers& samplers, Readings& readings) {
    if (sample.adapter_list == AdapterListChange::Replaced) {
        // The sample follows the old list; the new adapters start without values.
        reset_gpu_readings(samplers.gpu_sampler, readings);
        return Merged::EndsCycle;
    }
    const std::size_t merged = std::min(sample.readings.size(), readings.gpu.size());
    for (std::size_t i = 0; i < merged; ++i) {
        // Fields are merged separately: a sample with memory but no load updates the memory and
        // keeps the earlier load.
        if (sample.readings[i].load) readings.gpu[i].load = sample.readings[i].load;
        if (sample.readings[i].dedicated_used) readings.gpu[i].dedicated_used = sample.readings[i].dedicated_used;
    }
    return Merged::Redraw;
}

Merged MemoryEntry::merge(Sample sample, const Samplers&, Readings& readings) {
    if (!sample) return Merged::Redraw;
    // Compared before the old reading is overwritten. The first successful sample has no earlier
    // total and so asks for a new layout, as a changed total does; a change in used memory alone
    // is a redraw.
    const bool same_total = readings.memory && readings.memory->total == sample->total;
    readings.memory = sample;
    return same_total ? Merged::Redraw : Merged::Relayout;
}

Samplers open_samplers(const Platform& platform, DiscoveryRetries retries) {
    Samplers samplers;
    // The list is walked once per stage, so entries that open with the adapters are done before
    // the later stage starts.
    for (const OpenStage stage : {OpenStage::WithAdapters, OpenStage::AfterAdapters})
        open_samplers(platform, samplers, retries, stage);
    return samplers;
}

void open_samplers(const Platform& platform, Samplers& samplers, DiscoveryRetries retries, OpenStage stage) {
    READINGS.each([&]<class Entry>(std::type_identity<Entry>) {
        if (Entry::OPENS == stage) Entry::open(platform, samplers, retries);
    });
}

Readings first_readings(const Platform& platform, const Samplers& samplers) {
    Readings readings;
    READINGS.each([&]<class Entry>(std::type_identity<Entry>) { Entry::first(platform, samplers, readings); });
    return readings;
}

ReadingsChange update_readings(const Platform& platform, Samplers& samplers, Readings& readings) {
    ReadingsChange change = ReadingsChange::Redraw;
    READINGS.each_while([&]<class Entry>(std::type_identity<Entry>) {
        const Merged merged = Entry::merge(Entry::sample(platform, samplers), samplers, readings);
        // Noted before the visitor returns false for EndsCycle, so a replaced adapter list still
        // reports Relayout. A later Redraw does not undo it.
        if (merged != Merged::Redraw) change = ReadingsChange::Relayout;
        return merged != Merged::EndsCycle;
    });
    return change;
}

void reset_gpu_readings(const GpuSampler& gpu, Readings& readings) { readings.gpu.assign(gpu.adapters.size(), GpuReading{}); }

void reset_baselines(const Platform& platform, Samplers& samplers) {
    READINGS.each([&]<class Entry>(std::type_identity<Entry>) { Entry::restart(platform, samplers); });
}

void close_samplers(Samplers& samplers) {
    READINGS.each([&]<class Entry>(std::type_identity<Entry>) { Entry::close(samplers); });
}

}  // namespace ondrivel
