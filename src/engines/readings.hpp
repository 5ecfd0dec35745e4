#pragma once
// The readings: every value the strip shows, each with the sampler behind it, declared once in
// one list (READINGS, below), and what drives them all from that list: opening, the sampling
// cycle that updates the values once a tick, the restart of the references, closing, and each
// reading once as it came, for the probe.
//
// Every sampler has one shape: open (its reference taken where it needs one), sample (a value,
// or nothing to say this time), restart (a fresh reference, no value), close (its OS resources
// released). The program and the probe reach the samplers only through the functions here.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "engines/cpu_sampler.hpp"
#include "engines/gpu_sampler.hpp"
#include "engines/reading_values.hpp"
#include "platform/kernel.hpp"
#include "platform/platform.hpp"

namespace ondrivel {

enum class ReadingsChange { Relayout, Redraw };

// The memory reading has no state of its own: it is only ever sampled.
[[nodiscard]] std::optional<MemoryReading> sample_memory(Kernel& kernel);

// Every sampler with state, held by the App (and by the probe) as one record.
struct Samplers {
    CpuSampler cpu_sampler;
    GpuSampler gpu_sampler;
};

// ---------------------------------------------------------------------------------------
// The entries of the list. Each names its reading as the strip and the probe spell it, says
// when its sampler opens, and gives the sampler's open, sample, restart and close and where
// its value lives in `Readings`: `first` sets the value shown before the first tick and
// `merge` puts a tick's sample into it.

// When a sampler opens. Start-up opens every stage in one go; the probe reports on the
// adapters between the two, so that what opens after them takes its reference only then.
enum class OpenStage { WithAdapters, AfterAdapters };

// What merging one reading's sample asked of the cycle.
enum class Merged {
    Redraw,    // values only
    Relayout,  // the strip's geometry may have changed
    // The adapter list was replaced: a re-layout, and the readings after this one in the list
    // are not taken this tick.
    EndsCycle,
};

// A reading without a sampler of its own: nothing to open, restart or close.
struct WithoutSampler {
    static constexpr OpenStage OPENS = OpenStage::AfterAdapters;
    static void open(const Platform&, Samplers&, DiscoveryRetries) {}
    static void restart(const Platform&, Samplers&) {}
    static void close(Samplers&) {}
};

// The processor's load: "% Processor Utility", or the share of non-idle system time.
struct CpuEntry {
    static constexpr std::string_view NAME = "CPU";
    static constexpr OpenStage OPENS = OpenStage::AfterAdapters;
    using Sample = std::optional<double>;
    static void open(const Platform& platform, Samplers& samplers, DiscoveryRetries) {
        samplers.cpu_sampler = open_cpu_sampler(platform);
    }
    static Sample sample(const Platform& platform, Samplers& samplers) { return sample_cpu(platform, samplers.cpu_sampler); }
    static void restart(const Platform& platform, Samplers& samplers) { restart_cpu_baseline(platform, samplers.cpu_sampler); }
    static void close(Samplers& samplers) { close_cpu_sampler(samplers.cpu_sampler); }
    static void first(const Platform&, const Samplers&, Readings& readings) { readings.cpu.reset(); }
    static Merged merge(Sample sample, const Samplers&, Readings& readings);
};

// Every adapter's load and dedicated memory in use; the adapter list itself opens with it.
struct GpuEntry {
    static constexpr std::string_view NAME = "GPU";
    static constexpr OpenStage OPENS = OpenStage::WithAdapters;
    using Sample = GpuSampleResult;
    static void open(const Platform& platform, Samplers& samplers, DiscoveryRetries retries) {
        samplers.gpu_sampler = open_gpu_sampler(platform, retries);
    }
    static Sample sample(const Platform& platform, Samplers& samplers) { return sample_gpu(platform, samplers.gpu_sampler); }
    static void restart(const Platform& platform, Samplers& samplers) { restart_gpu_baseline(platform, samplers.gpu_sampler); }
    static void close(Samplers& samplers) { close_gpu_sampler(samplers.gpu_sampler); }
    static void first(const Platform&, const Samplers& samplers, Readings& readings);
    static Merged merge(Sample sample, const Samplers& samplers, Readings& readings);
};

// Physical memory in use, of the total.
struct MemoryEntry : WithoutSampler {
    static constexpr std::string_view NAME = "MEM";
    using Sample = std::optional<MemoryReading>;
    static Sample sample(const Platform& platform, Samplers&) { return sample_memory(platform.kernel); }
    static void first(const Platform& platform, const Samplers&, Readings& readings) {
        readings.memory = sample_memory(platform.kernel);
    }
    static Merged merge(Sample sample, const Samplers&, Readings& readings);
};

template <class... Entries>
struct ReadingList {
    static constexpr std::size_t COUNT = sizeof...(Entries);
    static constexpr std::array<std::string_view, COUNT> NAMES{Entries::NAME...};
    // One sample of each reading, in the list's order.
    using Samples = std::tuple<typename Entries::Sample...>;

