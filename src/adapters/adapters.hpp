#pragma once
// The ordered list of graphics adapters: discovery, re-discovery, kinds and the memory rule.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/types.hpp"
#include "platform/kmt.hpp"

namespace ondrivel {

struct GpuAdapter {
    Luid luid;
    std::string name;                           // trimmed description, or "GPU {index}"
    std::string short_name;                     // display name, numbered against the other adapters
    std::optional<std::uint32_t> adapter_type;  // D3DKMT_ADAPTERTYPE.Value; absent when the query failed
    std::uint64_t dedicated_memory = 0;         // bytes; 0 when the query failed
    std::uint32_t node_count = 0;               // never 0 in a kept record
    std::uint32_t segment_count = 0;
    // The node sampler's reference sample.
    std::vector<std::int64_t> prev_node_times;
    std::optional<TimePoint> prev_node_sample_time;
};

enum class AdapterKind { Unknown, HybridIntegrated, HybridDiscrete, Standalone };

inline constexpr std::uint64_t SHOWS_MEMORY_MIN_BYTES = 0x20000000;  // 512 MiB

// Whether a discovery saw every adapter the system has. At sign-in the display driver may
// not be up yet: the enumeration fails or lists nothing, or an adapter does not answer its
// statistics query yet. Adapters left out for their type or as a repeat are not missing.
enum class DiscoveryOutcome {
    Complete,    // nothing missed, at least one adapter kept
    NoneToKeep,  // nothing missed, but no adapter was kept (a machine without one)
    Incomplete,  // the enumeration failed or listed none, or an adapter's statistics failed or had no node
};

struct AdapterDiscovery {
    std::vector<GpuAdapter> adapters;
    DiscoveryOutcome outcome = DiscoveryOutcome::Incomplete;
};

// What discovery decided about one adapter the enumeration listed. It tests, in this order,
// the adapter's type, whether a kept adapter has its LUID, and its statistics.
enum class AdapterVerdict {
    Kept,
    SoftwareDevice,   // the type says SoftwareDevice: a software renderer
    IndirectDisplay,  // IndirectDisplayDevice: a display of a dock, a remote or a virtual one
    ComputeOnly,      // ComputeOnly: nothing is drawn on it
    NoRender,         // no RenderSupported: a display-only adapter
    RepeatedLuid,     // an adapter kept before it has its LUID
    NoStatistics,     // its statistics query failed (a driver still starting)
    NoNode,           // its statistics report no node
};

// The type test alone: Kept when the type passes. An unknown type (its query failed) passes.
[[nodiscard]] AdapterVerdict type_verdict(std::optional<std::uint32_t> type);

// One adapter the enumeration listed, with what discovery read of it and decided.
struct ListedAdapter {
    Luid luid;
    std::optional<std::uint32_t> adapter_type;             // absent when the query failed
    std::string description;                               // trimmed; empty when the query failed
    std::uint64_t dedicated_memory = 0;                    // 0 when the query failed
    std::int32_t statistics_status = STATUS_SUCCESS_CODE;  // when the statistics were asked for
    AdapterStatistics statistics;                          // when they answered
    AdapterVerdict verdict = AdapterVerdict::Kept;
};

// The enumeration as discovery reads it: each entry it processes, in order, with its verdict.
struct AdapterListing {
    std::int32_t status = STATUS_SUCCESS_CODE;  // of the first enumeration call that failed
    std::uint32_t counted = 0;                  // what the counting call answered
    std::vector<ListedAdapter> entries;         // none when a call failed or nothing was counted
};

// Every adapter handle the enumeration hands out is closed again before this returns.
[[nodiscard]] AdapterListing list_adapters(Kmt& kmt);

// The kept entries of a listing as the ordered list, named and numbered, with its outcome.
[[nodiscard]] AdapterDiscovery discover_adapters_with_outcome(Kmt& kmt);
// The list alone, for callers that never look again.
[[nodiscard]] std::vector<GpuAdapter> discover_adapters(Kmt& kmt);

// Whether a re-discovery replaced the adapter list. A replaced list's records are new, without
// the node sampler's references, and values kept by position belong to the old list.
enum class AdapterListChange { Kept, Replaced };

struct AdapterRediscovery {
    AdapterListChange list = AdapterListChange::Kept;
    DiscoveryOutcome outcome = DiscoveryOutcome::Incomplete;  // of the new discovery
};

// Runs discovery again and installs the new list only when it differs in length, LUIDs or
// names; otherwise the records stay, with the node sampler's references in them.
[[nodiscard]] AdapterRediscovery rediscover_adapter_list(Kmt& kmt, std::vector<GpuAdapter>& adapters);

// Ticks to wait before each further discovery while they keep missing adapters; the last
// interval then repeats, and is also the only one used when nothing was missed but nothing kept.
inline constexpr std::array<std::uint32_t, 5> DISCOVERY_RETRY_TICKS = {5, 10, 20, 40, 60};

// When to look for adapters again. Default: never (the last discovery was complete).
struct DiscoveryRetry {
    std::uint32_t interval = 0;  // ticks from the last discovery to the next; 0: none planned
    std::uint32_t waited = 0;    // ticks since the last discovery
    std::uint32_t misses = 0;    // incomplete discoveries in a row
};

// The plan after a discovery with `outcome`, continuing the backoff of `previous`.
[[nodiscard]] DiscoveryRetry plan_discovery_retry(DiscoveryOutcome outcome, const DiscoveryRetry& previous = {});
// Counts one tick; true when the planned discovery is due now.
[[nodiscard]] bool discovery_retry_due(DiscoveryRetry& retry);

[[nodiscard]] AdapterKind adapter_kind(const GpuAdapter& adapter);
// "不明", "内蔵（ハイブリッド）", "外部（ハイブリッド）", "単独".
[[nodiscard]] std::string_view adapter_kind_label(AdapterKind kind);
[[nodiscard]] bool shows_memory(const GpuAdapter& adapter);

}  // namespace ondrivel
