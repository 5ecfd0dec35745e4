#pragma once
// Whole-program runs on the simulated Windows, watched: the machine (machine.hpp), the
// invariants after every dispatched message (watch.hpp), the releases the system refused
// (ledger.hpp) and what a run may not leave behind (end_of_run.hpp); here, the events the
// runs drive the program with.
#include <cstdint>
#include <functional>

#include "platform/platform.hpp"
#include "platform/sim/sim.hpp"
#include "robust/end_of_run.hpp"
#include "robust/ledger.hpp"
#include "robust/machine.hpp"
#include "robust/watch.hpp"

namespace ondrivel::robust {

// Runs `body` on a thread of its own and waits for it.
int run_on_own_thread(const std::function<int()>& body);

// The version-4 notification-icon message the shell would send for `event` at `anchor`.
void post_icon_event(sim::SimWindows& sim, WindowHandle control, std::uint32_t event, Point anchor = {1200, 740});

// Right-clicks the icon and picks `choice` in the menu if it is an enabled item of it (0
// dismisses the menu).
void choose_from_menu(sim::SimWindows& sim, WindowHandle control, std::uint32_t choice);

// Starts a second instance on its own thread; answers its exit code.
int start_second_instance(const Platform& platform);

// "TaskbarCreated" as the shell broadcasts it after a restart (nothing when the program
// never registered the name: then it cannot recognise the message anyway).
void broadcast_taskbar_created(sim::SimWindows& sim, WindowHandle control);

}  // namespace ondrivel::robust
