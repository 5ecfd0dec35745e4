#include "engines/gpu_sampler.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "common/clock.hpp"
#include "common/numeric.hpp"
#include "engines/engine_key.hpp"
#include "engines/load_math.hpp"

namespace ondrivel {

namespace {

// Node times of one sample stay on the stack up to this many nodes.
constexpr std::size_t INLINE_NODES = 64;

// Index of the first adapter whose LUID matches the instance's halves, or nothing.
std::optional<std::size_t> adapter_for(const std::vector<GpuAdapter>& adapters, std::uint32_t luid_high, std::uint32_t luid_low) {
    for (std::size_t i = 0; i < adapters.size(); ++i) {
        if (adapters[i].luid.low_part == luid_low && static_cast<std::uint32_t>(adapters[i].luid.high_part) == luid_high)
            return i;
    }
    return std::nullopt;
}

void add_busy(std::vector<EngineTotal>& totals, std::size_t adapter_index, std::uint32_t engine_id, std::int64_t busy) {
    for (EngineTotal& total : totals) {
        if (total.adapter_index == adapter_index && total.engine_id == engine_id) {
            total.busy = saturating_add(total.busy, busy);
            return;
        }
    }
    totals.push_back(EngineTotal{adapter_index, engine_id, busy});
}

// Sums the increase of every instance that has a predecessor into its engine's total.
// Both lists are sorted and unique, so one merge pass finds every predecessor.
void build_totals(const std::vector<GpuAdapter>& adapters, EngineSampler& engine) {
    engine.totals.clear();
    const std::vector<EngineSample>& previous = engine.previous;
    std::size_t j = 0;
    // Consecutive instances mostly belong to one adapter: remember the last match.
    std::uint32_t cached_high = 0;
    std::uint32_t cached_low = 0;
    std::optional<std::size_t> cached_index;
    bool cache_valid = false;

    for (const EngineSample& sample : engine.current) {
        const PackedKey key = pack_key(sample.key);
        PackedKey previous_key;
        while (j < previous.size() && key_less(previous_key = pack_key(previous[j].key), key)) ++j;
        if (j == previous.size()) break;
        if (!(previous_key == key)) continue;

        // An idle instance changes no total and no load.
        if (sample.running_time == previous[j].running_time) continue;
        const std::int64_t increase = running_time_increase(previous[j].running_time, sample.running_time);
        if (increase == 0) continue;

        if (!cache_valid || cached_high != sample.key.luid_high || cached_low != sample.key.luid_low) {
            cached_high = sample.key.luid_high;
            cached_low = sample.key.luid_low;
            cached_index = adapter_for(adapters, cached_high, cached_low);
            cache_valid = true;
        }
        if (!cached_index) continue;
        const std::uint32_t engine_id = static_cast<std::uint32_t>(sample.key.phys) * 65536u + sample.key.eng;
        add_busy(engine.totals, *cached_index, engine_id, increase);
    }
}

}  // namespace

GpuSampler open_gpu_sampler(const Platform& platform, DiscoveryRetries retries) {
    AdapterDiscovery discovery = discover_adapters_with_outcome(platform.kmt);
    GpuSampler sampler;
    sampler.adapters = std::move(discovery.adapters);
    if (retries == DiscoveryRetries::Planned) sampler.discovery_retry = plan_discovery_retry(discovery.outcome);
    sampler.engine = open_engine_sampler(platform);
    return sampler;
}

void restart_gpu_baseline(const Platform& platform, GpuSampler& sampler) {
    if (sampler.engine) restart_engine_baseline(platform, *sampler.engine);
    for (GpuAdapter& adapter : sampler.adapters) clear_node_baseline(adapter);
}

std::vector<std::optional<double>> sample_engine_loads(const Platform& platform, GpuSampler& sampler) {
    const std::size_t n = sampler.adapters.size();
    std::vector<std::optional<double>> loads(n);
    if (!sampler.engine) return loads;
    EngineSampler& engine = *sampler.engine;

    const std::optional<TimePoint> collected_at = collect_engine_sample(platform, engine);
    if (!collected_at) {
        engine.previous.clear();
        engine.last_sample_time.reset();
        if (++sampler.engine_failures >= ENGINE_FAILURE_LIMIT) {
            sampler.engine_failures = 0;
            if (!sampler.engine_reopened) {
                std::optional<EngineSampler> reopened = open_engine_sampler(platform);
                close_engine_sampler(engine);
                sampler.engine = std::move(reopened);
            } else {
                close_engine_sampler(engine);
                sampler.engine.reset();
            }
            sampler.engine_reopened = true;
            for (GpuAdapter& adapter : sampler.adapters) clear_node_baseline(adapter);
        }
        return loads;
    }

    const TimePoint now = *collected_at;
    const std::optional<TimePoint> previous_time = engine.last_sample_time;
    engine.last_sample_time = now;
    const std::uint64_t elapsed = previous_time ? elapsed_100ns(*previous_time, now) : 0;

    build_totals(sampler.adapters, engine);
    engine.current.swap(engine.previous);

    sampler.engine_failures = 0;
    if (!previous_time || elapsed == 0) return loads;

    std::fill(loads.begin(), loads.end(), 0.0);
    for (const EngineTotal& total : engine.totals) {
        const double share = busy_percent(total.busy, elapsed);
        if (std::isnan(share)) continue;
        std::optional<double>& load = loads[total.adapter_index];
        load = std::max(*load, share);
    }
    for (std::optional<double>& load : loads) load = clamp_percent(*load);
    return loads;
}

NodeResult sample_nodes(const Platform& platform, GpuAdapter& adapter) {
    const TimePoint now = platform.kernel.monotonic_now();

    std::array<std::int64_t, INLINE_NODES> inline_times{};
    std::vector<std::int64_t> heap_times;
    std::span<std::int64_t> times;
    if (adapter.node_count <= INLINE_NODES) {
        times = std::span<std::int64_t>(inline_times.data(), adapter.node_count);
    } else {
        heap_times.resize(adapter.node_count);
        times = heap_times;
    }
    for (std::uint32_t node = 0; node < adapter.node_count; ++node) {
        // A failed query leaves the old reference, so the next success measures the longer interval.
        if (platform.kmt.query_node_running_time(adapter.luid, node, times[node]) != STATUS_SUCCESS_CODE) {
            return NodeResult{NodeResult::Kind::Failed, 0.0};
        }
    }

    const auto take_reference = [&] {
        adapter.prev_node_times.assign(times.begin(), times.end());
        adapter.prev_node_sample_time = now;
    };
    if (!adapter.prev_node_sample_time || adapter.prev_node_times.size() != times.size()) {
        take_reference();
        return NodeResult{NodeResult::Kind::Pending, 0.0};
    }
    const std::uint64_t elapsed = elapsed_100ns(*adapter.prev_node_sample_time, now);
    if (elapsed == 0) {
        take_reference();
        return NodeResult{NodeResult::Kind::Pending, 0.0};
    }

    std::int64_t busiest = 0;
    for (std::size_t i = 0; i < times.size(); ++i) {
        busiest = std::max(busiest, running_time_increase(adapter.prev_node_times[i], times[i]));
    }
    take_reference();
    return NodeResult{NodeResult::Kind::Measured, std::min(busy_percent(busiest, elapsed), 100.0)};
}

void clear_node_baseline(GpuAdapter& adapter) {
    adapter.prev_node_times.clear();
    adapter.prev_node_sample_time.reset();
}

GpuSampleResult sample_gpu(const Platform& platform, GpuSampler& sampler) {
    const std::size_t n = sampler.adapters.size();
    GpuSampleResult result;
    std::vector<GpuReading>& readings = result.readings;
    readings.resize(n);
    bool query_failed = false;

    if (sampler.engine) {
        const std::vector<std::optional<double>> loads = sample_engine_loads(platform, sampler);
        for (std::size_t i = 0; i < n && i < loads.size(); ++i) readings[i].load = loads[i];
    } else {
        for (std::size_t i = 0; i < n; ++i) {
            const NodeResult node = sample_nodes(platform, sampler.adapters[i]);
            if (node.kind == NodeResult::Kind::Measured) readings[i].load = node.load;
            if (node.kind == NodeResult::Kind::Failed) query_failed = true;
        }
    }

    for (std::size_t i = 0; i < n && i < sampler.adapters.size(); ++i) {
        const GpuAdapter& adapter = sampler.adapters[i];
        if (shows_memory(adapter)) {
            std::uint64_t sum = 0;
            bool complete = true;
            for (std::uint32_t segment = 0; segment < adapter.segment_count; ++segment) {
                SegmentStatistics statistics;
                if (platform.kmt.query_segment_statistics(adapter.luid, segment, statistics) != STATUS_SUCCESS_CODE) {
                    query_failed = true;
                    complete = false;
                    break;
                }
                // Aperture segments are system memory mapped for the GPU, not its own.
                if (statistics.aperture == 0) sum = saturating_add_u64(sum, statistics.bytes_resident);
            }
            if (complete) readings[i].dedicated_used = sum;
        } else if (sampler.engine) {
            // Without node or segment queries, this keeps the adapter's statistics watched.
            AdapterStatistics statistics;
            if (platform.kmt.query_adapter_statistics(adapter.luid, statistics) != STATUS_SUCCESS_CODE) query_failed = true;
        }
    }

    bool rediscovered = false;
    if (query_failed) {
        if (++sampler.stat_failures >= STAT_FAILURE_LIMIT) {
            result.adapter_list = rediscover_adapters(platform.kmt, sampler);
            rediscovered = true;
        }
    } else {
        sampler.stat_failures = 0;
    }
    // Adapters missing from the last discovery (a driver still starting at sign-in) cause no
    // failing query of their own, so they are looked for on a backoff instead.
    if (!rediscovered && discovery_retry_due(sampler.discovery_retry))
        result.adapter_list = retry_discovery(platform.kmt, sampler);
    return result;
}

AdapterListChange retry_discovery(Kmt& kmt, GpuSampler& sampler) {
    const AdapterRediscovery rediscovery = rediscover_adapter_list(kmt, sampler.adapters);
    sampler.discovery_retry = plan_discovery_retry(rediscovery.outcome, sampler.discovery_retry);
    return rediscovery.list;
}

// A retry that also starts the count of failing ticks again.
AdapterListChange rediscover_adapters(Kmt& kmt, GpuSampler& sampler) {
    sampler.stat_failures = 0;
    return retry_discovery(kmt, sampler);
}

GpuMethod gpu_method(const GpuSampler& sampler) { return sampler.engine ? GpuMethod::Engines : GpuMethod::Nodes; }

std::string_view gpu_method_name(GpuMethod method) { return method == GpuMethod::Engines ? "Engines" : "Nodes"; }

void close_gpu_sampler(GpuSampler& sampler) {
    // Teardown's order: the adapter list, then the engine sampler (PdhCloseQuery).
    sampler.adapters = {};
    if (sampler.engine) {
        close_engine_sampler(*sampler.engine);
        sampler.engine.reset();
    }
}

}  // namespace ondrivel
