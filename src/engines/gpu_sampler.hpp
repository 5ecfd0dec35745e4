#pragma once
// The per-tick GPU sample: engine counters or per-node statistics, dedicated memory in use,
// and re-discovery after repeated failing statistics queries.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "adapters/adapters.hpp"
#include "engines/engine_sampler.hpp"
#include "platform/kmt.hpp"
#include "platform/platform.hpp"

namespace ondrivel {

struct GpuReading {
    std::optional<double> load;                   // percent, 0..100
    std::optional<std::uint64_t> dedicated_used;  // bytes
};

struct GpuSampler {
    std::vector<GpuAdapter> adapters;
    std::optional<EngineSampler> engine;  // absent: the node method is in use
    std::uint32_t engine_failures = 0;
    std::uint32_t stat_failures = 0;
    bool engine_reopened = false;
    bool adapters_changed = false;
    // Set from start-up's discovery outcome (plan_discovery_retry); default: no retries.
    DiscoveryRetry discovery_retry{};
};

enum class GpuMethod { Engines, Nodes };

struct NodeResult {
    enum class Kind { Measured, Pending, Failed };
    Kind kind = Kind::Pending;
    double load = 0.0;  // meaningful for Measured
};

inline constexpr std::uint32_t ENGINE_FAILURE_LIMIT = 5;
inline constexpr std::uint32_t STAT_FAILURE_LIMIT = 5;

// One optional load per adapter, with the reopen/drop rule for failed collections.
[[nodiscard]] std::vector<std::optional<double>> sample_engine_loads(const Platform& platform, GpuSampler& sampler);
[[nodiscard]] NodeResult sample_nodes(const Platform& platform, GpuAdapter& adapter);
void clear_node_baseline(GpuAdapter& adapter);
[[nodiscard]] std::vector<GpuReading> sample_gpu(const Platform& platform, GpuSampler& sampler);
[[nodiscard]] GpuMethod gpu_method(const GpuSampler& sampler);
// Re-discovers the adapters (see the adapters' rediscover_adapters) and plans the next
// attempt from how complete this discovery was. Used on display changes and by sample_gpu.
void rediscover_adapters(Kmt& kmt, GpuSampler& sampler);
// The same, as a planned retry for adapters a discovery missed: it says nothing about the
// statistics queries, so a streak of failing ticks keeps its count (and its re-discovery on
// the fifth tick) through it.
void retry_discovery(Kmt& kmt, GpuSampler& sampler);
[[nodiscard]] std::string_view gpu_method_name(GpuMethod method);  // "Engines", "Nodes"
// Releases the adapter list, then closes the engine sampler if present (teardown's order).
void close_gpu_sampler(GpuSampler& sampler);

}  // namespace ondrivel
