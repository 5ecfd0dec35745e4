// kmt_double.dll: the kernel graphics interface as Microsoft documents it (D3DKMTEnumAdapters2,
// D3DKMTQueryAdapterInfo, D3DKMTCloseAdapter, D3DKMTQueryStatistics), answering from the
// scenario (scenario.hpp). The stand-in gdi32.dll forwards these four entry points here, so
// the shipped exe finds them where it looks them up, in gdi32.
//
// Like the kernel it checks what it is given: a handle must be open, a buffer must have the
// size of its record, hProcess must be NULL for the adapter, node and segment queries, and an
// index must name a node or segment of the adapter. It writes a statistics record whole, as
// the kernel does. It counts open handles and logs the count with every close and at unload,
// so a test sees a handle left open.
#include "kmt_records.hpp"  // first: windows.h

#include <algorithm>
#include <cstring>
#include <map>

namespace doubles {
namespace {

struct Handles {
    // handle -> the adapter as enumerated (a scenario read again may no longer list it)
    std::map<D3DKMT_HANDLE, AdapterPlan> open;
    D3DKMT_HANDLE next = 0x40000000;
};

Handles& handles() {
    static Handles instance;
    return instance;
}

// Discoveries so far: each counting call starts one.
std::uint32_t discoveries = 0;

std::uint32_t current_discovery() { return discoveries == 0 ? 1 : discoveries; }

bool present(const AdapterPlan& adapter) { return adapter.from <= current_discovery() && current_discovery() <= adapter.until; }

std::vector<std::size_t> present_adapters() {
    std::vector<std::size_t> found;
    const std::vector<AdapterPlan>& adapters = scenario().adapters;
    for (std::size_t i = 0; i < adapters.size(); ++i)
        if (present(adapters[i])) found.push_back(i);
    return found;
}

const AdapterPlan* adapter_with(LUID luid) {
    for (const AdapterPlan& adapter : scenario().adapters) {
        if (present(adapter) && adapter.luid_low == luid.LowPart &&
            adapter.luid_high == static_cast<std::uint32_t>(luid.HighPart))
            return &adapter;
    }
    return nullptr;
}

// Node queries so far, per LUID and node.
std::map<std::pair<std::uint64_t, ULONG>, std::uint64_t> node_queries;
// The time of each adapter's last query of node 0: the program reads its nodes one after the
// other from node 0 against one time point, so the double answers them all as of that moment
// (else the time its own calls take would count as work of the later nodes).
std::map<std::uint64_t, std::int64_t> node_sample_time;

std::uint64_t luid_key(const AdapterPlan& adapter) { return (std::uint64_t{adapter.luid_high} << 32) | adapter.luid_low; }

void copy_text(WCHAR (&to)[MAX_PATH], const std::wstring& text) {
    std::memset(to, 0, sizeof(to));
    std::memcpy(to, text.data(), std::min<std::size_t>(text.size(), MAX_PATH) * sizeof(WCHAR));
}

LONG query_adapter_info(const D3DKMT_QUERYADAPTERINFO& query, const AdapterPlan& adapter) {
    const char* call = query.Type == KMTQAITYPE_ADAPTERTYPE           ? "adapter_type"
                       : query.Type == KMTQAITYPE_ADAPTERREGISTRYINFO ? "registry_info"
                       : query.Type == KMTQAITYPE_GETSEGMENTSIZE      ? "segment_size"
                                                                      : nullptr;
    if (call == nullptr) return STATUS_NOT_SUPPORTED_VALUE;
    const UINT size = query.Type == KMTQAITYPE_ADAPTERTYPE           ? sizeof(D3DKMT_ADAPTERTYPE)
                      : query.Type == KMTQAITYPE_ADAPTERREGISTRYINFO ? sizeof(D3DKMT_ADAPTERREGISTRYINFO)
                                                                     : sizeof(D3DKMT_SEGMENTSIZEINFO);
    if (query.pPrivateDriverData == nullptr || query.PrivateDriverDataSize != size) return STATUS_INVALID_PARAMETER_VALUE;
    if (const std::uint32_t failure = planned_failure(call, STATUS_UNSUCCESSFUL_VALUE)) return static_cast<LONG>(failure);
    if (query.Type == KMTQAITYPE_ADAPTERTYPE) {
        static_cast<D3DKMT_ADAPTERTYPE*>(query.pPrivateDriverData)->Value = adapter.type;
    } else if (query.Type == KMTQAITYPE_ADAPTERREGISTRYINFO) {
        auto* info = static_cast<D3DKMT_ADAPTERREGISTRYINFO*>(query.pPrivateDriverData);
        copy_text(info->AdapterString, adapter.name);
        copy_text(info->BiosString, L"Version 94.4.1");
        copy_text(info->DacType, L"Integrated RAMDAC");
        copy_text(info->ChipType, adapter.name);
    } else {
        auto* info = static_cast<D3DKMT_SEGMENTSIZEINFO*>(query.pPrivateDriverData);
        info->DedicatedVideoMemorySize = adapter.dedicated;
        info->DedicatedSystemMemorySize = 0;
        info->SharedSystemMemorySize = 16ULL << 30;
    }
    return STATUS_SUCCESS_VALUE;
}

LONG query_statistics(D3DKMT_QUERYSTATISTICS& query, const AdapterPlan& adapter) {
    D3DKMT_QUERYSTATISTICS_RESULT& result = query.QueryResult;
    if (query.Type == D3DKMT_QUERYSTATISTICS_ADAPTER) {
        if (const std::uint32_t failure = planned_failure("stats_adapter", STATUS_UNSUCCESSFUL_VALUE))
            return static_cast<LONG>(failure);
        std::memset(&result, 0, sizeof(result));
        D3DKMT_QUERYSTATISTICS_ADAPTER_INFORMATION& info = result.AdapterInformation;
        info.NbSegments = adapter.segments;
        info.NodeCount = adapter.nodes;
        info.VidPnSourceCount = 1;
        info.RestartedPeriod = 1;
        info.ReferenceDmaBuffer[0] = 4242;  // NbCall
        info.Allocations[0] = D3DKMT_QUERYSTATISTICS_COUNTER{977, 64ULL << 20};
        return STATUS_SUCCESS_VALUE;
    }
    if (query.Type == D3DKMT_QUERYSTATISTICS_NODE) {
        const ULONG node = query.Query.QueryNode;
        if (node >= adapter.nodes) return STATUS_INVALID_PARAMETER_VALUE;
        if (const std::uint32_t failure = planned_failure("stats_node", STATUS_UNSUCCESSFUL_VALUE))
            return static_cast<LONG>(failure);
        const std::uint64_t luid = luid_key(adapter);
        const std::uint64_t queries = ++node_queries[{luid, node}];
        if (node == 0 || node_sample_time.count(luid) == 0) node_sample_time[luid] = elapsed_100ns();
        const std::int64_t running = running_time("node " + std::to_string(luid) + " " + std::to_string(node),
                                                  adapter.node_activity[node], node_sample_time[luid]);
        std::memset(&result, 0, sizeof(result));
        D3DKMT_QUERYSTATISTICS_NODE_INFORMATION& info = result.NodeInformation;
        info.GlobalInformation.RunningTime.QuadPart = running;
        info.GlobalInformation.ContextSwitch = static_cast<ULONG>(queries * 120);
        // The system process's own share: a small part of the whole.
        info.SystemInformation.RunningTime.QuadPart = running / 16;
        info.SystemInformation.ContextSwitch = static_cast<ULONG>(queries * 3);
        info.NodePerfData.NodeOrdinal = node;
        info.NodePerfData.Frequency = 1'350'000'000;
        info.NodePerfData.MaxFrequency = 1'800'000'000;
        info.NodePerfData.MaxFrequencyOC = 1'800'000'000;
        info.NodePerfData.Voltage = 850;
        info.NodePerfData.VoltageMax = 1050;
        info.NodePerfData.VoltageMaxOC = 1100;
        return STATUS_SUCCESS_VALUE;
    }
    if (query.Type == D3DKMT_QUERYSTATISTICS_SEGMENT) {
        const ULONG index = query.Query.QuerySegment;
        if (index >= adapter.segments) return STATUS_INVALID_PARAMETER_VALUE;
        if (const std::uint32_t failure = planned_failure("stats_segment", STATUS_UNSUCCESSFUL_VALUE))
            return static_cast<LONG>(failure);
        const SegmentPlan& segment = adapter.segment_plans[index];
        std::memset(&result, 0, sizeof(result));
        D3DKMT_QUERYSTATISTICS_SEGMENT_INFORMATION& info = result.SegmentInformation;
        info.CommitLimit = segment.size;
        info.BytesCommitted = segment.committed;
        info.BytesResident = segment.resident;
        info.Memory.TotalBytesEvicted = 96ULL << 20;
        info.Memory.AllocsCommitted = 1500;
        info.Memory.AllocsResident = 1400;
        info.Aperture = segment.aperture ? 1 : 0;
        info.SegmentProperties = segment.aperture ? 1 : 0;  // SystemMemory
        return STATUS_SUCCESS_VALUE;
    }
    return STATUS_NOT_SUPPORTED_VALUE;
}

const char* query_name(INT type) {
    switch (type) {
        case D3DKMT_QUERYSTATISTICS_ADAPTER:
            return "adapter";
        case D3DKMT_QUERYSTATISTICS_NODE:
            return "node";
        case D3DKMT_QUERYSTATISTICS_SEGMENT:
            return "segment";
    }
    return "other";
}

}  // namespace
}  // namespace doubles

