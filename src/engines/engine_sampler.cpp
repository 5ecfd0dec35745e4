#include "engines/engine_sampler.hpp"

#include <utility>

#include "engines/engine_collect.hpp"
#include "engines/engine_key.hpp"

namespace ondrivel {

namespace {

// The collected array into `current`, sorted by key; false when it cannot be read.
bool read_collected_array(const Platform& platform, EngineSampler& sampler) {
    const RawArrayFetch fetched = fetch_raw_counter_array(platform, sampler.pdh_counter, sampler.raw_buffer);
    // Still too small after the last call: failed, and the next collection starts larger.
    if (!fetched.answered) return false;

    sampler.current.clear();
    if (fetched.status == PDH_CSTATUS_NO_INSTANCE_CODE || fetched.status == PDH_NO_DATA_CODE) return true;
    if (fetched.status != PDH_OK) return false;
    // Success without a buffer can only mean no instances.
    if (!fetched.with_buffer) return fetched.item_count == 0;

    if (!append_engine_samples(sampler.raw_buffer, fetched.returned_bytes, fetched.item_count, sampler.current)) return false;
    if (fetched.item_count > 0 && sampler.current.empty()) return false;

    sort_unique_by_key(sampler.current, sampler.sort_buffer, sampler.sort_order);
    return true;
}

}  // namespace

std::optional<TimePoint> collect_engine_sample(const Platform& platform, EngineSampler& sampler) {
    if (platform.pdh.collect_query_data(sampler.pdh_query.get()) != PDH_OK) return std::nullopt;
    // The running times are the system's at this moment, however long the array then takes.
    const TimePoint collected_at = platform.kernel.monotonic_now();
    if (!read_collected_array(platform, sampler)) return std::nullopt;
    return collected_at;
}

std::optional<EngineSampler> open_engine_sampler(const Platform& platform) {
    const PdhQueryResult opened = platform.pdh.open_query();
    if (opened.status != PDH_OK || !opened.query) return std::nullopt;
    UniquePdhQuery query(platform.pdh, opened.query);
    const PdhCounterResult added = platform.pdh.add_english_counter(query.get(), ENGINE_COUNTER_PATH);
    if (added.status != PDH_OK) return std::nullopt;  // the query closes with its owner

    EngineSampler sampler;
    sampler.pdh_query = std::move(query);
    sampler.pdh_counter = added.counter;
    const std::optional<TimePoint> collected_at = collect_engine_sample(platform, sampler);
    if (!collected_at) {
        close_engine_sampler(sampler);
        return std::nullopt;
    }
    // The first collection is the reference of the first tick.
    sampler.previous.swap(sampler.current);
    sampler.last_sample_time = collected_at;
    return sampler;
}

void restart_engine_baseline(const Platform& platform, EngineSampler& sampler) {
    if (const std::optional<TimePoint> collected_at = collect_engine_sample(platform, sampler)) {
        sampler.previous.swap(sampler.current);
        sampler.last_sample_time = collected_at;
    } else {
        sampler.previous.clear();
        sampler.last_sample_time.reset();
    }
}

void close_engine_sampler(EngineSampler& sampler) {
    // The query first (PdhCloseQuery), then a fresh value frees every buffer and list.
    sampler.pdh_query.reset();
    sampler = EngineSampler{};
}

}  // namespace ondrivel
