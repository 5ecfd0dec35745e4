// Simulated Performance Data Helper: queries, counters on known paths, scripted formatted
// values and raw instance arrays in PdhGetRawCounterArrayW's buffer layout.
#include <cstdio>

#include "platform/sim/sim_internal.hpp"

namespace ondrivel::sim {

std::u16string engine_instance_name(std::uint32_t pid, std::uint32_t luid_low, std::uint32_t eng, std::uint32_t phys,
                                    std::uint32_t luid_high) {
    char text[128];
    const int length = std::snprintf(text, sizeof text, "pid_%u_luid_0x%08X_0x%08X_phys_%u_eng_%u_engtype_3D", pid, luid_high,
                                     luid_low, phys, eng);
    return std::u16string(text, text + length);
}

CounterDefinition& PdhState::add_formatted(std::u16string_view path, std::deque<FormattedSample> samples) {
    CounterDefinition& definition = paths[std::u16string(path)];
    definition = CounterDefinition{};
    definition.formatted = std::move(samples);
    return definition;
}

CounterDefinition& PdhState::add_raw(std::u16string_view path, std::vector<RawInstance> instances) {
    CounterDefinition& definition = paths[std::u16string(path)];
    definition = CounterDefinition{};
    definition.raw = true;
    definition.instances = std::move(instances);
    return definition;
}

PdhQueryResult SimWindows::open_query() {
    if (enter(Op::PdhOpenQuery, SIM_NO_ARGS))
        return {static_cast<std::uint32_t>(injected_status_.value_or(PDH_MEMORY_ALLOCATION_FAILURE_CODE)), {}};
    const PdhQueryHandle query{issue(HandleKind::PdhQuery, "query")};
    pdh.queries[query.value] = SimQuery{};
    return {PDH_OK, query};
}

PdhCounterResult SimWindows::add_english_counter(PdhQueryHandle query, std::u16string_view path) {
    if (enter(Op::PdhAddEnglishCounter, SIM_ARGS(query, path)))
        return {static_cast<std::uint32_t>(injected_status_.value_or(PDH_CSTATUS_NO_OBJECT_CODE)), {}};
    if (!check_live(query.value, HandleKind::PdhQuery)) return {PDH_INVALID_HANDLE_CODE, {}};
    if (pdh.paths.find(path) == pdh.paths.end()) return {PDH_CSTATUS_NO_OBJECT_CODE, {}};
    const PdhCounterHandle counter{issue(HandleKind::PdhCounter, to_utf8(path))};
    SimCounter state;
    state.query = query.value;
    state.path = std::u16string(path);
    pdh.counters[counter.value] = std::move(state);
    pdh.queries[query.value].counters.push_back(counter.value);
    return {PDH_OK, counter};
}

void SimWindows::build_collection(SimCounter& counter, CounterDefinition& definition) {
    ++definition.collections;
    ++counter.collections;
    counter.grown = 0;
    counter.extra_bytes = 0;
    if (!definition.raw) {
        if (definition.formatted.empty()) {
            counter.formatted = FormattedSample{PDH_INVALID_DATA_CODE, PDH_CSTATUS_INVALID_DATA_CODE, 0.0};
        } else {
            counter.formatted = definition.formatted.front();
            if (definition.formatted.size() > 1) definition.formatted.pop_front();
        }
        return;
    }
    counter.raw_status = 0;
    if (!definition.raw_status.empty()) {
        counter.raw_status = definition.raw_status.front();
        definition.raw_status.pop_front();
    }
    if (definition.answer) return;  // laid out by the answer itself
    const std::vector<RawInstance>* instances = &definition.instances;
    if (definition.generator) {
        scratch_instances_.clear();
        definition.generator(definition.collections, scratch_instances_);
        instances = &scratch_instances_;
    }
    // FILETIME-like stamp of the collection: the clock in 100-ns units.
    const auto stamp = static_cast<std::uint64_t>(clock.seconds) * 10'000'000ULL + clock.nanoseconds / 100U;
    counter.array.clear();
    for (const RawInstance& instance : *instances) {
        RawCounterItem item{};
        item.cstatus = instance.cstatus;
        item.timestamp_low = static_cast<std::uint32_t>(stamp);
        item.timestamp_high = static_cast<std::uint32_t>(stamp >> 32);
        item.first_value = instance.first_value + busy_running_time(instance.busy_percent, clock);
        item.second_value = instance.second_value;
        item.multi_count = 1;
        counter.array.add(instance.name, item);
    }
}

std::uint32_t SimWindows::collect_query_data(PdhQueryHandle query) {
    if (enter(Op::PdhCollectQueryData, SIM_ARGS(query)))
        return static_cast<std::uint32_t>(injected_status_.value_or(PDH_NO_DATA_CODE));
    if (!check_live(query.value, HandleKind::PdhQuery)) return PDH_INVALID_HANDLE_CODE;
    SimQuery& state = pdh.queries[query.value];
    if (state.counters.empty()) return PDH_NO_DATA_CODE;
    ++state.collections;
    for (const std::uintptr_t value : state.counters) {
        SimCounter& counter = pdh.counters[value];
        const auto definition = pdh.paths.find(counter.path);
        if (definition == pdh.paths.end()) {  // the object went away: no data from now on
            ++counter.collections;
            counter.formatted = FormattedSample{PDH_INVALID_DATA_CODE, PDH_CSTATUS_NO_OBJECT_CODE, 0.0};
            counter.raw_status = PDH_CSTATUS_NO_OBJECT_CODE;
            continue;
        }
        build_collection(counter, definition->second);
    }
    return PDH_OK;
}

PdhFormattedDouble SimWindows::formatted_double(PdhCounterHandle counter, std::uint32_t format) {
    if (enter(Op::PdhFormattedDouble, SIM_ARGS(counter, format)))
        return {static_cast<std::uint32_t>(injected_status_.value_or(PDH_INVALID_DATA_CODE)), PDH_CSTATUS_INVALID_DATA_CODE, 0.0};
    if (!check_live(counter.value, HandleKind::PdhCounter)) return {PDH_INVALID_HANDLE_CODE, 0, 0.0};
    if ((format & PDH_FMT_DOUBLE_FLAG) == 0) return {PDH_INVALID_ARGUMENT_CODE, 0, 0.0};
    const SimCounter& state = pdh.counters[counter.value];
    if (state.collections == 0) return {PDH_INVALID_DATA_CODE, PDH_CSTATUS_INVALID_DATA_CODE, 0.0};
    PdhFormattedDouble out{state.formatted.status, state.formatted.cstatus, state.formatted.value};
    // PdhGetFormattedCounterValue caps values above 100 at 100 unless PDH_FMT_NOCAP100_FLAG is given.
    if ((format & PDH_FMT_NOCAP100_FLAG) == 0 && out.value > 100.0) out.value = 100.0;
    return out;
}

std::uint32_t SimWindows::raw_counter_array(PdhCounterHandle counter, std::uint32_t& buffer_size_bytes, std::uint32_t& item_count,
                                            std::uint64_t* buffer) {
    if (enter(Op::PdhRawCounterArray, SIM_ARGS(counter, buffer_size_bytes)))
        return static_cast<std::uint32_t>(injected_status_.value_or(PDH_INVALID_DATA_CODE));
    advance_ns(pdh.raw_array_ns);
    if (!check_live(counter.value, HandleKind::PdhCounter)) return PDH_INVALID_HANDLE_CODE;
    SimCounter& state = pdh.counters[counter.value];
    if (state.collections == 0) return PDH_INVALID_DATA_CODE;
    if (state.raw_status != 0) return state.raw_status;
    if (buffer_size_bytes > 0 && buffer == nullptr) {
        errors.push_back("Pdh.raw_counter_array: a buffer size of " + std::to_string(buffer_size_bytes) +
                         " bytes with no buffer");
        return PDH_INVALID_ARGUMENT_CODE;
    }
    const auto definition = pdh.paths.find(state.path);
    if (definition != pdh.paths.end() && definition->second.answer) {
        return definition->second.answer(buffer_size_bytes, item_count, buffer);
    }
    if (state.array.items.empty()) {
        if (pdh.empty_array == EmptyArrayAnswer::NoInstance) return PDH_CSTATUS_NO_INSTANCE_CODE;
        if (pdh.empty_array == EmptyArrayAnswer::NoData) return PDH_NO_DATA_CODE;
    }
    const std::size_t data_bytes = state.array.byte_size();
    const std::size_t needed = data_bytes + state.extra_bytes;
    if (buffer_size_bytes == 0 || buffer_size_bytes < needed) {
        if (definition != pdh.paths.end() && state.grown < definition->second.grow_calls) {
            ++state.grown;
            state.extra_bytes += definition->second.growth_bytes;
        }
        // Only the answer to a size of 0 is sure to be the size needed.
        const bool size_query = buffer_size_bytes == 0;
        if (size_query || pdh.short_buffer == ShortBufferAnswer::MoreDataWithSize) {
            buffer_size_bytes = static_cast<std::uint32_t>(needed);
        }
        return !size_query && pdh.short_buffer == ShortBufferAnswer::InvalidArgument ? PDH_INVALID_ARGUMENT_CODE
                                                                                     : PDH_MORE_DATA_CODE;
    }
    encode_raw_counter_array(state.array, buffer);
    buffer_size_bytes = static_cast<std::uint32_t>(data_bytes);
    item_count = static_cast<std::uint32_t>(state.array.items.size());
    return PDH_OK;
}

std::uint32_t SimWindows::close_query(PdhQueryHandle query) {
    if (enter(Op::PdhCloseQuery, SIM_ARGS(query)))
        return static_cast<std::uint32_t>(injected_status_.value_or(PDH_INVALID_HANDLE_CODE));
    if (!release(query.value, HandleKind::PdhQuery, Op::PdhCloseQuery)) return PDH_INVALID_HANDLE_CODE;
    const auto it = pdh.queries.find(query.value);
    if (it != pdh.queries.end()) {
        for (const std::uintptr_t counter : it->second.counters) {
            (void)release(counter, HandleKind::PdhCounter, Op::PdhCloseQuery);
            pdh.counters.erase(counter);
        }
        pdh.queries.erase(it);
    }
    return PDH_OK;
}

}  // namespace ondrivel::sim
