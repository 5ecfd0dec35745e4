#pragma once
// The values the strip shows, one per reading: what the strip's cells are built from. Only
// values: the samplers behind them and the cycle that fills them are in readings.hpp.
#include <cstdint>
#include <optional>
#include <vector>

namespace ondrivel {

struct MemoryReading {
    std::uint64_t used = 0;   // ullTotalPhys - ullAvailPhys, 0 when avail is larger
    std::uint64_t total = 0;  // ullTotalPhys
};

// One adapter's values, at its position in the adapter list; also what one GPU sample brings
// per adapter, where an absent field means no new value.
struct GpuReading {
    std::optional<double> load;                   // percent, 0..100
    std::optional<std::uint64_t> dedicated_used;  // bytes
};

// The latest value of every reading; absent until its first successful reading.
struct Readings {
    std::optional<double> cpu;
    std::optional<MemoryReading> memory;
    std::vector<GpuReading> gpu;  // one per adapter, same order
};

}  // namespace ondrivel
