#pragma once
// Graphics load from the "\GPU Engine(*)\Running Time" counters.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "common/types.hpp"
#include "engines/engine_sample.hpp"
#include "platform/pdh.hpp"
#include "platform/platform.hpp"

namespace ondrivel {

inline constexpr std::u16string_view ENGINE_COUNTER_PATH = u"\\GPU Engine(*)\\Running Time";

struct EngineTotal {
    std::size_t adapter_index = 0;
    std::uint32_t engine_id = 0;  // phys * 65536 + eng
    std::int64_t busy = 0;        // saturating sum of increases, 100-ns units
};

struct EngineSampler {
    std::vector<std::uint64_t> raw_buffer;
    std::vector<EngineSample> previous;  // sorted by key, unique
    std::vector<EngineSample> current;
    std::vector<EngineTotal> totals;
    // Working space of the key sort, kept between collections: the samples in their new
    // order, and the sorting order of the last collection (which usually fits the next).
    std::vector<EngineSample> sort_buffer;
    std::vector<std::uint32_t> sort_order;
    std::optional<TimePoint> last_sample_time;
    UniquePdhQuery pdh_query;
    PdhCounterHandle pdh_counter;
};

[[nodiscard]] std::optional<EngineSampler> open_engine_sampler(const Platform& platform);
// One collection into `current`: when it was taken (PdhCollectQueryData returned), nothing
// when it or the array's reading failed.
[[nodiscard]] std::optional<TimePoint> collect_engine_sample(const Platform& platform, EngineSampler& sampler);
void restart_engine_baseline(const Platform& platform, EngineSampler& sampler);
void close_engine_sampler(EngineSampler& sampler);

}  // namespace ondrivel
