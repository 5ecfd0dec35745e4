#pragma once
// The machine the whole-program runs meet: two adapters, their engine counters, the
// processor counter, system times, memory and a stored corner.
#include <cstdint>
#include <vector>

#include "platform/sim/sim.hpp"

namespace ondrivel::robust {

// The LUIDs (low parts) of the two adapters of the machine.
inline constexpr std::uint32_t DISCRETE_LUID = 0xA1;
inline constexpr std::uint32_t INTEGRATED_LUID = 0xB2;

// A machine as the program meets it: a discrete adapter (6 nodes, a dedicated and an aperture
// segment, 8 GiB) and an integrated one (3 nodes, 128 MiB, so it shows no memory), engine
// counters for both whose running times grow with every collection, the processor counter,
// growing system times, 32 GiB of memory and a stored corner.
void set_up_machine(sim::SimWindows& sim);

// The engine counter instances of the machine for collection number `collection`.
void engine_instances(std::uint64_t collection, std::vector<sim::RawInstance>& out);

}  // namespace ondrivel::robust
