#pragma once
// Kernel (kernel32): clock, memory, system times, mutex, module path, language, console,
// waitable timer, thread cycles, process information.
// The rules every backend keeps are in platform/platform.hpp.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/types.hpp"
#include "platform/handles.hpp"

namespace ondrivel {

struct MemoryStatus {
    std::uint64_t total_phys = 0;  // ullTotalPhys
    std::uint64_t avail_phys = 0;  // ullAvailPhys
};

struct SystemTimes {  // each FILETIME read as one unsigned count of 100-ns units
    std::uint64_t idle = 0;
    std::uint64_t kernel = 0;  // includes idle
    std::uint64_t user = 0;
};

// What became of a write to standard output.
enum class OutputWrite : std::uint8_t {
    Written,   // every byte was accepted
    NoOutput,  // the process has no standard output at all (no console, no redirection)
    Failed,    // it has one, and the write failed: a full disk, a closed pipe, a bad handle
};

struct MutexResult {
    MutexHandle handle;           // none when CreateMutexW returned NULL
    bool already_exists = false;  // GetLastError() == ERROR_ALREADY_EXISTS right after the call
};

// What a wait for a mutex came to. Ownership belongs to a thread: the one that waited.
enum class MutexWait : std::uint8_t {
    Acquired,   // WAIT_OBJECT_0: the calling thread owns it now (once more, if it did already)
    Abandoned,  // WAIT_ABANDONED: its owner thread ended owning it; the calling thread owns it now
    TimedOut,   // WAIT_TIMEOUT: another thread still owns it
    Failed,     // WAIT_FAILED, or no mutex
};

class Kernel {
public:
    virtual ~Kernel() = default;
    // GetCommandLineW split by the usual Windows rules (CommandLineToArgvW), as UTF-8;
    // element 0 is the program's own name.
    [[nodiscard]] virtual std::vector<std::string> command_line_arguments() = 0;
    // QueryPerformanceCounter turned into seconds and nanoseconds.
    [[nodiscard]] virtual TimePoint monotonic_now() = 0;
    // GlobalMemoryStatusEx with dwLength 64; nothing when it returns 0.
    [[nodiscard]] virtual std::optional<MemoryStatus> global_memory_status() = 0;
    // GetSystemTimes; nothing when it returns 0.
    [[nodiscard]] virtual std::optional<SystemTimes> system_times() = 0;
    // CreateMutexW(NULL, initial_owner, name). A new mutex is then owned by the calling thread;
    // for one that already exists initial_owner is ignored and the caller owns nothing.
    [[nodiscard]] virtual MutexResult create_mutex(std::u16string_view name, bool initial_owner) = 0;
    // WaitForSingleObject(mutex, timeout_ms).
    [[nodiscard]] virtual MutexWait wait_for_mutex(MutexHandle mutex, std::uint32_t timeout_ms) = 0;
    // ReleaseMutex: false when the calling thread does not own it. Each acquisition is
    // released once; closing a handle releases nothing.
    virtual bool release_mutex(MutexHandle mutex) = 0;
    virtual void close_mutex(MutexHandle mutex) = 0;
    // SetProcessInformation(GetCurrentProcess(), ProcessPowerThrottling, {1, 1, 1}, 12).
    virtual bool set_power_throttling_execution_speed() = 0;
    // GetModuleFileNameW(NULL, buffer, size): the number of units copied, the path then
    // followed by a NUL (0 on failure, the buffer size when the path was cut).
    [[nodiscard]] virtual std::uint32_t module_file_name(std::span<char16_t> buffer) = 0;
    // GetUserDefaultUILanguage.
    [[nodiscard]] virtual std::uint16_t user_default_ui_language() = 0;
    // AttachConsole(ATTACH_PARENT_PROCESS).
    virtual bool attach_parent_console() = 0;
    // Writes UTF-8 bytes to standard output as the process has it (after attaching). Tells
    // a missing standard output apart from one that cannot be written; never blocks
    // indefinitely and never raises.
    [[nodiscard]] virtual OutputWrite write_standard_output(std::string_view utf8) = 0;
    // CreateWaitableTimerExW(NULL, NULL, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, TIMER_ALL_ACCESS).
    [[nodiscard]] virtual WaitableTimerHandle create_high_resolution_timer() = 0;
    // SetWaitableTimer with a relative due time (negative, 100-ns units), period 0.
    virtual bool set_waitable_timer(WaitableTimerHandle timer, std::int64_t due_time_100ns) = 0;
    // WaitForSingleObject(timer, INFINITE); false only for WAIT_FAILED.
    virtual bool wait_for_timer(WaitableTimerHandle timer) = 0;
    virtual void close_timer(WaitableTimerHandle timer) = 0;
    virtual void sleep_ms(std::uint32_t milliseconds) = 0;
    // QueryThreadCycleTime(GetCurrentThread()); nothing when it fails.
    [[nodiscard]] virtual std::optional<std::uint64_t> thread_cycle_time() = 0;
    // VirtualQuery over [address, address + bytes): true only when every page of the range is
    // committed and readable (no guard page). False for address 0 or a range that wraps.
    [[nodiscard]] virtual bool memory_readable(std::uintptr_t address, std::size_t bytes) = 0;
};

// Owners of the handles the program keeps beyond one call.
namespace detail {
inline void close_mutex(Kernel& kernel, MutexHandle h) { kernel.close_mutex(h); }
inline void release_mutex(Kernel& kernel, MutexHandle h) { (void)kernel.release_mutex(h); }
inline void close_timer(Kernel& kernel, WaitableTimerHandle h) { kernel.close_timer(h); }
}  // namespace detail

using UniqueMutex = Unique<MutexHandle, Kernel, &detail::close_mutex>;
// The calling thread's ownership of a mutex (not its handle): released on reset. Declared
// after the handle's owner, it goes first, as it must: a closed handle leaves a thread still
// owning the mutex until it ends.
using MutexOwnership = Unique<MutexHandle, Kernel, &detail::release_mutex>;
using UniqueWaitableTimer = Unique<WaitableTimerHandle, Kernel, &detail::close_timer>;

}  // namespace ondrivel
