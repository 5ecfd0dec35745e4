#pragma once
// The per-tick GPU sample: engine counters or per-node statistics, dedicated memory in use,
// and re-discovery after repeated failing statistics queries.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "adapters/adapters.hpp"
#include "engines/engine_sampler.hpp"
#include "engines/reading_values.hpp"
#include "platform/kmt.hpp"
#include "platform/platform.hpp"

namespace ondrivel {

struct GpuSampler {
    std::vector<GpuAdapter> adapters;
    std::optional<EngineSampler> engine;  // absent: the node method is in use
    std::uint32_t engine_failures = 0;
    std::uint32_t stat_failures = 0;
    bool engine_reopened = false;
    // Planned from the last discovery's outcome (plan_discovery_retry); default: no retries.
    DiscoveryRetry discovery_retry{};
};

// What one GPU sample brought: a reading per adapter of the list as it stood when the sample
// began, and whether the sample replaced that list (then the readings follow the old one).
struct GpuSampleResult {
    std::vector<GpuReading> readings;
    AdapterListChange adapter_list = AdapterListChange::Kept;
};

// Whether adapters that a discovery missed (a driver still starting at sign-in) are looked
// for again later: the program runs for hours and plans those retries; the probe's few
// seconds never need them.
enum class DiscoveryRetries { Planned, Never };

enum class GpuMethod { Engines, Nodes };

struct NodeResult {
    enum class Kind { Measured, Pending, Failed };
    Kind kind = Kind::Pending;
    double load = 0.0;  // meaningful for Measured
};

inline constexpr std::uint32_t ENGINE_FAILURE_LIMIT = 5;
inline constexpr std::uint32_t STAT_FAILURE_LIMIT = 5;

// The sampler's shape: open, sample, restart, close.
// Start-up's order: the adapters (and, with Planned, the retries their discovery calls
// for), then the engine sampler, which may be absent.
[[nodiscard]] GpuSampler open_gpu_sampler(const Platform& platform, DiscoveryRetries retries);
[[nodiscard]] GpuSampleResult sample_gpu(const Platform& platform, GpuSampler& sampler);
// Restarts the reference samples: the engine counters' if they are in use, every adapter's nodes.
void restart_gpu_baseline(const Platform& platform, GpuSampler& sampler);
// Releases the adapter list, then closes the engine sampler if present (teardown's order).
void close_gpu_sampler(GpuSampler& sampler);

// One optional load per adapter, with the reopen/drop rule for failed collections.
[[nodiscard]] std::vector<std::optional<double>> sample_engine_loads(const Platform& platform, GpuSampler& sampler);
[[nodiscard]] NodeResult sample_nodes(const Platform& platform, GpuAdapter& adapter);
void clear_node_baseline(GpuAdapter& adapter);
[[nodiscard]] GpuMethod gpu_method(const GpuSampler& sampler);
// Re-discovers the adapters (the adapters' rediscover_adapter_list), starts the count of
// failing ticks again and plans the next attempt from how complete this discovery was. Used
// on display changes and by sample_gpu.
[[nodiscard]] AdapterListChange rediscover_adapters(Kmt& kmt, GpuSampler& sampler);
// The same, as a planned retry for adapters a discovery missed: it says nothing about the
// statistics queries, so a streak of failing ticks keeps its count (and its re-discovery on
// the fifth tick) through it.
[[nodiscard]] AdapterListChange retry_discovery(Kmt& kmt, GpuSampler& sampler);
[[nodiscard]] std::string_view gpu_method_name(GpuMethod method);  // "Engines", "Nodes"

}  // namespace ondrivel
