#include "robust/ledger.hpp"

#include <algorithm>
#include <span>
#include <string>
#include <string_view>

namespace ondrivel::robust {

void ReleaseLedger::absorb(sim::SimWindows& sim) {
    const std::span<const std::string_view> releasing = sim::SimWindows::release_operation_names();
    for (const sim::CallRecord& call : sim.log()) {
        if (std::find(releasing.begin(), releasing.end(), call.name) == releasing.end()) continue;
        if (call.args.size() < 2 || call.args[0] != '#') continue;
        const std::uintptr_t handle = std::stoull(call.args.substr(1), nullptr, 16);
        if (handle != 0) attempted_.insert(handle);
    }
    // A handle that is gone was released after all; keep only the ones still live.
    std::erase_if(attempted_, [&](std::uintptr_t handle) {
        const auto it = sim.handles().find(handle);
        return it == sim.handles().end() || !it->second.live;
    });
    sim.clear_log();
}

bool ReleaseLedger::refused(const sim::SimWindows& sim, std::uintptr_t handle) const {
    if (attempted_.count(handle) != 0) return true;
    // A counter goes with its query, a submenu with the menu it is attached to.
    if (const auto counter = sim.pdh.counters.find(handle); counter != sim.pdh.counters.end()) {
        return attempted_.count(counter->second.query) != 0;
    }
    if (const auto menu = sim.user.menus.find(handle); menu != sim.user.menus.end() && menu->second.parent != 0) {
        return refused(sim, menu->second.parent);
    }
    return false;
}

}  // namespace ondrivel::robust
