#pragma once
// The kernel-graphics (D3DKMT) records the program passes to gdi32. MinGW-w64 ships no
// d3dkmthk.h, so they are declared here from the public documentation of the Windows
// Driver Kit, for x86-64 only. The kernel writes whole records without a size field
// (D3DKMTQueryStatistics above all), so every record's size and the offset of every field
// we pass or read is checked below: a wrong layout fails the build instead of letting the
// kernel write past our buffer. Where the header picks fields by interface version
// (#if ... #else), only the arm that current Windows is built with is declared here; the
// documentation prints both.
#include "platform/win32/win32_api.hpp"

#include <cstddef>

namespace ondrivel::win32 {

using D3DKMT_HANDLE = UINT;
using NTSTATUS_VALUE = LONG;

// ---------------------------------------------------------------------------------------
// D3DKMTEnumAdapters2, D3DKMTCloseAdapter.

struct D3DKMT_ADAPTERINFO {
    D3DKMT_HANDLE hAdapter;
    LUID AdapterLuid;
    ULONG NumOfSources;
    BOOL bPrecisePresentRegionsPreferred;
};
static_assert(sizeof(D3DKMT_ADAPTERINFO) == 20);
static_assert(offsetof(D3DKMT_ADAPTERINFO, hAdapter) == 0);
static_assert(offsetof(D3DKMT_ADAPTERINFO, AdapterLuid) == 4);

struct D3DKMT_ENUMADAPTERS2 {
    ULONG NumAdapters;
    D3DKMT_ADAPTERINFO* pAdapters;
};
static_assert(sizeof(D3DKMT_ENUMADAPTERS2) == 16);
static_assert(offsetof(D3DKMT_ENUMADAPTERS2, NumAdapters) == 0);
static_assert(offsetof(D3DKMT_ENUMADAPTERS2, pAdapters) == 8);

struct D3DKMT_CLOSEADAPTER {
    D3DKMT_HANDLE hAdapter;
};
static_assert(sizeof(D3DKMT_CLOSEADAPTER) == 4);

// ---------------------------------------------------------------------------------------
// D3DKMTQueryAdapterInfo.

using KMTQUERYADAPTERINFOTYPE = INT;
inline constexpr KMTQUERYADAPTERINFOTYPE KMTQAITYPE_GETSEGMENTSIZE = 3;
inline constexpr KMTQUERYADAPTERINFOTYPE KMTQAITYPE_ADAPTERREGISTRYINFO = 8;
inline constexpr KMTQUERYADAPTERINFOTYPE KMTQAITYPE_ADAPTERTYPE = 15;  // 14 is not used

struct D3DKMT_QUERYADAPTERINFO {
    D3DKMT_HANDLE hAdapter;
    KMTQUERYADAPTERINFOTYPE Type;
    VOID* pPrivateDriverData;
    UINT PrivateDriverDataSize;
};
static_assert(sizeof(D3DKMT_QUERYADAPTERINFO) == 24);
static_assert(offsetof(D3DKMT_QUERYADAPTERINFO, hAdapter) == 0);
static_assert(offsetof(D3DKMT_QUERYADAPTERINFO, Type) == 4);
static_assert(offsetof(D3DKMT_QUERYADAPTERINFO, pPrivateDriverData) == 8);
static_assert(offsetof(D3DKMT_QUERYADAPTERINFO, PrivateDriverDataSize) == 16);

// A union of bit flags with the whole word; the program reads only the word. The flags
// are declared apart (an anonymous struct in a union is not standard C++), so that the
// bits the portable code tests can be checked against them.
struct D3DKMT_ADAPTERTYPE {
    UINT Value;
};
static_assert(sizeof(D3DKMT_ADAPTERTYPE) == 4);

struct D3DKMT_ADAPTERTYPE_FLAGS {  // from bit 0 up
    UINT RenderSupported : 1;
    UINT DisplaySupported : 1;
    UINT SoftwareDevice : 1;
    UINT PostDevice : 1;
    UINT HybridDiscrete : 1;
    UINT HybridIntegrated : 1;
    UINT IndirectDisplayDevice : 1;
    UINT Paravirtualized : 1;
    UINT ACGSupported : 1;
    UINT SupportSetTimingsFromVidPn : 1;
    UINT Detachable : 1;
    UINT ComputeOnly : 1;
    UINT Prototype : 1;
    UINT RuntimePowerManagement : 1;
    UINT Reserved : 18;
};
static_assert(sizeof(D3DKMT_ADAPTERTYPE_FLAGS) == sizeof(D3DKMT_ADAPTERTYPE));

struct D3DKMT_ADAPTERREGISTRYINFO {
    WCHAR AdapterString[MAX_PATH];
    WCHAR BiosString[MAX_PATH];
    WCHAR DacType[MAX_PATH];
    WCHAR ChipType[MAX_PATH];
};
static_assert(sizeof(D3DKMT_ADAPTERREGISTRYINFO) == 2080);
static_assert(offsetof(D3DKMT_ADAPTERREGISTRYINFO, AdapterString) == 0);

struct D3DKMT_SEGMENTSIZEINFO {
    ULONGLONG DedicatedVideoMemorySize;
    ULONGLONG DedicatedSystemMemorySize;
    ULONGLONG SharedSystemMemorySize;
};
static_assert(sizeof(D3DKMT_SEGMENTSIZEINFO) == 24);
static_assert(offsetof(D3DKMT_SEGMENTSIZEINFO, DedicatedVideoMemorySize) == 0);

// ---------------------------------------------------------------------------------------
// D3DKMTQueryStatistics.

using D3DKMT_QUERYSTATISTICS_TYPE = INT;
inline constexpr D3DKMT_QUERYSTATISTICS_TYPE D3DKMT_QUERYSTATISTICS_ADAPTER = 0;
inline constexpr D3DKMT_QUERYSTATISTICS_TYPE D3DKMT_QUERYSTATISTICS_PROCESS = 1;
inline constexpr D3DKMT_QUERYSTATISTICS_TYPE D3DKMT_QUERYSTATISTICS_PROCESS_ADAPTER = 2;
inline constexpr D3DKMT_QUERYSTATISTICS_TYPE D3DKMT_QUERYSTATISTICS_SEGMENT = 3;
inline constexpr D3DKMT_QUERYSTATISTICS_TYPE D3DKMT_QUERYSTATISTICS_PROCESS_SEGMENT = 4;
inline constexpr D3DKMT_QUERYSTATISTICS_TYPE D3DKMT_QUERYSTATISTICS_NODE = 5;
inline constexpr D3DKMT_QUERYSTATISTICS_TYPE D3DKMT_QUERYSTATISTICS_PROCESS_NODE = 6;
inline constexpr D3DKMT_QUERYSTATISTICS_TYPE D3DKMT_QUERYSTATISTICS_VIDPNSOURCE = 7;
inline constexpr D3DKMT_QUERYSTATISTICS_TYPE D3DKMT_QUERYSTATISTICS_PROCESS_VIDPNSOURCE = 8;
inline constexpr D3DKMT_QUERYSTATISTICS_TYPE D3DKMT_QUERYSTATISTICS_PROCESS_SEGMENT_GROUP = 9;
inline constexpr D3DKMT_QUERYSTATISTICS_TYPE D3DKMT_QUERYSTATISTICS_PHYSICAL_ADAPTER = 10;

inline constexpr std::size_t D3DKMT_QUERYSTATISTICS_SEGMENT_PREFERENCE_MAX = 5;
inline constexpr std::size_t D3DKMT_QUERYSTATISTICS_ALLOCATION_PRIORITY_CLASS_MAX = 5;
inline constexpr std::size_t D3DKMT_QUERYSTATISTICS_QUEUE_PACKET_TYPE_MAX = 8;
inline constexpr std::size_t D3DKMT_QUERYSTATISTICS_DMA_PACKET_TYPE_MAX = 4;
inline constexpr std::size_t D3DKMT_QUERYRESULT_PREEMPTION_ATTEMPT_RESULT_MAX = 16;
inline constexpr std::size_t DXGK_MAX_GPUVERSION_NAME_LENGTH = 32;

struct D3DKMT_QUERYSTATISTICS_COUNTER {
    ULONG Count;
    ULONGLONG Bytes;
};
static_assert(sizeof(D3DKMT_QUERYSTATISTICS_COUNTER) == 16);

// Adapter information and its parts.
struct D3DKMT_QUERYSTATSTICS_REFERENCE_DMA_BUFFER {
    ULONG NbCall;
    ULONG NbAllocationsReferenced;
    ULONG MaxNbAllocationsReferenced;
    ULONG NbNULLReference;
    ULONG NbWriteReference;
    ULONG NbRenamedAllocationsReferenced;
    ULONG NbIterationSearchingRenamedAllocation;
    ULONG NbLockedAllocationReferenced;
    ULONG NbAllocationWithValidPrepatchingInfoReferenced;
    ULONG NbAllocationWithInvalidPrepatchingInfoReferenced;
    ULONG NbDMABufferSuccessfullyPrePatched;
    ULONG NbPrimariesReferencesOverflow;
    ULONG NbAllocationWithNonPreferredResources;
    ULONG NbAllocationInsertedInMigrationTable;
};
static_assert(sizeof(D3DKMT_QUERYSTATSTICS_REFERENCE_DMA_BUFFER) == 56);

struct D3DKMT_QUERYSTATSTICS_RENAMING {
    ULONG NbAllocationsRenamed;
    ULONG NbAllocationsShrinked;
    ULONG NbRenamedBuffer;
    ULONG MaxRenamingListLength;
    ULONG NbFailuresDueToRenamingLimit;
    ULONG NbFailuresDueToCreateAllocation;
    ULONG NbFailuresDueToOpenAllocation;
    ULONG NbFailuresDueToLowResource;
    ULONG NbFailuresDueToNonRetiredLimit;
};
static_assert(sizeof(D3DKMT_QUERYSTATSTICS_RENAMING) == 36);

struct D3DKMT_QUERYSTATSTICS_PREPRATION {
    ULONG BroadcastStall;
    ULONG NbDMAPrepared;
    ULONG NbDMAPreparedLongPath;
    ULONG ImmediateHighestPreparationPass;
    D3DKMT_QUERYSTATISTICS_COUNTER AllocationsTrimmed;
};
static_assert(sizeof(D3DKMT_QUERYSTATSTICS_PREPRATION) == 32);

struct D3DKMT_QUERYSTATSTICS_PAGING_FAULT {
    D3DKMT_QUERYSTATISTICS_COUNTER Faults;
    D3DKMT_QUERYSTATISTICS_COUNTER FaultsFirstTimeAccess;
    D3DKMT_QUERYSTATISTICS_COUNTER FaultsReclaimed;
    D3DKMT_QUERYSTATISTICS_COUNTER FaultsMigration;
    D3DKMT_QUERYSTATISTICS_COUNTER FaultsIncorrectResource;
    D3DKMT_QUERYSTATISTICS_COUNTER FaultsLostContent;
    D3DKMT_QUERYSTATISTICS_COUNTER FaultsEvicted;
    D3DKMT_QUERYSTATISTICS_COUNTER AllocationsMEM_RESET;
    D3DKMT_QUERYSTATISTICS_COUNTER AllocationsUnresetSuccess;
    D3DKMT_QUERYSTATISTICS_COUNTER AllocationsUnresetFail;
    ULONG AllocationsUnresetSuccessRead;
    ULONG AllocationsUnresetFailRead;
    D3DKMT_QUERYSTATISTICS_COUNTER Evictions;
    D3DKMT_QUERYSTATISTICS_COUNTER EvictionsDueToPreparation;
    D3DKMT_QUERYSTATISTICS_COUNTER EvictionsDueToLock;
    D3DKMT_QUERYSTATISTICS_COUNTER EvictionsDueToClose;
    D3DKMT_QUERYSTATISTICS_COUNTER EvictionsDueToPurge;
    D3DKMT_QUERYSTATISTICS_COUNTER EvictionsDueToSuspendCPUAccess;
};
static_assert(sizeof(D3DKMT_QUERYSTATSTICS_PAGING_FAULT) == 264);

struct D3DKMT_QUERYSTATSTICS_PAGING_TRANSFER {
    ULONGLONG BytesFilled;
    ULONGLONG BytesDiscarded;
    ULONGLONG BytesMappedIntoAperture;
    ULONGLONG BytesUnmappedFromAperture;
    ULONGLONG BytesTransferredFromMdlToMemory;
    ULONGLONG BytesTransferredFromMemoryToMdl;
    ULONGLONG BytesTransferredFromApertureToMemory;
    ULONGLONG BytesTransferredFromMemoryToAperture;
};
static_assert(sizeof(D3DKMT_QUERYSTATSTICS_PAGING_TRANSFER) == 64);

struct D3DKMT_QUERYSTATSTICS_SWIZZLING_RANGE {
    ULONG NbRangesAcquired;
    ULONG NbRangesReleased;
};
static_assert(sizeof(D3DKMT_QUERYSTATSTICS_SWIZZLING_RANGE) == 8);

struct D3DKMT_QUERYSTATSTICS_LOCKS {
    ULONG NbLocks;
    ULONG NbLocksWaitFlag;
    ULONG NbLocksDiscardFlag;
    ULONG NbLocksNoOverwrite;
    ULONG NbLocksNoReadSync;
    ULONG NbLocksLinearization;
    ULONG NbComplexLocks;
};
static_assert(sizeof(D3DKMT_QUERYSTATSTICS_LOCKS) == 28);

struct D3DKMT_QUERYSTATSTICS_ALLOCATIONS {
    D3DKMT_QUERYSTATISTICS_COUNTER Created;
    D3DKMT_QUERYSTATISTICS_COUNTER Destroyed;
    D3DKMT_QUERYSTATISTICS_COUNTER Opened;
    D3DKMT_QUERYSTATISTICS_COUNTER Closed;
    D3DKMT_QUERYSTATISTICS_COUNTER MigratedSuccess;
    D3DKMT_QUERYSTATISTICS_COUNTER MigratedFail;
    D3DKMT_QUERYSTATISTICS_COUNTER MigratedAbandoned;
};
static_assert(sizeof(D3DKMT_QUERYSTATSTICS_ALLOCATIONS) == 112);

struct D3DKMT_QUERYSTATSTICS_TERMINATIONS {
    D3DKMT_QUERYSTATISTICS_COUNTER TerminatedShared;
    D3DKMT_QUERYSTATISTICS_COUNTER TerminatedNonShared;
    D3DKMT_QUERYSTATISTICS_COUNTER DestroyedShared;
    D3DKMT_QUERYSTATISTICS_COUNTER DestroyedNonShared;
};
static_assert(sizeof(D3DKMT_QUERYSTATSTICS_TERMINATIONS) == 64);

struct D3DKMT_QUERYSTATISTICS_ADAPTER_INFORMATION {
    ULONG NbSegments;
    ULONG NodeCount;
    ULONG VidPnSourceCount;
    ULONG VSyncEnabled;
    ULONG TdrDetectedCount;
    LONGLONG ZeroLengthDmaBuffers;
    ULONGLONG RestartedPeriod;
    D3DKMT_QUERYSTATSTICS_REFERENCE_DMA_BUFFER ReferenceDmaBuffer;
    D3DKMT_QUERYSTATSTICS_RENAMING Renaming;
    D3DKMT_QUERYSTATSTICS_PREPRATION Preparation;
    D3DKMT_QUERYSTATSTICS_PAGING_FAULT PagingFault;
    D3DKMT_QUERYSTATSTICS_PAGING_TRANSFER PagingTransfer;
    D3DKMT_QUERYSTATSTICS_SWIZZLING_RANGE SwizzlingRange;
    D3DKMT_QUERYSTATSTICS_LOCKS Locks;
    D3DKMT_QUERYSTATSTICS_ALLOCATIONS Allocations;
    D3DKMT_QUERYSTATSTICS_TERMINATIONS Terminations;
    ULONGLONG Flags;  // D3DKMT_QUERYSTATISTICS_ADAPTER_INFORMATION_FLAGS (Reserved[8] on older systems)
    ULONGLONG Reserved[7];
};
static_assert(sizeof(D3DKMT_QUERYSTATISTICS_ADAPTER_INFORMATION) == 776);
static_assert(offsetof(D3DKMT_QUERYSTATISTICS_ADAPTER_INFORMATION, NbSegments) == 0);
static_assert(offsetof(D3DKMT_QUERYSTATISTICS_ADAPTER_INFORMATION, NodeCount) == 4);
static_assert(offsetof(D3DKMT_QUERYSTATISTICS_ADAPTER_INFORMATION, ZeroLengthDmaBuffers) == 24);
static_assert(offsetof(D3DKMT_QUERYSTATISTICS_ADAPTER_INFORMATION, Preparation) == 136);
static_assert(offsetof(D3DKMT_QUERYSTATISTICS_ADAPTER_INFORMATION, Allocations) == 536);
static_assert(offsetof(D3DKMT_QUERYSTATISTICS_ADAPTER_INFORMATION, Flags) == 712);

// Physical adapter information.
struct D3DKMT_ADAPTER_PERFDATA {
    UINT32 PhysicalAdapterIndex;
    ULONGLONG MemoryFrequency;
    ULONGLONG MaxMemoryFrequency;
    ULONGLONG MaxMemoryFrequencyOC;
    ULONGLONG MemoryBandwidth;
    ULONGLONG PCIEBandwidth;
    ULONG FanRPM;
    ULONG Power;
    ULONG Temperature;
    UCHAR PowerStateOverride;
};
static_assert(sizeof(D3DKMT_ADAPTER_PERFDATA) == 64);

struct D3DKMT_ADAPTER_PERFDATACAPS {
    UINT32 PhysicalAdapterIndex;
    ULONGLONG MaxMemoryBandwidth;
    ULONGLONG MaxPCIEBandwidth;
    ULONG MaxFanRPM;
    ULONG TemperatureMax;
    ULONG TemperatureWarning;
};
static_assert(sizeof(D3DKMT_ADAPTER_PERFDATACAPS) == 40);

struct D3DKMT_GPUVERSION {
    UINT32 PhysicalAdapterIndex;
    WCHAR BiosVersion[DXGK_MAX_GPUVERSION_NAME_LENGTH];
    WCHAR GpuArchitecture[DXGK_MAX_GPUVERSION_NAME_LENGTH];
};
static_assert(sizeof(D3DKMT_GPUVERSION) == 132);

struct D3DKMT_QUERYSTATISTICS_PHYSICAL_ADAPTER_INFORMATION {
    D3DKMT_ADAPTER_PERFDATA AdapterPerfData;
    D3DKMT_ADAPTER_PERFDATACAPS AdapterPerfDataCaps;
    D3DKMT_GPUVERSION GpuVersion;
};
static_assert(sizeof(D3DKMT_QUERYSTATISTICS_PHYSICAL_ADAPTER_INFORMATION) == 240);

// Segment information.
struct D3DKMT_QUERYSTATISTICS_MEMORY {
    ULONGLONG TotalBytesEvicted;
    ULONG AllocsCommitted;
    ULONG AllocsResident;
};
static_assert(sizeof(D3DKMT_QUERYSTATISTICS_MEMORY) == 16);

struct D3DKMT_QUERYSTATISTICS_SEGMENT_INFORMATION {
    ULONGLONG CommitLimit;
    ULONGLONG BytesCommitted;
    ULONGLONG BytesResident;
    D3DKMT_QUERYSTATISTICS_MEMORY Memory;
    ULONG Aperture;
    ULONGLONG TotalBytesEvictedByPriority[D3DKMT_QUERYSTATISTICS_ALLOCATION_PRIORITY_CLASS_MAX];
    UINT64 SystemMemoryEndAddress;
    UINT64 PowerFlags;         // bit field
    UINT64 SegmentProperties;  // bit field
    UINT64 Reserved[5];
};
static_assert(sizeof(D3DKMT_QUERYSTATISTICS_SEGMENT_INFORMATION) == 152);
static_assert(offsetof(D3DKMT_QUERYSTATISTICS_SEGMENT_INFORMATION, CommitLimit) == 0);
static_assert(offsetof(D3DKMT_QUERYSTATISTICS_SEGMENT_INFORMATION, BytesResident) == 16);
static_assert(offsetof(D3DKMT_QUERYSTATISTICS_SEGMENT_INFORMATION, Aperture) == 40);

// Node information.
struct D3DKMT_QUERYSTATISTICS_QUEUE_PACKET_TYPE_INFORMATION {
    ULONG PacketSubmited;
    ULONG PacketCompleted;
};
static_assert(sizeof(D3DKMT_QUERYSTATISTICS_QUEUE_PACKET_TYPE_INFORMATION) == 8);

struct D3DKMT_QUERYSTATISTICS_DMA_PACKET_TYPE_INFORMATION {
    ULONG PacketSubmited;
    ULONG PacketCompleted;
    ULONG PacketPreempted;
    ULONG PacketFaulted;
};
static_assert(sizeof(D3DKMT_QUERYSTATISTICS_DMA_PACKET_TYPE_INFORMATION) == 16);

struct D3DKMT_QUERYSTATISTICS_PACKET_INFORMATION {
    D3DKMT_QUERYSTATISTICS_QUEUE_PACKET_TYPE_INFORMATION QueuePacket[D3DKMT_QUERYSTATISTICS_QUEUE_PACKET_TYPE_MAX];
    D3DKMT_QUERYSTATISTICS_DMA_PACKET_TYPE_INFORMATION DmaPacket[D3DKMT_QUERYSTATISTICS_DMA_PACKET_TYPE_MAX];
};
static_assert(sizeof(D3DKMT_QUERYSTATISTICS_PACKET_INFORMATION) == 128);

struct D3DKMT_QUERYSTATISTICS_PREEMPTION_INFORMATION {
    ULONG PreemptionCounter[D3DKMT_QUERYRESULT_PREEMPTION_ATTEMPT_RESULT_MAX];
};
static_assert(sizeof(D3DKMT_QUERYSTATISTICS_PREEMPTION_INFORMATION) == 64);

struct D3DKMT_QUERYSTATISTICS_PROCESS_NODE_INFORMATION {
    // Read in 100-ns units, although the header comments it as microseconds: the engine
    // counter's running time, the same busy time, is documented in 100-ns units, and the
    // widely used readers of these statistics divide it by elapsed time in 100-ns units, as
    // the node sampler does. Taken as microseconds, every node load would come out ten
    // times too high and stick at the 100 % cap.
    LARGE_INTEGER RunningTime;
    ULONG ContextSwitch;
    D3DKMT_QUERYSTATISTICS_PREEMPTION_INFORMATION PreemptionStatistics;
    D3DKMT_QUERYSTATISTICS_PACKET_INFORMATION PacketStatistics;
    UINT64 Reserved[8];
};
static_assert(sizeof(D3DKMT_QUERYSTATISTICS_PROCESS_NODE_INFORMATION) == 272);
static_assert(offsetof(D3DKMT_QUERYSTATISTICS_PROCESS_NODE_INFORMATION, RunningTime) == 0);

struct D3DKMT_NODE_PERFDATA {
    UINT32 NodeOrdinal;
    UINT32 PhysicalAdapterIndex;
    ULONGLONG Frequency;
    ULONGLONG MaxFrequency;
    ULONGLONG MaxFrequencyOC;
    ULONG Voltage;
    ULONG VoltageMax;
    ULONG VoltageMaxOC;
    ULONGLONG MaxTransitionLatency;  // the header's other arm has Reserved instead
};
static_assert(sizeof(D3DKMT_NODE_PERFDATA) == 56);
static_assert(offsetof(D3DKMT_NODE_PERFDATA, Voltage) == 32);
static_assert(offsetof(D3DKMT_NODE_PERFDATA, MaxTransitionLatency) == 48);

struct D3DKMT_QUERYSTATISTICS_NODE_INFORMATION {
    D3DKMT_QUERYSTATISTICS_PROCESS_NODE_INFORMATION GlobalInformation;
    D3DKMT_QUERYSTATISTICS_PROCESS_NODE_INFORMATION SystemInformation;
    D3DKMT_NODE_PERFDATA NodePerfData;
    ULONG Reserved[3];  // the header's other arm has UINT64 Reserved[8]
};
static_assert(sizeof(D3DKMT_QUERYSTATISTICS_NODE_INFORMATION) == 616);
static_assert(offsetof(D3DKMT_QUERYSTATISTICS_NODE_INFORMATION, GlobalInformation) == 0);
static_assert(offsetof(D3DKMT_QUERYSTATISTICS_NODE_INFORMATION, SystemInformation) == 272);
static_assert(offsetof(D3DKMT_QUERYSTATISTICS_NODE_INFORMATION, NodePerfData) == 544);
static_assert(offsetof(D3DKMT_QUERYSTATISTICS_NODE_INFORMATION, Reserved) == 600);

// Display source information.
struct D3DKMT_QUERYSTATISTICS_PROCESS_VIDPNSOURCE_INFORMATION {
    ULONG Frame;
    ULONG CancelledFrame;
    ULONG QueuedPresent;
    UINT Padding;
    UINT64 IsVSyncEnabled;
    UINT64 VSyncOnTotalTimeMs;
    UINT64 VSyncOffKeepPhaseTotalTimeMs;
    UINT64 VSyncOffNoPhaseTotalTimeMs;
    UINT64 Reserved[4];
};
static_assert(sizeof(D3DKMT_QUERYSTATISTICS_PROCESS_VIDPNSOURCE_INFORMATION) == 80);

struct D3DKMT_QUERYSTATISTICS_VIDPNSOURCE_INFORMATION {
    D3DKMT_QUERYSTATISTICS_PROCESS_VIDPNSOURCE_INFORMATION GlobalInformation;
    D3DKMT_QUERYSTATISTICS_PROCESS_VIDPNSOURCE_INFORMATION SystemInformation;
    UINT64 Reserved[8];
};
static_assert(sizeof(D3DKMT_QUERYSTATISTICS_VIDPNSOURCE_INFORMATION) == 224);

// Per-process information.
struct D3DKMT_QUERYSTATISTICS_SYSTEM_MEMORY {
    ULONGLONG BytesAllocated;
    ULONGLONG BytesReserved;
    ULONG SmallAllocationBlocks;
    ULONG LargeAllocationBlocks;
    ULONGLONG WriteCombinedBytesAllocated;
    ULONGLONG WriteCombinedBytesReserved;
    ULONGLONG CachedBytesAllocated;
    ULONGLONG CachedBytesReserved;
    ULONGLONG SectionBytesAllocated;
    ULONGLONG SectionBytesReserved;
    ULONGLONG BytesZeroed;
};
static_assert(sizeof(D3DKMT_QUERYSTATISTICS_SYSTEM_MEMORY) == 80);

struct D3DKMT_QUERYSTATISTICS_PROCESS_INFORMATION {
    ULONG NodeCount;
    ULONG VidPnSourceCount;
    D3DKMT_QUERYSTATISTICS_SYSTEM_MEMORY SystemMemory;
    UINT64 Reserved[7];
};
static_assert(sizeof(D3DKMT_QUERYSTATISTICS_PROCESS_INFORMATION) == 144);

struct D3DKMT_QUERYSTATISTICS_DMA_BUFFER {
    D3DKMT_QUERYSTATISTICS_COUNTER Size;
    ULONG AllocationListBytes;
    ULONG PatchLocationListBytes;
};
static_assert(sizeof(D3DKMT_QUERYSTATISTICS_DMA_BUFFER) == 24);

struct D3DKMT_QUERYSTATISTICS_COMMITMENT_DATA {
    UINT64 TotalBytesEvictedFromProcess;
    UINT64 BytesBySegmentPreference[D3DKMT_QUERYSTATISTICS_SEGMENT_PREFERENCE_MAX];
};
static_assert(sizeof(D3DKMT_QUERYSTATISTICS_COMMITMENT_DATA) == 48);

struct D3DKMT_QUERYSTATISTICS_POLICY {
    ULONGLONG PreferApertureForRead[D3DKMT_QUERYSTATISTICS_SEGMENT_PREFERENCE_MAX];
    ULONGLONG PreferAperture[D3DKMT_QUERYSTATISTICS_SEGMENT_PREFERENCE_MAX];
    ULONGLONG MemResetOnPaging;
    ULONGLONG RemovePagesFromWorkingSetOnPaging;
    ULONGLONG MigrationEnabled;
};
static_assert(sizeof(D3DKMT_QUERYSTATISTICS_POLICY) == 104);

struct D3DKMT_QUERYSTATISTICS_PROCESS_INTERFERENCE_COUNTERS {
    UINT64 InterferenceCount[9];
};
static_assert(sizeof(D3DKMT_QUERYSTATISTICS_PROCESS_INTERFERENCE_COUNTERS) == 72);

struct D3DKMT_QUERYSTATISTICS_PROCESS_ADAPTER_INFORMATION {
    ULONG NbSegments;
    ULONG NodeCount;
    ULONG VidPnSourceCount;
    ULONG VirtualMemoryUsage;
    D3DKMT_QUERYSTATISTICS_DMA_BUFFER DmaBuffer;
    D3DKMT_QUERYSTATISTICS_COMMITMENT_DATA CommitmentData;
    D3DKMT_QUERYSTATISTICS_POLICY Policy;
    D3DKMT_QUERYSTATISTICS_PROCESS_INTERFERENCE_COUNTERS ProcessInterferenceCounters;
    INT ClientHint;  // D3DKMT_CLIENTHINT
};
static_assert(sizeof(D3DKMT_QUERYSTATISTICS_PROCESS_ADAPTER_INFORMATION) == 272);
static_assert(offsetof(D3DKMT_QUERYSTATISTICS_PROCESS_ADAPTER_INFORMATION, Policy) == 88);
static_assert(offsetof(D3DKMT_QUERYSTATISTICS_PROCESS_ADAPTER_INFORMATION, ProcessInterferenceCounters) == 192);
static_assert(offsetof(D3DKMT_QUERYSTATISTICS_PROCESS_ADAPTER_INFORMATION, ClientHint) == 264);

struct D3DKMT_QUERYSTATISTICS_VIDEO_MEMORY {
    ULONG AllocsCommitted;
    D3DKMT_QUERYSTATISTICS_COUNTER AllocsResidentInP[D3DKMT_QUERYSTATISTICS_SEGMENT_PREFERENCE_MAX];
    D3DKMT_QUERYSTATISTICS_COUNTER AllocsResidentInNonPreferred;
    ULONGLONG TotalBytesEvictedDueToPreparation;
};
static_assert(sizeof(D3DKMT_QUERYSTATISTICS_VIDEO_MEMORY) == 112);

struct D3DKMT_QUERYSTATISTICS_PROCESS_SEGMENT_INFORMATION {
    ULONGLONG BytesCommitted;
    ULONGLONG MaximumWorkingSet;
    ULONGLONG MinimumWorkingSet;
    ULONG NbReferencedAllocationEvictedInPeriod;
    UINT Padding;
    D3DKMT_QUERYSTATISTICS_VIDEO_MEMORY VideoMemory;
    ULONGLONG Policy;  // D3DKMT_QUERYSTATISTICS_PROCESS_SEGMENT_POLICY
    UINT64 Reserved[8];
};
static_assert(sizeof(D3DKMT_QUERYSTATISTICS_PROCESS_SEGMENT_INFORMATION) == 216);

struct D3DKMT_QUERYSTATISTICS_PROCESS_SEGMENT_GROUP_INFORMATION {
    UINT64 Budget;
    UINT64 Requested;
    UINT64 Usage;
    UINT64 Demoted[D3DKMT_QUERYSTATISTICS_ALLOCATION_PRIORITY_CLASS_MAX];
};
static_assert(sizeof(D3DKMT_QUERYSTATISTICS_PROCESS_SEGMENT_GROUP_INFORMATION) == 64);

struct D3DKMT_QUERYSTATISTICS_MEMORY_USAGE {
    UINT64 AllocatedBytes;
    UINT64 FreeBytes;
    UINT64 ZeroBytes;
    UINT64 ModifiedBytes;
    UINT64 StandbyBytes;
};
static_assert(sizeof(D3DKMT_QUERYSTATISTICS_MEMORY_USAGE) == 40);

// The result union: the adapter information is its largest member.
union D3DKMT_QUERYSTATISTICS_RESULT {
    D3DKMT_QUERYSTATISTICS_ADAPTER_INFORMATION AdapterInformation;
    D3DKMT_QUERYSTATISTICS_PHYSICAL_ADAPTER_INFORMATION PhysAdapterInformation;
    D3DKMT_QUERYSTATISTICS_SEGMENT_INFORMATION SegmentInformation;
    D3DKMT_QUERYSTATISTICS_NODE_INFORMATION NodeInformation;
    D3DKMT_QUERYSTATISTICS_VIDPNSOURCE_INFORMATION VidPnSourceInformation;
    D3DKMT_QUERYSTATISTICS_PROCESS_INFORMATION ProcessInformation;
    D3DKMT_QUERYSTATISTICS_PROCESS_ADAPTER_INFORMATION ProcessAdapterInformation;
    D3DKMT_QUERYSTATISTICS_PROCESS_SEGMENT_INFORMATION ProcessSegmentInformation;
    D3DKMT_QUERYSTATISTICS_PROCESS_NODE_INFORMATION ProcessNodeInformation;
    D3DKMT_QUERYSTATISTICS_PROCESS_VIDPNSOURCE_INFORMATION ProcessVidPnSourceInformation;
    D3DKMT_QUERYSTATISTICS_PROCESS_SEGMENT_GROUP_INFORMATION ProcessSegmentGroupInformation;
    D3DKMT_QUERYSTATISTICS_MEMORY_USAGE SegmentUsageInformation;
    D3DKMT_QUERYSTATISTICS_MEMORY_USAGE SegmentGroupUsageInformation;
};
static_assert(sizeof(D3DKMT_QUERYSTATISTICS_RESULT) == 776);

struct D3DKMT_QUERYSTATISTICS_QUERY_SEGMENT {
    ULONG SegmentId;
};
struct D3DKMT_QUERYSTATISTICS_QUERY_NODE {
    ULONG NodeId;
};
struct D3DKMT_QUERYSTATISTICS_QUERY_VIDPNSOURCE {
    ULONG VidPnSourceId;
};
struct D3DKMT_QUERYSTATISTICS_QUERY_PHYSICAL_ADAPTER {
    ULONG PhysicalAdapterIndex;
};
struct D3DKMT_QUERYSTATISTICS_QUERY_PAIR {  // the *2 and *_USAGE queries: two 16-bit indexes
    USHORT PhysicalAdapterIndex;
    USHORT Index;
};

// The query parameters that follow the result; every member is 4 bytes.
union D3DKMT_QUERYSTATISTICS_QUERY {
    D3DKMT_QUERYSTATISTICS_QUERY_SEGMENT QuerySegment;
    D3DKMT_QUERYSTATISTICS_QUERY_SEGMENT QueryProcessSegment;
    INT QueryProcessSegmentGroup;  // D3DKMT_MEMORY_SEGMENT_GROUP
    D3DKMT_QUERYSTATISTICS_QUERY_NODE QueryNode;
    D3DKMT_QUERYSTATISTICS_QUERY_NODE QueryProcessNode;
    D3DKMT_QUERYSTATISTICS_QUERY_VIDPNSOURCE QueryVidPnSource;
    D3DKMT_QUERYSTATISTICS_QUERY_VIDPNSOURCE QueryProcessVidPnSource;
    D3DKMT_QUERYSTATISTICS_QUERY_PHYSICAL_ADAPTER QueryPhysAdapter;
    D3DKMT_QUERYSTATISTICS_QUERY_PAIR QueryPair;
};
static_assert(sizeof(D3DKMT_QUERYSTATISTICS_QUERY) == 4);

struct D3DKMT_QUERYSTATISTICS {
    D3DKMT_QUERYSTATISTICS_TYPE Type;
    LUID AdapterLuid;
    HANDLE hProcess;
    D3DKMT_QUERYSTATISTICS_RESULT QueryResult;
    D3DKMT_QUERYSTATISTICS_QUERY Query;
};
static_assert(sizeof(D3DKMT_QUERYSTATISTICS) == 808);
static_assert(offsetof(D3DKMT_QUERYSTATISTICS, Type) == 0);
static_assert(offsetof(D3DKMT_QUERYSTATISTICS, AdapterLuid) == 4);
static_assert(offsetof(D3DKMT_QUERYSTATISTICS, hProcess) == 16);
static_assert(offsetof(D3DKMT_QUERYSTATISTICS, QueryResult) == 24);
static_assert(offsetof(D3DKMT_QUERYSTATISTICS, Query) == 800);

// The entry points, resolved from gdi32 at run time.
using D3DKMTEnumAdapters2Fn = NTSTATUS_VALUE(APIENTRY*)(D3DKMT_ENUMADAPTERS2*);
using D3DKMTQueryAdapterInfoFn = NTSTATUS_VALUE(APIENTRY*)(const D3DKMT_QUERYADAPTERINFO*);
using D3DKMTCloseAdapterFn = NTSTATUS_VALUE(APIENTRY*)(const D3DKMT_CLOSEADAPTER*);
// Documented with a const pointer, but the kernel writes QueryResult back into the record.
using D3DKMTQueryStatisticsFn = NTSTATUS_VALUE(APIENTRY*)(D3DKMT_QUERYSTATISTICS*);

}  // namespace ondrivel::win32
