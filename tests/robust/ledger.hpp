#pragma once
// The releases the system refused during a whole-program run.
#include <cstdint>
#include <set>

#include "platform/sim/sim.hpp"

namespace ondrivel::robust {

// Handles whose release the program asked for and the system refused (the release failed, or
// a GDI object could not be deleted while still selected): those are the system's to lose,
// not leaks of the program. Read from the sim's call log (the calls of its releasing
// operations, which name the handle first), which it then clears so that a long run keeps
// little memory.
class ReleaseLedger {
public:
    void absorb(sim::SimWindows& sim);
    [[nodiscard]] bool refused(const sim::SimWindows& sim, std::uintptr_t handle) const;

private:
    std::set<std::uintptr_t> attempted_;
};

}  // namespace ondrivel::robust
