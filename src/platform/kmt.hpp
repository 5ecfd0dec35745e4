#pragma once
// Kernel graphics (D3DKMT* exported by gdi32, resolved at run time). Each returns an
// NTSTATUS; only STATUS_SUCCESS_CODE (0) counts as success; outputs are written only on success.
// The rules every backend keeps are in platform/platform.hpp.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "common/types.hpp"
#include "platform/handles.hpp"

namespace ondrivel {

// NTSTATUS codes the program compares against.
inline constexpr std::int32_t STATUS_SUCCESS_CODE = 0;  // NTSTATUS
inline constexpr std::int32_t STATUS_UNSUCCESSFUL_CODE = static_cast<std::int32_t>(0xC0000001);

struct KmtAdapterEntry {
    AdapterHandle handle;  // hAdapter
    Luid luid;             // AdapterLuid
};

struct AdapterStatistics {
    std::uint32_t nb_segments = 0;  // QueryResult.AdapterInformation.NbSegments
    std::uint32_t node_count = 0;   // QueryResult.AdapterInformation.NodeCount
};

struct SegmentStatistics {
    std::uint64_t commit_limit = 0;    // QueryResult.SegmentInformation.CommitLimit
    std::uint64_t bytes_resident = 0;  // QueryResult.SegmentInformation.BytesResident
    std::uint32_t aperture = 0;        // QueryResult.SegmentInformation.Aperture
};

inline constexpr std::size_t ADAPTER_STRING_UNITS = 260;  // MAX_PATH

// The bits of D3DKMT_ADAPTERTYPE.Value that discovery tests (the documented bit fields).
inline constexpr std::uint32_t RENDER_SUPPORTED_BIT = 0x1;
inline constexpr std::uint32_t SOFTWARE_DEVICE_BIT = 0x4;
inline constexpr std::uint32_t HYBRID_DISCRETE_BIT = 0x10;
inline constexpr std::uint32_t HYBRID_INTEGRATED_BIT = 0x20;
inline constexpr std::uint32_t INDIRECT_DISPLAY_DEVICE_BIT = 0x40;
inline constexpr std::uint32_t COMPUTE_ONLY_BIT = 0x800;

class Kmt {
public:
    virtual ~Kmt() = default;
    // D3DKMTEnumAdapters2. With an empty `entries` (pAdapters NULL) only the count comes
    // back in `num_adapters`; otherwise `num_adapters` goes in as the array length and comes
    // back as the number filled.
    virtual std::int32_t enum_adapters2(std::uint32_t& num_adapters, std::span<KmtAdapterEntry> entries) = 0;
    // D3DKMTQueryAdapterInfo with KMTQAITYPE_ADAPTERTYPE: D3DKMT_ADAPTERTYPE.Value.
    virtual std::int32_t query_adapter_type(AdapterHandle adapter, std::uint32_t& value) = 0;
    // D3DKMTQueryAdapterInfo with KMTQAITYPE_ADAPTERREGISTRYINFO: AdapterString.
    virtual std::int32_t query_adapter_string(AdapterHandle adapter,
                                              std::array<char16_t, ADAPTER_STRING_UNITS>& adapter_string) = 0;
    // D3DKMTQueryAdapterInfo with KMTQAITYPE_GETSEGMENTSIZE: DedicatedVideoMemorySize.
    virtual std::int32_t query_dedicated_memory(AdapterHandle adapter, std::uint64_t& dedicated_video_memory) = 0;
    // D3DKMTCloseAdapter.
    virtual std::int32_t close_adapter(AdapterHandle adapter) = 0;
    // D3DKMTQueryStatistics, Type D3DKMT_QUERYSTATISTICS_ADAPTER, hProcess NULL.
    virtual std::int32_t query_adapter_statistics(Luid luid, AdapterStatistics& out) = 0;
    // D3DKMTQueryStatistics, Type D3DKMT_QUERYSTATISTICS_NODE: GlobalInformation.RunningTime (100 ns).
    virtual std::int32_t query_node_running_time(Luid luid, std::uint32_t node_id, std::int64_t& running_time) = 0;
    // D3DKMTQueryStatistics, Type D3DKMT_QUERYSTATISTICS_SEGMENT.
    virtual std::int32_t query_segment_statistics(Luid luid, std::uint32_t segment_id, SegmentStatistics& out) = 0;
};

}  // namespace ondrivel
