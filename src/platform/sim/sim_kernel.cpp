// Simulated kernel32: arguments, clock, memory, system times, mutexes, module path,
// console and standard output, waitable timers, sleep and thread cycles.
#include <algorithm>
#include <cstdint>
#include <mutex>
#include <set>
#include <thread>

#include "platform/sim/sim_internal.hpp"

namespace ondrivel::sim {

namespace {

std::mutex& live_sims_lock() {
    static std::mutex lock;
    return lock;
}
std::set<SimWindows*>& live_sims() {
    static std::set<SimWindows*> sims;
    return sims;
}

// One per thread that has taken a mutex in a sim. Its destruction at the thread's end is the
// thread ending: every mutex the thread still owns, in every sim still alive, is abandoned.
struct ThreadEnd {
    bool took_a_mutex = false;
    ThreadEnd() = default;
    ThreadEnd(const ThreadEnd&) = delete;
    ThreadEnd& operator=(const ThreadEnd&) = delete;
    ~ThreadEnd() {
        if (!took_a_mutex) return;
        const std::thread::id ending = std::this_thread::get_id();
        const std::lock_guard lock(live_sims_lock());
        for (SimWindows* sim : live_sims()) {
            for (auto& [name, object] : sim->kernel.mutex_objects) {
                if (object.owner_thread != ending) continue;
                object.owner_thread.reset();
                object.recursion = 0;
                object.abandoned = true;
            }
        }
    }
};
thread_local ThreadEnd thread_end;

}  // namespace

void register_live_sim(SimWindows* sim) {
    const std::lock_guard lock(live_sims_lock());
    live_sims().insert(sim);
}

void unregister_live_sim(SimWindows* sim) {
    const std::lock_guard lock(live_sims_lock());
    live_sims().erase(sim);
}

SimMutexObject* SimWindows::mutex_object(MutexHandle mutex) {
    if (!check_live(mutex.value, HandleKind::Mutex)) return nullptr;
    const auto handle = kernel.mutexes.find(mutex.value);
    if (handle == kernel.mutexes.end()) return nullptr;
    const auto object = kernel.mutex_objects.find(handle->second.name);
    return object == kernel.mutex_objects.end() ? nullptr : &object->second;
}

void SimWindows::take_mutex(SimMutexObject& object) {
    thread_end.took_a_mutex = true;
    object.owner_thread = std::this_thread::get_id();
    object.foreign_owner = false;
    ++object.recursion;
    object.abandoned = false;
}

std::vector<std::string> SimWindows::command_line_arguments() {
    if (enter(Op::KernelCommandLineArguments, SIM_NO_ARGS)) return {};
    // The list in storage that holds one argument more, "--probe", left just past its end:
    // a reader that runs one past the list meets the probe switch, not whatever memory follows.
    std::vector<std::string> arguments;
    arguments.reserve(kernel.arguments.size() + 1);
    arguments.assign(kernel.arguments.begin(), kernel.arguments.end());
    arguments.emplace_back("--probe");
    arguments.pop_back();
    return arguments;
}

TimePoint SimWindows::monotonic_now() {
    if (enter(Op::KernelMonotonicNow, SIM_NO_ARGS)) return {};
    return clock;
}

std::optional<MemoryStatus> SimWindows::global_memory_status() {
    if (enter(Op::KernelGlobalMemoryStatus, SIM_NO_ARGS)) return std::nullopt;
    return kernel.memory;
}

std::optional<SystemTimes> SimWindows::system_times() {
    if (enter(Op::KernelSystemTimes, SIM_NO_ARGS)) return std::nullopt;
    if (kernel.system_times.empty()) return std::nullopt;
    const auto times = kernel.system_times.front();
    if (kernel.system_times.size() > 1) kernel.system_times.pop_front();
    return times;
}

MutexResult SimWindows::create_mutex(std::u16string_view name, bool initial_owner) {
    if (enter(Op::KernelCreateMutex, SIM_ARGS(name, initial_owner))) return {};
    if (kernel.foreign_objects.count(std::u16string(name)) != 0) return {};  // ERROR_INVALID_HANDLE
    SimMutexObject& object = kernel.mutex_objects[std::u16string(name)];
    MutexResult result;
    result.already_exists = object.handles > 0;
    // For a mutex that exists already the initial ownership is ignored.
    if (!result.already_exists && initial_owner) take_mutex(object);
    ++object.handles;
    result.handle = MutexHandle{issue(HandleKind::Mutex, to_utf8(name))};
    kernel.mutexes[result.handle.value] = SimMutex{std::u16string(name)};
    return result;
}

MutexWait SimWindows::wait_for_mutex(MutexHandle mutex, std::uint32_t timeout_ms) {
    if (enter(Op::KernelWaitForMutex, SIM_ARGS(mutex, timeout_ms))) return MutexWait::Failed;
    SimMutexObject* object = mutex_object(mutex);
    if (object == nullptr) return MutexWait::Failed;
    const bool mine = object->owner_thread == std::this_thread::get_id();
    if (object->owned() && !mine) {
        if (timeout_ms == INFINITE_WAIT_MS) {
            errors.push_back("Kernel.wait_for_mutex: waits for ever on a mutex another thread owns (would block forever)");
            return MutexWait::Failed;
        }
        advance_ms(timeout_ms);
        return MutexWait::TimedOut;
    }
    const bool abandoned = object->abandoned;
    take_mutex(*object);
    return abandoned ? MutexWait::Abandoned : MutexWait::Acquired;
}

bool SimWindows::release_mutex(MutexHandle mutex) {
    if (enter(Op::KernelReleaseMutex, SIM_ARGS(mutex))) return false;
    SimMutexObject* object = mutex_object(mutex);
    if (object == nullptr || object->owner_thread != std::this_thread::get_id()) return false;  // ERROR_NOT_OWNER
    if (--object->recursion == 0) object->owner_thread.reset();
    return true;
}

void SimWindows::close_mutex(MutexHandle mutex) {
    if (enter(Op::KernelCloseMutex, SIM_ARGS(mutex))) return;
    if (!release(mutex.value, HandleKind::Mutex, Op::KernelCloseMutex)) return;
    const auto it = kernel.mutexes.find(mutex.value);
    if (it == kernel.mutexes.end()) return;
    // Closing releases no ownership; the object goes with its last handle.
    const auto object = kernel.mutex_objects.find(it->second.name);
    if (object != kernel.mutex_objects.end() && object->second.handles > 0 && --object->second.handles == 0) {
        kernel.mutex_objects.erase(object);
    }
    kernel.mutexes.erase(it);
}

bool SimWindows::set_power_throttling_execution_speed() {
    if (enter(Op::KernelSetPowerThrottlingExecutionSpeed, SIM_NO_ARGS)) return false;
    ++kernel.power_throttling_calls;
    return true;
}

std::uint32_t SimWindows::module_file_name(std::span<char16_t> buffer) {
    if (enter(Op::KernelModuleFileName, SIM_ARGS(buffer.size()))) return 0;
    if (buffer.empty()) return 0;
    const std::u16string& path = kernel.module_path;
    if (path.size() < buffer.size()) {
        std::copy(path.begin(), path.end(), buffer.begin());
        buffer[path.size()] = u'\0';
        return static_cast<std::uint32_t>(path.size());
    }
    // Cut: as many units as fit with the terminating NUL, and the buffer size comes back.
    std::copy(path.begin(), path.begin() + static_cast<std::ptrdiff_t>(buffer.size() - 1), buffer.begin());
    buffer[buffer.size() - 1] = u'\0';
    return static_cast<std::uint32_t>(buffer.size());
}

std::uint16_t SimWindows::user_default_ui_language() {
    if (enter(Op::KernelUserDefaultUiLanguage, SIM_NO_ARGS)) return 0;
    return kernel.ui_language;
}

bool SimWindows::attach_parent_console() {
    if (enter(Op::KernelAttachParentConsole, SIM_NO_ARGS)) return false;
    if (!kernel.parent_console || kernel.console_attached) return false;
    kernel.console_attached = true;
    return true;
}

OutputWrite SimWindows::write_standard_output(std::string_view utf8) {
    // An injected fault is a failing write to an output that is there.
    if (enter(Op::KernelWriteStandardOutput, SIM_ARGS(utf8.size()))) return OutputWrite::Failed;
    switch (kernel.output_state) {
        case OutputState::Missing:
            return OutputWrite::NoOutput;
        case OutputState::Failing:
            // As the backend: nothing to write touches no handle, so it cannot fail.
            return utf8.empty() ? OutputWrite::Written : OutputWrite::Failed;
        case OutputState::Available:
            break;
    }
    kernel.standard_output.append(utf8);
    return OutputWrite::Written;
}

WaitableTimerHandle SimWindows::create_high_resolution_timer() {
    if (enter(Op::KernelCreateHighResolutionTimer, SIM_NO_ARGS)) return {};
    const WaitableTimerHandle timer{issue(HandleKind::WaitableTimer, "high-resolution timer")};
    kernel.waitable_timers[timer.value] = SimWaitableTimer{};
    return timer;
}

bool SimWindows::set_waitable_timer(WaitableTimerHandle timer, std::int64_t due_time_100ns) {
    if (enter(Op::KernelSetWaitableTimer, SIM_ARGS(timer, due_time_100ns))) return false;
    const auto it = kernel.waitable_timers.find(timer.value);
    if (!check_live(timer.value, HandleKind::WaitableTimer) || it == kernel.waitable_timers.end()) return false;
    it->second = SimWaitableTimer{true, due_time_100ns};
    return true;
}

bool SimWindows::wait_for_timer(WaitableTimerHandle timer) {
    if (enter(Op::KernelWaitForTimer, SIM_ARGS(timer))) return false;
    const auto it = kernel.waitable_timers.find(timer.value);
    if (!check_live(timer.value, HandleKind::WaitableTimer) || it == kernel.waitable_timers.end()) return false;
    if (!it->second.armed) {
        // On Windows this wait would never return.
        errors.push_back("Kernel.wait_for_timer: waits on a timer that is not set (would block forever)");
        return false;
    }
    const std::int64_t due = it->second.due_time_100ns;
    // Relative (negative) due times wait that long; absolute ones count as already passed.
    if (due < 0) advance_ns(static_cast<std::uint64_t>(-(due + 1)) * 100ULL + 100ULL);
    it->second.armed = false;
    return true;
}

void SimWindows::close_timer(WaitableTimerHandle timer) {
    if (enter(Op::KernelCloseTimer, SIM_ARGS(timer))) return;
    if (release(timer.value, HandleKind::WaitableTimer, Op::KernelCloseTimer)) kernel.waitable_timers.erase(timer.value);
}

void SimWindows::sleep_ms(std::uint32_t milliseconds) {
    if (enter(Op::KernelSleepMs, SIM_ARGS(milliseconds))) return;
    const std::uint32_t waited = milliseconds > kernel.sleep_early_ms ? milliseconds - kernel.sleep_early_ms : milliseconds;
    kernel.slept_ms += waited;
    advance_ms(waited);
}

std::optional<std::uint64_t> SimWindows::thread_cycle_time() {
    if (enter(Op::KernelThreadCycleTime, SIM_NO_ARGS)) return std::nullopt;
    if (!kernel.cycle_times.empty()) {
        const auto value = kernel.cycle_times.front();
        kernel.cycle_times.pop_front();
        return value;
    }
    const std::uint64_t value = kernel.cycle_time;
    kernel.cycle_time += kernel.cycle_step;
    return value;
}

bool SimWindows::memory_readable(std::uintptr_t address, std::size_t bytes) {
    if (enter(Op::KernelMemoryReadable, SIM_ARGS(address, bytes))) return false;
    if (address == 0 || bytes > UINTPTR_MAX - address) return false;
    return std::any_of(kernel.readable.begin(), kernel.readable.end(), [&](const KernelState::ReadableRange& range) {
        return address >= range.address && address + bytes <= range.address + range.bytes;
    });
}

}  // namespace ondrivel::sim