using namespace doubles;

extern "C" {

LONG APIENTRY D3DKMTEnumAdapters2(D3DKMT_ENUMADAPTERS2* enumeration) {
    begin_call();
    if (enumeration == nullptr) return STATUS_INVALID_PARAMETER_VALUE;
    if (enumeration->pAdapters == nullptr) {
        ++discoveries;
        const std::size_t count = present_adapters().size();
        if (const std::uint32_t failure = planned_failure("enum_count", STATUS_UNSUCCESSFUL_VALUE)) {
            log_line("kmt enum_count discovery=%u -> 0x%08X", discoveries, failure);
            return static_cast<LONG>(failure);
        }
        enumeration->NumAdapters = scenario().counting_max != 0 ? scenario().counting_max : static_cast<ULONG>(count);
        log_line("kmt enum_count discovery=%u present=%zu -> 0x0 NumAdapters=%lu", discoveries, count, enumeration->NumAdapters);
        return STATUS_SUCCESS_VALUE;
    }
    const std::vector<std::size_t> adapters = present_adapters();
    if (const std::uint32_t failure = planned_failure("enum_fill", STATUS_UNSUCCESSFUL_VALUE)) {
        log_line("kmt enum_fill discovery=%u -> 0x%08X", current_discovery(), failure);
        return static_cast<LONG>(failure);
    }
    if (enumeration->NumAdapters < adapters.size()) {
        // NumAdapters is undefined after a failure: left as it came, or the number needed.
        if (scenario().short_array_tells_count) enumeration->NumAdapters = static_cast<ULONG>(adapters.size());
        log_line("kmt enum_fill discovery=%u given=%lu present=%zu -> 0x%08X", current_discovery(), enumeration->NumAdapters,
                 adapters.size(), static_cast<unsigned>(STATUS_BUFFER_TOO_SMALL_VALUE));
        return STATUS_BUFFER_TOO_SMALL_VALUE;
    }
    Handles& open = handles();
    for (std::size_t i = 0; i < adapters.size(); ++i) {
        const AdapterPlan& plan = scenario().adapters[adapters[i]];
        D3DKMT_ADAPTERINFO& entry = enumeration->pAdapters[i];
        entry.hAdapter = open.next;
        open.next += 0x40;
        entry.AdapterLuid.LowPart = plan.luid_low;
        entry.AdapterLuid.HighPart = static_cast<LONG>(plan.luid_high);
        entry.NumOfSources = 1;
        entry.bPrecisePresentRegionsPreferred = FALSE;
        open.open[entry.hAdapter] = plan;
        log_line("kmt enum_fill entry=%zu handle=0x%X luid=0x%X:0x%X", i, entry.hAdapter, plan.luid_high, plan.luid_low);
    }
    enumeration->NumAdapters = static_cast<ULONG>(adapters.size());
    log_line("kmt enum_fill discovery=%u -> 0x0 NumAdapters=%lu open=%zu", current_discovery(), enumeration->NumAdapters,
             open.open.size());
    return STATUS_SUCCESS_VALUE;
}

LONG APIENTRY D3DKMTQueryAdapterInfo(const D3DKMT_QUERYADAPTERINFO* query) {
    begin_call();
    if (query == nullptr) return STATUS_INVALID_PARAMETER_VALUE;
    const auto found = handles().open.find(query->hAdapter);
    LONG status = STATUS_INVALID_PARAMETER_VALUE;
    if (found != handles().open.end()) status = query_adapter_info(*query, found->second);
    log_line("kmt info handle=0x%X type=%d size=%u -> 0x%08lX", query->hAdapter, query->Type, query->PrivateDriverDataSize,
             static_cast<unsigned long>(status));
    return status;
}

LONG APIENTRY D3DKMTCloseAdapter(const D3DKMT_CLOSEADAPTER* close) {
    begin_call();
    if (close == nullptr) return STATUS_INVALID_PARAMETER_VALUE;
    Handles& open = handles();
    LONG status = STATUS_INVALID_PARAMETER_VALUE;
    if (const std::uint32_t failure = planned_failure("close", STATUS_UNSUCCESSFUL_VALUE)) {
        status = static_cast<LONG>(failure);
    } else if (open.open.erase(close->hAdapter) == 1) {
        status = STATUS_SUCCESS_VALUE;
    }
    log_line("kmt close handle=0x%X -> 0x%08lX open=%zu", close->hAdapter, static_cast<unsigned long>(status), open.open.size());
    return status;
}

// Documented with a const record, but the kernel writes QueryResult back into it.
LONG APIENTRY D3DKMTQueryStatistics(const D3DKMT_QUERYSTATISTICS* query) {
    begin_call();
    if (query == nullptr) return STATUS_INVALID_PARAMETER_VALUE;
    auto& record = const_cast<D3DKMT_QUERYSTATISTICS&>(*query);
    const AdapterPlan* adapter = adapter_with(record.AdapterLuid);
    LONG status = STATUS_INVALID_PARAMETER_VALUE;
    if (adapter != nullptr && record.hProcess == nullptr) status = query_statistics(record, *adapter);
    log_line("kmt stats %s luid=0x%lX:0x%lX index=%lu process=%p -> 0x%08lX", query_name(record.Type),
             static_cast<unsigned long>(record.AdapterLuid.HighPart), record.AdapterLuid.LowPart, record.Query.QueryNode,
             record.hProcess, static_cast<unsigned long>(status));
    return status;
}

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_DETACH) log_line("kmt unload open=%zu", handles().open.size());
    return TRUE;
}

}  // extern "C"
