#include "robust/end_of_run.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdio>

namespace ondrivel::robust {

namespace {
std::string hex(std::uintptr_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "#%llx", static_cast<unsigned long long>(value));
    return text;
}
}  // namespace

std::vector<std::string> end_of_run_problems(sim::SimWindows& sim, Watch& watch, ReleaseLedger& ledger) {
    std::vector<std::string> problems;
    sim.clear_faults();
    const bool loop_entered = watch.loop_entered();  // before the ledger clears the log
    ledger.absorb(sim);

    // What the process exit closes.
    if (const sim::SimWindow* control = sim.window(watch.control()); control != nullptr && control->alive) {
        sim.close_at_process_exit(watch.control());
    }
    if (!loop_entered) {
        std::vector<std::uintptr_t> mutexes;
        for (const auto& [handle, mutex] : sim.kernel.mutexes) mutexes.push_back(handle);
        for (const std::uintptr_t handle : mutexes) sim.close_mutex(MutexHandle{handle});
    }

    for (const auto& [handle, entry] : sim.handles()) {
        if (!entry.live || ledger.refused(sim, handle)) continue;
        problems.push_back("leaked " + std::string(sim::kind_name(entry.kind)) + " " + hex(handle) + " (" + entry.label + ")");
    }
    for (const std::string& error : sim.errors) problems.push_back("misuse: " + error);
    if (std::any_of(sim.shell.icons.begin(), sim.shell.icons.end(),
                    [](const sim::ShellIcon& icon) { return !icon.delete_refused; })) {
        problems.push_back("an icon is left in the notification area");
    }
    if (!sim.user.timers.empty()) problems.push_back("a timer is left armed");
    const sim::SimWindow* strip = sim.window(watch.strip_window());
    if (strip != nullptr && strip->alive && !strip->destroy_refused) problems.push_back("the strip window is left");
    sim.clear_log();
    return problems;
}

}  // namespace ondrivel::robust
