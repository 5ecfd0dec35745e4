// Kernel graphics (D3DKMT*, exported by gdi32 and looked up at run time).
#include "platform/win32/areas.hpp"

#include <algorithm>
#include <vector>

namespace ondrivel::win32 {

namespace {

// The result of a call whose entry point this system does not export.
constexpr std::int32_t STATUS_PROCEDURE_NOT_FOUND_VALUE = static_cast<std::int32_t>(0xC000007A);

[[nodiscard]] LUID to_luid(Luid luid) {
    LUID native_luid{};
    native_luid.LowPart = luid.low_part;
    native_luid.HighPart = luid.high_part;
    return native_luid;
}

[[nodiscard]] D3DKMT_HANDLE to_kmt_handle(AdapterHandle adapter) { return static_cast<D3DKMT_HANDLE>(adapter.value); }

}  // namespace

Win32Kmt::Win32Kmt() {
    // gdi32 is one of the program's imports, so it is loaded already.
    const HMODULE gdi32 = GetModuleHandleW(L"gdi32.dll");
    enum_adapters2_ = entry_point<D3DKMTEnumAdapters2Fn>(gdi32, "D3DKMTEnumAdapters2");
    query_adapter_info_ = entry_point<D3DKMTQueryAdapterInfoFn>(gdi32, "D3DKMTQueryAdapterInfo");
    close_adapter_ = entry_point<D3DKMTCloseAdapterFn>(gdi32, "D3DKMTCloseAdapter");
    query_statistics_ = entry_point<D3DKMTQueryStatisticsFn>(gdi32, "D3DKMTQueryStatistics");
}

std::int32_t Win32Kmt::enum_adapters2(std::uint32_t& num_adapters, std::span<KmtAdapterEntry> entries) {
    if (enum_adapters2_ == nullptr) return STATUS_PROCEDURE_NOT_FOUND_VALUE;
    D3DKMT_ENUMADAPTERS2 enumeration{};
    if (entries.empty()) {
        const std::int32_t status = enum_adapters2_(&enumeration);
        if (status == STATUS_SUCCESS_CODE) num_adapters = enumeration.NumAdapters;
        return status;
    }
    // Never more entries than the caller's array holds, whatever count it passed in.
    const std::size_t capacity = std::min<std::size_t>(num_adapters, entries.size());
    std::vector<D3DKMT_ADAPTERINFO> adapters(capacity, D3DKMT_ADAPTERINFO{});
    enumeration.NumAdapters = static_cast<ULONG>(capacity);
    enumeration.pAdapters = adapters.empty() ? nullptr : adapters.data();
    const std::int32_t status = enum_adapters2_(&enumeration);
    if (status != STATUS_SUCCESS_CODE) return status;
    const std::size_t filled = std::min<std::size_t>(enumeration.NumAdapters, capacity);
    for (std::size_t i = 0; i < filled; ++i) {
        entries[i].handle = AdapterHandle{adapters[i].hAdapter};
        entries[i].luid = Luid{adapters[i].AdapterLuid.LowPart, adapters[i].AdapterLuid.HighPart};
    }
    num_adapters = static_cast<std::uint32_t>(filled);
    return status;
}

std::int32_t Win32Kmt::query_info(AdapterHandle adapter, KMTQUERYADAPTERINFOTYPE type, void* data, UINT size) {
    if (query_adapter_info_ == nullptr) return STATUS_PROCEDURE_NOT_FOUND_VALUE;
    D3DKMT_QUERYADAPTERINFO query{};
    query.hAdapter = to_kmt_handle(adapter);
    query.Type = type;
    query.pPrivateDriverData = data;
    query.PrivateDriverDataSize = size;
    return query_adapter_info_(&query);
}

std::int32_t Win32Kmt::query_adapter_type(AdapterHandle adapter, std::uint32_t& value) {
    D3DKMT_ADAPTERTYPE type{};
    const std::int32_t status = query_info(adapter, KMTQAITYPE_ADAPTERTYPE, &type, sizeof(type));
    if (status == STATUS_SUCCESS_CODE) value = type.Value;
    return status;
}

std::int32_t Win32Kmt::query_adapter_string(AdapterHandle adapter, std::array<char16_t, ADAPTER_STRING_UNITS>& adapter_string) {
    static_assert(ADAPTER_STRING_UNITS == MAX_PATH);
    D3DKMT_ADAPTERREGISTRYINFO info{};
    const std::int32_t status = query_info(adapter, KMTQAITYPE_ADAPTERREGISTRYINFO, &info, sizeof(info));
    if (status == STATUS_SUCCESS_CODE) {
        std::copy_n(reinterpret_cast<const char16_t*>(info.AdapterString), ADAPTER_STRING_UNITS, adapter_string.begin());
    }
    return status;
}

std::int32_t Win32Kmt::query_dedicated_memory(AdapterHandle adapter, std::uint64_t& dedicated_video_memory) {
    D3DKMT_SEGMENTSIZEINFO info{};
    const std::int32_t status = query_info(adapter, KMTQAITYPE_GETSEGMENTSIZE, &info, sizeof(info));
    if (status == STATUS_SUCCESS_CODE) dedicated_video_memory = info.DedicatedVideoMemorySize;
    return status;
}

std::int32_t Win32Kmt::close_adapter(AdapterHandle adapter) {
    if (close_adapter_ == nullptr) return STATUS_PROCEDURE_NOT_FOUND_VALUE;
    D3DKMT_CLOSEADAPTER close{};
    close.hAdapter = to_kmt_handle(adapter);
    return close_adapter_(&close);
}

std::int32_t Win32Kmt::query_statistics(D3DKMT_QUERYSTATISTICS& query) {
    if (query_statistics_ == nullptr) return STATUS_PROCEDURE_NOT_FOUND_VALUE;
    return query_statistics_(&query);
}

std::int32_t Win32Kmt::query_adapter_statistics(Luid luid, AdapterStatistics& out) {
    D3DKMT_QUERYSTATISTICS query{};  // hProcess stays NULL: the whole adapter
    query.Type = D3DKMT_QUERYSTATISTICS_ADAPTER;
    query.AdapterLuid = to_luid(luid);
    const std::int32_t status = query_statistics(query);
    if (status == STATUS_SUCCESS_CODE) {
        out.nb_segments = query.QueryResult.AdapterInformation.NbSegments;
        out.node_count = query.QueryResult.AdapterInformation.NodeCount;
    }
    return status;
}

std::int32_t Win32Kmt::query_node_running_time(Luid luid, std::uint32_t node_id, std::int64_t& running_time) {
    D3DKMT_QUERYSTATISTICS query{};
    query.Type = D3DKMT_QUERYSTATISTICS_NODE;
    query.AdapterLuid = to_luid(luid);
    query.Query.QueryNode.NodeId = node_id;
    const std::int32_t status = query_statistics(query);
    if (status == STATUS_SUCCESS_CODE) running_time = query.QueryResult.NodeInformation.GlobalInformation.RunningTime.QuadPart;
    return status;
}

std::int32_t Win32Kmt::query_segment_statistics(Luid luid, std::uint32_t segment_id, SegmentStatistics& out) {
    D3DKMT_QUERYSTATISTICS query{};
    query.Type = D3DKMT_QUERYSTATISTICS_SEGMENT;
    query.AdapterLuid = to_luid(luid);
    query.Query.QuerySegment.SegmentId = segment_id;
    const std::int32_t status = query_statistics(query);
    if (status == STATUS_SUCCESS_CODE) {
        out.commit_limit = query.QueryResult.SegmentInformation.CommitLimit;
        out.bytes_resident = query.QueryResult.SegmentInformation.BytesResident;
        out.aperture = query.QueryResult.SegmentInformation.Aperture;
    }
    return status;
}

}  // namespace ondrivel::win32
