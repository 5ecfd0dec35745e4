#pragma once
// What a whole-program run may not leave behind.
#include <string>
#include <vector>

#include "platform/sim/sim.hpp"
#include "robust/ledger.hpp"
#include "robust/watch.hpp"

namespace ondrivel::robust {

// After the program's thread has ended: does what the process exit would (destroys the
// control window, which the App never owns; closes the instance mutex if start-up ended
// before the message loop, as it leaves it on purpose) and lists everything left behind:
// live handles the program never asked to release, the sim's misuse reports, icons in the
// notification area, armed timers and a strip window that still lives.
[[nodiscard]] std::vector<std::string> end_of_run_problems(sim::SimWindows& sim, Watch& watch, ReleaseLedger& ledger);

}  // namespace ondrivel::robust
