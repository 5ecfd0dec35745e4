#pragma once
// The kernel graphics records as the test double answers them, declared here from Microsoft's
// documentation pages of d3dkmthk.h (learn.microsoft.com, windows-hardware/drivers/ddi/
// d3dkmthk; where a page shows two arms of an #if, the arm of current Windows 10 and 11, as
// Microsoft's generated Windows bindings give it), on their own and not from the program's
// sources: a layout error on either side then shows as a wrong number in a test. x86-64 only.
// D3DKMT_ALIGN64 is 8-byte alignment, which every 64-bit member has here anyway.
#include "scenario.hpp"

#include <cstddef>

namespace doubles {

using D3DKMT_HANDLE = UINT;

struct D3DKMT_ADAPTERINFO {
    D3DKMT_HANDLE hAdapter;
    LUID AdapterLuid;
    ULONG NumOfSources;
    BOOL bPrecisePresentRegionsPreferred;
};
static_assert(sizeof(D3DKMT_ADAPTERINFO) == 20 && offsetof(D3DKMT_ADAPTERINFO, AdapterLuid) == 4);

struct D3DKMT_ENUMADAPTERS2 {
    ULONG NumAdapters;
    D3DKMT_ADAPTERINFO* pAdapters;
};
static_assert(sizeof(D3DKMT_ENUMADAPTERS2) == 16 && offsetof(D3DKMT_ENUMADAPTERS2, pAdapters) == 8);

struct D3DKMT_CLOSEADAPTER {
    D3DKMT_HANDLE hAdapter;
};

// KMTQUERYADAPTERINFOTYPE, the three the program asks for.
constexpr INT KMTQAITYPE_GETSEGMENTSIZE = 3;
constexpr INT KMTQAITYPE_ADAPTERREGISTRYINFO = 8;
constexpr INT KMTQAITYPE_ADAPTERTYPE = 15;

struct D3DKMT_QUERYADAPTERINFO {
    D3DKMT_HANDLE hAdapter;
    INT Type;  // KMTQUERYADAPTERINFOTYPE
    VOID* pPrivateDriverData;
    UINT PrivateDriverDataSize;
};
static_assert(sizeof(D3DKMT_QUERYADAPTERINFO) == 24 && offsetof(D3DKMT_QUERYADAPTERINFO, pPrivateDriverData) == 8 &&
              offsetof(D3DKMT_QUERYADAPTERINFO, PrivateDriverDataSize) == 16);

// A union of one UINT with its bit fields (RenderSupported, DisplaySupported, SoftwareDevice...).
struct D3DKMT_ADAPTERTYPE {
    UINT Value;
};

struct D3DKMT_ADAPTERREGISTRYINFO {
    WCHAR AdapterString[MAX_PATH];
    WCHAR BiosString[MAX_PATH];
    WCHAR DacType[MAX_PATH];
    WCHAR ChipType[MAX_PATH];
};

struct D3DKMT_SEGMENTSIZEINFO {
    ULONGLONG DedicatedVideoMemorySize;
    ULONGLONG DedicatedSystemMemorySize;
    ULONGLONG SharedSystemMemorySize;
};

// D3DKMT_QUERYSTATISTICS_TYPE, the three the program asks for.
constexpr INT D3DKMT_QUERYSTATISTICS_ADAPTER = 0;
constexpr INT D3DKMT_QUERYSTATISTICS_SEGMENT = 3;
constexpr INT D3DKMT_QUERYSTATISTICS_NODE = 5;

struct D3DKMT_QUERYSTATISTICS_COUNTER {
    ULONG Count;
    ULONGLONG Bytes;
};

// The adapter information: the largest member of the result, so it sets the result's size.
struct D3DKMT_QUERYSTATISTICS_ADAPTER_INFORMATION {
    ULONG NbSegments;
    ULONG NodeCount;
    ULONG VidPnSourceCount;
    ULONG VSyncEnabled;
    ULONG TdrDetectedCount;
    LONGLONG ZeroLengthDmaBuffers;
    ULONGLONG RestartedPeriod;
    ULONG ReferenceDmaBuffer[14];  // D3DKMT_QUERYSTATSTICS_REFERENCE_DMA_BUFFER: NbCall ... NbAllocationInsertedInMigrationTable
    ULONG Renaming[9];             // D3DKMT_QUERYSTATSTICS_RENAMING: NbAllocationsRenamed ... NbFailuresDueToNonRetiredLimit
    struct {                       // D3DKMT_QUERYSTATSTICS_PREPRATION
        ULONG BroadcastStall;
        ULONG NbDMAPrepared;
        ULONG NbDMAPreparedLongPath;
        ULONG ImmediateHighestPreparationPass;
        D3DKMT_QUERYSTATISTICS_COUNTER AllocationsTrimmed;
    } Preparation;
    struct {                                        // D3DKMT_QUERYSTATSTICS_PAGING_FAULT
        D3DKMT_QUERYSTATISTICS_COUNTER Faults[10];  // Faults ... AllocationsUnresetFail
        ULONG AllocationsUnresetSuccessRead;
        ULONG AllocationsUnresetFailRead;
        D3DKMT_QUERYSTATISTICS_COUNTER Evictions[6];  // Evictions ... EvictionsDueToSuspendCPUAccess
    } PagingFault;
    ULONGLONG PagingTransfer[8];  // D3DKMT_QUERYSTATSTICS_PAGING_TRANSFER: BytesFilled ... BytesTransferredFromMemoryToAperture
    ULONG SwizzlingRange[2];      // D3DKMT_QUERYSTATSTICS_SWIZZLING_RANGE
    ULONG Locks[7];               // D3DKMT_QUERYSTATSTICS_LOCKS: NbLocks ... NbComplexLocks
    D3DKMT_QUERYSTATISTICS_COUNTER Allocations[7];   // D3DKMT_QUERYSTATSTICS_ALLOCATIONS: Created ... MigratedAbandoned
    D3DKMT_QUERYSTATISTICS_COUNTER Terminations[4];  // D3DKMT_QUERYSTATSTICS_TERMINATIONS
    UINT64 Flags;                                    // D3DKMT_QUERYSTATISTICS_ADAPTER_INFORMATION_FLAGS
    UINT64 Reserved[7];
};
static_assert(offsetof(D3DKMT_QUERYSTATISTICS_ADAPTER_INFORMATION, ZeroLengthDmaBuffers) == 24);
static_assert(offsetof(D3DKMT_QUERYSTATISTICS_ADAPTER_INFORMATION, PagingFault) == 168);
static_assert(sizeof(D3DKMT_QUERYSTATISTICS_ADAPTER_INFORMATION) == 776);

struct D3DKMT_QUERYSTATISTICS_SEGMENT_INFORMATION {
    ULONGLONG CommitLimit;
    ULONGLONG BytesCommitted;
    ULONGLONG BytesResident;
    struct {  // D3DKMT_QUERYSTATISTICS_MEMORY
        ULONGLONG TotalBytesEvicted;
        ULONG AllocsCommitted;
        ULONG AllocsResident;
    } Memory;
    ULONG Aperture;
    ULONGLONG TotalBytesEvictedByPriority[5];  // D3DKMT_QUERYSTATISTICS_ALLOCATION_PRIORITY_CLASS_MAX
    UINT64 SystemMemoryEndAddress;
    UINT64 PowerFlags;
    UINT64 SegmentProperties;
    UINT64 Reserved[5];
};
static_assert(offsetof(D3DKMT_QUERYSTATISTICS_SEGMENT_INFORMATION, Aperture) == 40);
static_assert(sizeof(D3DKMT_QUERYSTATISTICS_SEGMENT_INFORMATION) == 152);

struct D3DKMT_QUERYSTATISTICS_PROCESS_NODE_INFORMATION {
    LARGE_INTEGER RunningTime;
    ULONG ContextSwitch;
    ULONG PreemptionCounter[16];  // D3DKMT_QUERYSTATISTICS_PREEMPTION_INFORMATION
    struct {                      // D3DKMT_QUERYSTATISTICS_PACKET_INFORMATION
        ULONG QueuePacket[8][2];  // [D3DKMT_QUERYSTATISTICS_QUEUE_PACKET_TYPE_MAX]: PacketSubmited, PacketCompleted
        ULONG DmaPacket[4][4];    // [D3DKMT_QUERYSTATISTICS_DMA_PACKET_TYPE_MAX]: submitted, completed, preempted, faulted
    } PacketStatistics;
    UINT64 Reserved[8];
};
static_assert(sizeof(D3DKMT_QUERYSTATISTICS_PROCESS_NODE_INFORMATION) == 272);

// 56 bytes: the page also lists a Reserved member after MaxTransitionLatency, which Microsoft's
// generated bindings of current Windows do not have. The double writes only up to there.
struct D3DKMT_NODE_PERFDATA {
    UINT32 NodeOrdinal;
    UINT32 PhysicalAdapterIndex;
    ULONGLONG Frequency;
    ULONGLONG MaxFrequency;
    ULONGLONG MaxFrequencyOC;
    ULONG Voltage;
    ULONG VoltageMax;
    ULONG VoltageMaxOC;
    ULONGLONG MaxTransitionLatency;
};

// The node information as far as the double fills it: what follows NodePerfData is reserved.
struct D3DKMT_QUERYSTATISTICS_NODE_INFORMATION {
    D3DKMT_QUERYSTATISTICS_PROCESS_NODE_INFORMATION GlobalInformation;
    D3DKMT_QUERYSTATISTICS_PROCESS_NODE_INFORMATION SystemInformation;
    D3DKMT_NODE_PERFDATA NodePerfData;
};
static_assert(offsetof(D3DKMT_QUERYSTATISTICS_NODE_INFORMATION, SystemInformation) == 272);

union D3DKMT_QUERYSTATISTICS_RESULT {
    D3DKMT_QUERYSTATISTICS_ADAPTER_INFORMATION AdapterInformation;
    D3DKMT_QUERYSTATISTICS_SEGMENT_INFORMATION SegmentInformation;
    D3DKMT_QUERYSTATISTICS_NODE_INFORMATION NodeInformation;
    // ...and the process, physical adapter, display source and usage members, each smaller
    // than the adapter information.
};

struct D3DKMT_QUERYSTATISTICS {
    INT Type;  // D3DKMT_QUERYSTATISTICS_TYPE
    LUID AdapterLuid;
    HANDLE hProcess;
    D3DKMT_QUERYSTATISTICS_RESULT QueryResult;
    union {                  // every member a ULONG or two USHORTs
        ULONG QuerySegment;  // D3DKMT_QUERYSTATISTICS_QUERY_SEGMENT: SegmentId
        ULONG QueryNode;     // D3DKMT_QUERYSTATISTICS_QUERY_NODE: NodeId
    } Query;
};
static_assert(offsetof(D3DKMT_QUERYSTATISTICS, hProcess) == 16 && offsetof(D3DKMT_QUERYSTATISTICS, QueryResult) == 24);
static_assert(offsetof(D3DKMT_QUERYSTATISTICS, Query) == 800 && sizeof(D3DKMT_QUERYSTATISTICS) == 808);

// NTSTATUS values the double answers with.
constexpr LONG STATUS_SUCCESS_VALUE = 0;
constexpr LONG STATUS_UNSUCCESSFUL_VALUE = static_cast<LONG>(0xC0000001);
constexpr LONG STATUS_INVALID_PARAMETER_VALUE = static_cast<LONG>(0xC000000D);
constexpr LONG STATUS_BUFFER_TOO_SMALL_VALUE = static_cast<LONG>(0xC0000023);
constexpr LONG STATUS_NOT_SUPPORTED_VALUE = static_cast<LONG>(0xC00000BB);

}  // namespace doubles
