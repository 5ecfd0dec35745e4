#pragma once
// Shared by the sim's own sources: the operation table, call entry and argument texts.
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "common/clock.hpp"
#include "common/text.hpp"
#include "platform/port_operations.hpp"
#include "platform/sim/sim.hpp"

namespace ondrivel::sim {

// One per port operation, in the order of operation_names(): Op::KernelCommandLineArguments...
#define ONDRIVEL_SIM_OP(area, operation, Operation) area##Operation,
enum class SimWindows::Op : std::uint16_t {
    ONDRIVEL_PORT_OPERATIONS(ONDRIVEL_SIM_OP) Count,
};
#undef ONDRIVEL_SIM_OP

inline constexpr std::size_t OP_COUNT = static_cast<std::size_t>(SimWindows::Op::Count);

[[nodiscard]] std::string_view op_name(SimWindows::Op op);

// Every SimWindows registers itself while it lives, so that a thread that ends abandons the
// mutexes it owns in the sims that are still there (sim_kernel.cpp).
void register_live_sim(SimWindows* sim);
void unregister_live_sim(SimWindows* sim);

// The running time (100 ns) that a share of `percent` of the clock's time comes to at `now`,
// counted from the clock's 0: what a node or engine that is that busy has run by then.
[[nodiscard]] inline std::int64_t busy_running_time(double percent, TimePoint now) {
    return static_cast<std::int64_t>(percent / 100.0 * static_cast<double>(elapsed_100ns(TimePoint{}, now)));
}

// Argument texts for the log.
[[nodiscard]] inline std::string arg_text(std::u16string_view s) { return "\"" + to_utf8(s) + "\""; }
[[nodiscard]] inline std::string arg_text(std::string_view s) { return "\"" + std::string(s) + "\""; }
[[nodiscard]] inline std::string arg_text(bool b) { return b ? "true" : "false"; }
template <class T>
requires std::is_integral_v<T>
[[nodiscard]] std::string arg_text(T v) { return std::to_string(v); }
template <class Tag>
[[nodiscard]] std::string arg_text(Handle<Tag> h) {
    char buffer[24];
    std::snprintf(buffer, sizeof buffer, "#%llx", static_cast<unsigned long long>(h.value));
    return buffer;
}
[[nodiscard]] inline std::string arg_text(Point p) { return "(" + std::to_string(p.x) + "," + std::to_string(p.y) + ")"; }
[[nodiscard]] inline std::string arg_text(Size s) { return std::to_string(s.cx) + "x" + std::to_string(s.cy); }
[[nodiscard]] inline std::string arg_text(Rect r) {
    return "[" + std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
           std::to_string(r.bottom) + "]";
}
[[nodiscard]] inline std::string arg_text(Luid l) {
    return "luid " + std::to_string(l.high_part) + ":" + std::to_string(l.low_part);
}
[[nodiscard]] inline std::string arg_text(const std::optional<Rect>& r) { return r ? arg_text(*r) : "null"; }

template <class... T>
[[nodiscard]] std::string args_text(const T&... values) {
    std::string out;
    ((out += (out.empty() ? "" : ", "), out += arg_text(values)), ...);
    return out;
}

template <class Describe>
bool SimWindows::enter(Op op, Describe&& describe) {
    const auto index = static_cast<std::size_t>(op);
    if (!during_.empty()) run_during(index);
    if (!before_each_.empty()) run_before_each(index);
    ++counts_[index];
    bool failing = false;
    Fault& fault = faults_[index];
    if (fault.armed) {
        if (fault.mode.skip > 0) {
            --fault.mode.skip;
        } else if (fault.mode.forever) {
            failing = true;
        } else if (fault.mode.failures > 0) {
            failing = true;
            if (--fault.mode.failures == 0) fault.armed = false;
        } else {
            fault.armed = false;
        }
        if (failing) injected_status_ = fault.mode.status;
    }
    if (logging) log_.push_back(CallRecord{op_name(op), describe(), failing});
    return failing;
}

// The lambda most calls pass to enter().
#define SIM_ARGS(...) [&] { return args_text(__VA_ARGS__); }
#define SIM_NO_ARGS [] { return std::string(); }

}  // namespace ondrivel::sim
