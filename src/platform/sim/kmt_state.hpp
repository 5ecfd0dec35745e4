#pragma once
// The simulated Windows' graphics adapters.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/types.hpp"
#include "platform/kmt.hpp"

namespace ondrivel::sim {

// Kernel graphics.
struct SimAdapter {
    Luid luid;
    std::optional<std::uint32_t> type = 0x3;                      // D3DKMT_ADAPTERTYPE.Value; absent: the query fails
    std::optional<std::u16string> description;                    // first 260 units copied, the rest zero; absent: fails
    std::optional<std::uint64_t> dedicated_memory;                // absent: fails
    std::optional<AdapterStatistics> statistics;                  // absent: fails
    std::vector<std::optional<std::int64_t>> node_running_times;  // by node id (100 ns); absent: that query fails
    // By node id, the percent of the time the node is busy: its running time grows by that
    // share of the clock's time (counted from the clock's 0) on top of node_running_times.
    std::vector<double> node_busy_percent;
    std::vector<std::optional<SegmentStatistics>> segments;  // by segment id; absent: that query fails
    bool enumerated = true;                                  // listed by enum_adapters2
};

// An adapter with a description, `nodes` nodes at running time 0, one segment whose commit
// limit is `dedicated_memory`, and statistics that match.
[[nodiscard]] SimAdapter make_adapter(std::uint32_t luid_low, std::u16string description, std::uint32_t nodes,
                                      std::uint64_t dedicated_memory);

// What NumAdapters holds after D3DKMTEnumAdapters2 answered STATUS_BUFFER_TOO_SMALL. The
// documentation calls it undefined after any error, so the sim can answer either way.
enum class ShortArrayCount : std::uint8_t {
    Needed,     // the number of adapters there are
    Unchanged,  // the array length the caller passed in
};

struct KmtState {
    std::vector<SimAdapter> adapters;
    std::uint32_t fill_fewer = 0;   // each filling enumeration fills this many entries fewer than there are
    std::uint32_t count_fewer = 0;  // each counting enumeration reports this many fewer (adapters arriving in between)
    ShortArrayCount short_array_count = ShortArrayCount::Needed;
    // Recorded.
    std::uint32_t enumerations = 0;
    std::map<std::uintptr_t, std::size_t> open_adapters;  // handle -> index in `adapters`

    [[nodiscard]] SimAdapter* find(Luid luid);
};

}  // namespace ondrivel::sim
