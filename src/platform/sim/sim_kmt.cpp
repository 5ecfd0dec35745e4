// Simulated kernel graphics statistics (D3DKMT*): adapters enumerated with tracked handles,
// per-adapter information, and statistics by LUID.
#include <algorithm>

#include "platform/sim/sim_internal.hpp"

namespace ondrivel::sim {

SimAdapter make_adapter(std::uint32_t luid_low, std::u16string description, std::uint32_t nodes, std::uint64_t dedicated_memory) {
    SimAdapter adapter;
    adapter.luid = Luid{luid_low, 0};
    adapter.description = std::move(description);
    adapter.dedicated_memory = dedicated_memory;
    adapter.statistics = AdapterStatistics{1, nodes};
    adapter.node_running_times.assign(nodes, std::int64_t{0});
    adapter.segments.push_back(SegmentStatistics{dedicated_memory, 0, 0});
    return adapter;
}

SimAdapter* KmtState::find(Luid luid) {
    const auto it = std::find_if(adapters.begin(), adapters.end(), [luid](const SimAdapter& a) { return a.luid == luid; });
    return it == adapters.end() ? nullptr : &*it;
}

std::int32_t SimWindows::enum_adapters2(std::uint32_t& num_adapters, std::span<KmtAdapterEntry> entries) {
    if (enter(Op::KmtEnumAdapters2, SIM_ARGS(num_adapters, entries.size())))
        return static_cast<std::int32_t>(injected_status_.value_or(STATUS_UNSUCCESSFUL_CODE));
    ++kmt.enumerations;
    std::vector<std::size_t> listed;
    for (std::size_t i = 0; i < kmt.adapters.size(); ++i)
        if (kmt.adapters[i].enumerated) listed.push_back(i);
    if (entries.empty()) {
        num_adapters = static_cast<std::uint32_t>(listed.size() > kmt.count_fewer ? listed.size() - kmt.count_fewer : 0);
        return STATUS_SUCCESS_CODE;
    }
    if (num_adapters > entries.size()) {
        errors.push_back("Kmt.enum_adapters2: NumAdapters " + std::to_string(num_adapters) + " is larger than the array (" +
                         std::to_string(entries.size()) + ")");
        return STATUS_INVALID_PARAMETER_CODE;
    }
    // The knob models adapters going away between the counting call and this one.
    const std::size_t present = listed.size() > kmt.fill_fewer ? listed.size() - kmt.fill_fewer : 0;
    // Documented: an array too small for all the adapters fails with STATUS_BUFFER_TOO_SMALL,
    // no handle is handed out, and NumAdapters is undefined after the error.
    if (present > num_adapters) {
        if (kmt.short_array_count == ShortArrayCount::Needed) num_adapters = static_cast<std::uint32_t>(present);
        return STATUS_BUFFER_TOO_SMALL_CODE;
    }
    for (std::size_t i = 0; i < present; ++i) {
        const SimAdapter& adapter = kmt.adapters[listed[i]];
        const AdapterHandle handle{issue(HandleKind::Adapter, arg_text(adapter.luid))};
        kmt.open_adapters[handle.value] = listed[i];
        entries[i] = KmtAdapterEntry{handle, adapter.luid};
    }
    num_adapters = static_cast<std::uint32_t>(present);
    return STATUS_SUCCESS_CODE;
}

std::int32_t SimWindows::query_adapter_type(AdapterHandle adapter, std::uint32_t& value) {
    if (enter(Op::KmtQueryAdapterType, SIM_ARGS(adapter)))
        return static_cast<std::int32_t>(injected_status_.value_or(STATUS_UNSUCCESSFUL_CODE));
    const auto it = kmt.open_adapters.find(adapter.value);
    if (!check_live(adapter.value, HandleKind::Adapter) || it == kmt.open_adapters.end()) return STATUS_INVALID_PARAMETER_CODE;
    const SimAdapter& state = kmt.adapters[it->second];
    if (!state.type) return STATUS_NOT_SUPPORTED_CODE;
    value = *state.type;
    return STATUS_SUCCESS_CODE;
}

std::int32_t SimWindows::query_adapter_string(AdapterHandle adapter, std::array<char16_t, ADAPTER_STRING_UNITS>& adapter_string) {
    if (enter(Op::KmtQueryAdapterString, SIM_ARGS(adapter)))
        return static_cast<std::int32_t>(injected_status_.value_or(STATUS_UNSUCCESSFUL_CODE));
    const auto it = kmt.open_adapters.find(adapter.value);
    if (!check_live(adapter.value, HandleKind::Adapter) || it == kmt.open_adapters.end()) return STATUS_INVALID_PARAMETER_CODE;
    const SimAdapter& state = kmt.adapters[it->second];
    if (!state.description) return STATUS_NOT_SUPPORTED_CODE;
    adapter_string.fill(u'\0');
    const std::size_t units = std::min(state.description->size(), ADAPTER_STRING_UNITS);
    std::copy_n(state.description->begin(), units, adapter_string.begin());
    return STATUS_SUCCESS_CODE;
}

std::int32_t SimWindows::query_dedicated_memory(AdapterHandle adapter, std::uint64_t& dedicated_video_memory) {
    if (enter(Op::KmtQueryDedicatedMemory, SIM_ARGS(adapter)))
        return static_cast<std::int32_t>(injected_status_.value_or(STATUS_UNSUCCESSFUL_CODE));
    const auto it = kmt.open_adapters.find(adapter.value);
    if (!check_live(adapter.value, HandleKind::Adapter) || it == kmt.open_adapters.end()) return STATUS_INVALID_PARAMETER_CODE;
    const SimAdapter& state = kmt.adapters[it->second];
    if (!state.dedicated_memory) return STATUS_NOT_SUPPORTED_CODE;
    dedicated_video_memory = *state.dedicated_memory;
    return STATUS_SUCCESS_CODE;
}

std::int32_t SimWindows::close_adapter(AdapterHandle adapter) {
    if (enter(Op::KmtCloseAdapter, SIM_ARGS(adapter)))
        return static_cast<std::int32_t>(injected_status_.value_or(STATUS_UNSUCCESSFUL_CODE));
    if (!release(adapter.value, HandleKind::Adapter, Op::KmtCloseAdapter)) return STATUS_INVALID_PARAMETER_CODE;
    kmt.open_adapters.erase(adapter.value);
    return STATUS_SUCCESS_CODE;
}

std::int32_t SimWindows::query_adapter_statistics(Luid luid, AdapterStatistics& out) {
    if (enter(Op::KmtQueryAdapterStatistics, SIM_ARGS(luid)))
        return static_cast<std::int32_t>(injected_status_.value_or(STATUS_UNSUCCESSFUL_CODE));
    const SimAdapter* adapter = kmt.find(luid);
    if (!adapter) return STATUS_INVALID_PARAMETER_CODE;
    if (!adapter->statistics) return STATUS_UNSUCCESSFUL_CODE;
    out = *adapter->statistics;
    return STATUS_SUCCESS_CODE;
}

std::int32_t SimWindows::query_node_running_time(Luid luid, std::uint32_t node_id, std::int64_t& running_time) {
    if (enter(Op::KmtQueryNodeRunningTime, SIM_ARGS(luid, node_id)))
        return static_cast<std::int32_t>(injected_status_.value_or(STATUS_UNSUCCESSFUL_CODE));
    const SimAdapter* adapter = kmt.find(luid);
    if (!adapter || node_id >= adapter->node_running_times.size()) return STATUS_INVALID_PARAMETER_CODE;
    const auto& time = adapter->node_running_times[node_id];
    if (!time) return STATUS_UNSUCCESSFUL_CODE;
    running_time = *time;
    if (node_id < adapter->node_busy_percent.size())
        running_time += busy_running_time(adapter->node_busy_percent[node_id], clock);
    return STATUS_SUCCESS_CODE;
}

std::int32_t SimWindows::query_segment_statistics(Luid luid, std::uint32_t segment_id, SegmentStatistics& out) {
    if (enter(Op::KmtQuerySegmentStatistics, SIM_ARGS(luid, segment_id)))
        return static_cast<std::int32_t>(injected_status_.value_or(STATUS_UNSUCCESSFUL_CODE));
    const SimAdapter* adapter = kmt.find(luid);
    if (!adapter || segment_id >= adapter->segments.size()) return STATUS_INVALID_PARAMETER_CODE;
    const auto& segment = adapter->segments[segment_id];
    if (!segment) return STATUS_UNSUCCESSFUL_CODE;
    out = *segment;
    return STATUS_SUCCESS_CODE;
}

}  // namespace ondrivel::sim
