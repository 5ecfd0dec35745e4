#pragma once
// What the graphics test doubles (kmt_double.dll and the stand-in pdh.dll) are told to be: a
// scenario file named by the environment variable ONDRIVEL_DOUBLES_SCENARIO, which nothing
// but the doubles reads. Each double reads it on its first call, and again when the file has
// been replaced (looked at every 0.2 s at most; write the new one beside it and rename it
// over the old): the new statements hold from then on, while running times, discoveries and
// open handles go on (the calls a failure counts start again). Each double appends what was asked of it and what it
// answered to "<scenario>.log" (or to the file ONDRIVEL_DOUBLES_LOG names), one line a call,
// so that a test can check from outside what the program did. Both doubles share this code;
// each has its own copy of the state below (a call is counted by the double that answers it).
//
// The file, one statement a line, '#' to the end of a line is a comment; numbers are decimal
// or 0x hexadecimal, and sizes may end in KiB, MiB or GiB (1.5GiB):
//
//   adapter <label> luid=<high>:<low> type=<bits> dedicated=<bytes> nodes=<n> segments=<n>
//           [from=<k>] [until=<k>] name=<the description, to the end of the line>
//       an adapter, enumerated in file order; it is present from the k-th discovery (a
//       counting call of D3DKMTEnumAdapters2, counted from 1) up to and including the
//       until-th. Its LUID answers statistics queries while it is present.
//   node <label> <index> [busy=<percent>] [step=<100 ns>]
//       the node's running time grows by <percent> of the time that passes, plus <step>
//       with each query of it (from the time it was last asked for: a scenario read again
//       with another rate changes its growth from then on)
//   segment <label> <index> [aperture=1] size=<bytes> committed=<bytes> resident=<bytes>
//   engine <label> pid=<n> phys=<n> eng=<n> type=<engine type> [busy=<percent>] [step=<100 ns>]
//       one "GPU Engine" instance for every adapter of that label; its running time grows as
//       a node's, <step> with each collection
//   grow <n>            each collection adds n idle instances (another process each)
//   idle <n>            n idle instances besides the engines' (another process each), on the
//                       first adapter line's LUID
//   cpu <percent>...    "% Processor Utility" at each collection, the list repeated
//   processors <n>      instances of "\Processor(*)\% Processor Time" (besides _Total)
//   counting_max <n>    the counting call answers n, the maximum supported, not the number present
//   short_array_count needed
//                       an array too short for the adapters fails with STATUS_BUFFER_TOO_SMALL
//                       and NumAdapters set to the number needed (left as it came otherwise:
//                       either way it is undefined after an error)
//   too_small needed|unreliable|invalid_argument|cycle
//       how PdhGetRawCounterArrayW answers a buffer that is not empty but too small: with the
//       size needed, with a size not to be relied on (the one passed in), with
//       PDH_INVALID_ARGUMENT, or each of these in turn, one per collection
//   no_engine_counter   "\GPU Engine(*)\Running Time" is refused
//   fail <call> [from=<n>] [count=<n>] [status=<value>]
//       the from-th call of that name (counted from 1) and the count-1 after it fail (count
//       left out: every call from there on; counted from the process's first call, or in a
//       scenario read again from that reading). Calls: enum_count, enum_fill, adapter_type,
//       registry_info, segment_size, close, stats_adapter, stats_node, stats_segment;
//       open_query, add_counter, collect, formatted, raw_array, close_query.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace doubles {

// A running time: grows with time passing and with each query or collection, from a start
// of some hours of earlier work.
struct Activity {
    double busy_percent = 0.0;
    std::int64_t step = 0;
};

struct SegmentPlan {
    std::uint32_t index = 0;
    bool aperture = false;
    std::uint64_t size = 0;
    std::uint64_t committed = 0;
    std::uint64_t resident = 0;
};

struct AdapterPlan {
    std::string label;
    std::uint32_t luid_high = 0;
    std::uint32_t luid_low = 0;
    std::wstring name;
    std::uint32_t type = 0;
    std::uint64_t dedicated = 0;
    std::uint32_t nodes = 0;
    std::uint32_t segments = 0;
    std::uint32_t from = 1;
    std::uint32_t until = UINT32_MAX;
    std::vector<Activity> node_activity;  // one per node
    std::vector<SegmentPlan> segment_plans;
};

struct EnginePlan {
    std::string label;
    std::uint32_t pid = 0;
    std::uint32_t phys = 0;
    std::uint32_t eng = 0;
    std::wstring engine_type;
    Activity activity;
};

struct FailPlan {
    std::string call;
    std::uint64_t from = 1;
    std::uint64_t count = UINT64_MAX;
    std::uint32_t status = 0;  // 0: the double's usual failure for that call
};

enum class TooSmall { Needed, Unreliable, InvalidArgument, Cycle };

struct Scenario {
    bool read = false;    // the file was there and every line made sense
    std::string problem;  // otherwise, what was wrong (also logged)
    std::vector<AdapterPlan> adapters;
    std::vector<EnginePlan> engines;
    std::vector<FailPlan> failures;
    std::uint32_t counting_max = 0;  // 0: the counting call answers the number present
    bool short_array_tells_count = false;
    TooSmall too_small = TooSmall::Needed;
    bool no_engine_counter = false;
    std::uint32_t grow = 0;
    std::uint32_t idle = 0;
    std::vector<double> cpu{25.0};
    std::uint32_t processors = 4;
};

// Called first by every exported function: reads the scenario on the first call, and again
// when its file was replaced, so that one call sees one scenario throughout.
void begin_call();

// The scenario, read on first use.
[[nodiscard]] const Scenario& scenario();

// Counts one call of that name; the status it must fail with, or 0 when it goes ahead.
[[nodiscard]] std::uint32_t planned_failure(const char* call, std::uint32_t usual_failure);

// Time since the double was loaded, in 100-ns units, from QueryPerformanceCounter (the
// program's own clock).
[[nodiscard]] std::int64_t elapsed_100ns();
// The running time of the node or engine instance named by `key` at `now` (elapsed_100ns()),
// asked for once more: it grows at the activity's rate since it was last asked for, plus
// the activity's step, from a start of some hours of earlier work.
[[nodiscard]] std::int64_t running_time(const std::string& key, const Activity& activity, std::int64_t now);

// Appends "<ms since load> <text>" and a line feed to the log.
void log_line(const char* format, ...) __attribute__((format(gnu_printf, 1, 2)));

}  // namespace doubles