    // Calls `action` with each entry's type (std::type_identity) in the list's order, until it
    // returns false.
    template <class Action>
    static void each_while(Action&& action) {
        (void)(action(std::type_identity<Entries>{}) && ...);
    }
    // The same for every entry.
    template <class Action>
    static void each(Action&& action) {
        (action(std::type_identity<Entries>{}), ...);
    }
    // An entry's position in the list (COUNT for a type that is none of its entries).
    template <class Entry>
    static constexpr std::size_t index_of() {
        constexpr std::array<bool, COUNT> is_entry{std::is_same_v<Entry, Entries>...};
        for (std::size_t i = 0; i < COUNT; ++i) {
            if (is_entry[i]) return i;
        }
        return COUNT;
    }
};

// Every reading, in the cycle's order: a tick samples and merges them one after the other,
// the probe prints their values and what each read cost in this order, a restart and teardown
// go through them in this order, and a stage of opening too (the graphics, whose stage comes
// first, open before the processor). The GPU sample can end a tick (a replaced adapter
// list): the readings after it here are then not taken that tick, as memory is not. A new
// reading is one entry above and its place here; see the README for the rest of its way.
inline constexpr ReadingList<CpuEntry, GpuEntry, MemoryEntry> READINGS{};

// ---------------------------------------------------------------------------------------
// Driven from the list.

// Opens every sampler, stage by stage, each stage in the list's order: the adapters and the
// engine sampler, then the processor's.
[[nodiscard]] Samplers open_samplers(const Platform& platform, DiscoveryRetries retries);
// Opens the samplers of one stage, in the list's order (for the probe, which reports on the
// adapters in between).
void open_samplers(const Platform& platform, Samplers& samplers, DiscoveryRetries retries, OpenStage stage);
// The values shown before the first tick: the memory reading, taken now, and every other value
// absent (one GPU entry per adapter).
[[nodiscard]] Readings first_readings(const Platform& platform, const Samplers& samplers);
// One sampling cycle: every reading in the list's order, with the keep-the-last-value rule.
// A sample that replaced the adapter list ends the cycle with the GPU values absent, one per
// new adapter, and the readings after it not taken.
[[nodiscard]] ReadingsChange update_readings(const Platform& platform, Samplers& samplers, Readings& readings);
// One GPU entry per adapter, every value absent: after the adapter list was replaced.
void reset_gpu_readings(const GpuSampler& gpu, Readings& readings);
// Restarts every reference sample (processor, engine counters, nodes); values untouched.
void reset_baselines(const Platform& platform, Samplers& samplers);
// Releases what the samplers hold, in teardown's order: the processor's query, the adapter
// list, the engine sampler.
void close_samplers(Samplers& samplers);

// Each reading once, as it came, in the list's order: absent where a sampler had nothing to
// say, nothing merged and nothing kept. The probe prints these.
using SampledValues = decltype(READINGS)::Samples;
template <class Entry>
[[nodiscard]] const typename Entry::Sample& sampled(const SampledValues& values) {
    return std::get<READINGS.index_of<Entry>()>(values);
}

// Samples every reading once, the GPU's even when it replaced the adapter list; `mark` runs
// before the first read and after each (READINGS.COUNT + 1 times), so that a caller can
// measure what each read cost.
template <class Mark>
[[nodiscard]] SampledValues sample_each(const Platform& platform, Samplers& samplers, Mark&& mark) {
    SampledValues values;
    mark();
    READINGS.each([&]<class Entry>(std::type_identity<Entry>) {
        std::get<READINGS.index_of<Entry>()>(values) = Entry::sample(platform, samplers);
        mark();
    });
    return values;
}

}  // namespace ondrivel
