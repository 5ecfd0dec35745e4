#pragma once
// The ordered list of graphics adapters: discovery, re-discovery, kinds and the memory rule.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/types.hpp"
#include "platform/port.hpp"

namespace ondrivel {

struct GpuAdapter {
    Luid luid;
    std::string name;        // trimmed description, or "GPU {index}"
    std::string short_name;  // display name, numbered against the other adapters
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

[[nodiscard]] std::vector<GpuAdapter> discover_adapters(Kmt& kmt);

// Runs discovery again; installs the new list (setting `adapters_changed`) only when it
// differs in length, LUIDs or names. Always sets `stat_failures` to 0.
void rediscover_adapters(Kmt& kmt, std::vector<GpuAdapter>& adapters, std::uint32_t& stat_failures, bool& adapters_changed);

[[nodiscard]] AdapterKind adapter_kind(const GpuAdapter& adapter);
// "不明", "内蔵（ハイブリッド）", "外部（ハイブリッド）", "単独".
[[nodiscard]] std::string_view adapter_kind_label(AdapterKind kind);
[[nodiscard]] bool shows_memory(const GpuAdapter& adapter);

}  // namespace ondrivel
