#pragma once
// The simulated Windows' performance counters.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/pdh.hpp"
#include "platform/raw_counter_array.hpp"
#include "platform/sim/faults.hpp"

namespace ondrivel::sim {

// PDH.
struct FormattedSample {
    std::uint32_t status = PDH_OK;
    std::uint32_t cstatus = PDH_CSTATUS_VALID_DATA_CODE;
    double value = 0.0;
};

struct RawInstance {
    std::u16string name;  // any units, even unpaired surrogates; the NUL is added
    std::uint32_t cstatus = PDH_CSTATUS_VALID_DATA_CODE;
    std::int64_t first_value = 0;
    std::int64_t second_value = 0;
    // A running time (100 ns) that follows a load: each collection adds this percent of the
    // clock's time (counted from the clock's 0) to first_value.
    double busy_percent = 0.0;
};

// An engine counter instance name as the system writes it:
// "pid_<pid>_luid_0x<high>_0x<low>_phys_<phys>_eng_<eng>_engtype_3D", the LUID halves as
// eight upper-case hexadecimal digits.
[[nodiscard]] std::u16string engine_instance_name(std::uint32_t pid, std::uint32_t luid_low, std::uint32_t eng,
                                                  std::uint32_t phys = 0, std::uint32_t luid_high = 0);

// Fills the instances of collection number `collection` (1 for the first) into `out` (cleared).
using RawGenerator = std::function<void(std::uint64_t collection, std::vector<RawInstance>& out)>;

// Answers PdhGetRawCounterArrayW in the sim's place, after its checks of the handle, the
// collection and the buffer: an array PDH would never lay out so (names outside the buffer,
// more items than the size returned), or one that costs a benchmark next to nothing.
using RawArrayAnswer =
    std::function<std::uint32_t(std::uint32_t& buffer_size_bytes, std::uint32_t& item_count, std::uint64_t* buffer)>;

// A counter path the system knows. Formatted counters: each collection takes the next sample
// (the last one repeats); before the first collection formatted_double gives PDH_INVALID_DATA.
// Raw (wildcard) counters: each collection takes `instances` as they are then, or asks
// `generator` when set.
struct CounterDefinition {
    bool raw = false;
    std::deque<FormattedSample> formatted{FormattedSample{}};
    std::vector<RawInstance> instances;
    RawGenerator generator;
    RawArrayAnswer answer;  // when set, raw_counter_array answers with it; `instances` are then not laid out
    // Per collection, a status raw_counter_array returns instead of the data
    // (e.g. PDH_CSTATUS_NO_INSTANCE_CODE, PDH_NO_DATA_CODE); 0 or an empty queue: the data.
    std::deque<std::uint32_t> raw_status;
    // The first `grow_calls` PDH_MORE_DATA_CODE answers of each collection each raise the needed
    // size by `growth_bytes` (instances appearing between the two calls).
    std::uint32_t grow_calls = 0;
    std::uint32_t growth_bytes = 0;
    // Recorded.
    std::uint64_t collections = 0;
};

struct SimQuery {
    std::vector<std::uintptr_t> counters;
    std::uint64_t collections = 0;
};

// What one counter holds from its query's last collection.
struct SimCounter {
    std::uintptr_t query = 0;
    std::u16string path;
    std::uint64_t collections = 0;
    FormattedSample formatted;
    std::uint32_t raw_status = 0;
    RawCounterArray array;    // the instances as PDH lays them out
    std::uint32_t grown = 0;  // MORE_DATA answers that grew the size this collection
    std::uint32_t extra_bytes = 0;
};

// How PdhGetRawCounterArrayW answers a buffer that is not empty but too small. Its
// documentation says that the size it then returns must not be relied on, and that some
// releases answer PDH_INVALID_ARGUMENT_CODE; asked with a size of 0 it always answers
// PDH_MORE_DATA_CODE with the size needed.
enum class ShortBufferAnswer {
    MoreDataWithSize,   // PDH_MORE_DATA_CODE and the size needed
    MoreDataStaleSize,  // PDH_MORE_DATA_CODE, the size left as it was passed in
    InvalidArgument,    // PDH_INVALID_ARGUMENT_CODE, the size left as it was passed in
};

// What PdhGetRawCounterArrayW answers for a counter without instances; its documentation
// does not say.
enum class EmptyArrayAnswer {
    NoItems,     // the usual sizing (PDH_MORE_DATA_CODE and 0 bytes for a size of 0), then success with no items
    NoInstance,  // PDH_CSTATUS_NO_INSTANCE_CODE
    NoData,      // PDH_NO_DATA_CODE
};

struct PdhState {
    std::map<std::u16string, CounterDefinition, NoCaseLess> paths;  // the counters the system knows
    ShortBufferAnswer short_buffer = ShortBufferAnswer::MoreDataWithSize;
    EmptyArrayAnswer empty_array = EmptyArrayAnswer::NoItems;
    // How long each PdhGetRawCounterArrayW call takes: the clock moves on by this much, as for
    // a reader that a loaded machine holds up between the collection and the array.
    std::uint64_t raw_array_ns = 0;
    // Recorded.
    std::map<std::uintptr_t, SimQuery> queries;
    std::map<std::uintptr_t, SimCounter> counters;

    CounterDefinition& add_formatted(std::u16string_view path, std::deque<FormattedSample> samples);
    CounterDefinition& add_raw(std::u16string_view path, std::vector<RawInstance> instances = {});
};

}  // namespace ondrivel::sim
