#pragma once
// The simulated Windows' kernel state.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/kernel.hpp"

namespace ondrivel::sim {

// Kernel.
// Standard output: there and writable, not there at all, or there but every write fails.
enum class OutputState : std::uint8_t { Available, Missing, Failing };
// WaitForSingleObject's INFINITE.
inline constexpr std::uint32_t INFINITE_WAIT_MS = 0xFFFFFFFF;
// How another process holds a mutex name: owning the mutex, or with a handle only.
enum class ForeignMutex : std::uint8_t { Owned, NotOwned };

struct SimMutex {
    std::u16string name;
};
// A named mutex object, alive while any handle to it is open (ours and other processes').
// Ownership is a thread's: one of the test process's threads, or another process's.
struct SimMutexObject {
    std::uint32_t handles = 0;
    std::optional<std::thread::id> owner_thread;  // a thread of this process owns it
    bool foreign_owner = false;                   // another process's thread owns it
    std::uint32_t recursion = 0;                  // acquisitions not yet released by the owner
    bool abandoned = false;                       // its owner ended owning it: the next wait reports WAIT_ABANDONED
    [[nodiscard]] bool owned() const { return owner_thread.has_value() || foreign_owner; }
};
struct SimWaitableTimer {
    bool armed = false;
    std::int64_t due_time_100ns = 0;  // as set (negative: relative)
};

struct KernelState {
    // Scripted.
    std::vector<std::string> arguments{"ondrivel.exe"};
    std::optional<MemoryStatus> memory = MemoryStatus{16ULL << 30, 8ULL << 30};  // absent: the call fails
    std::deque<std::optional<SystemTimes>> system_times{SystemTimes{}};          // one per call, the last repeats; absent: fails
    std::u16string module_path = u"C:\\Program Files\\KESTRO\\Ondrivel\\ondrivel.exe";
    std::uint16_t ui_language = 0x0409;
    bool parent_console = true;  // attach_parent_console succeeds
    OutputState output_state = OutputState::Available;
    std::deque<std::optional<std::uint64_t>> cycle_times;  // one per call first; absent: fails
    std::uint64_t cycle_time = 1'000'000;                  // then: this value, advancing by cycle_step each call
    std::uint64_t cycle_step = 1'000;
    // A Sleep of more than this many milliseconds returns this much early: Sleep counts in
    // ticks of the system clock, so it may end before the time asked.
    std::uint32_t sleep_early_ms = 0;
    // Recorded.
    std::string standard_output;  // everything written to standard output
    bool console_attached = false;
    std::uint32_t power_throttling_calls = 0;
    std::uint64_t slept_ms = 0;                              // the time Sleep actually waited
    std::map<std::u16string, SimMutexObject> mutex_objects;  // by name
    // Names held by objects of another kind (an event, a section): CreateMutexW on one of them
    // fails with ERROR_INVALID_HANDLE.
    std::set<std::u16string> foreign_objects;
    // Memory a pointer handed to the program may be read through: the sim's own genuine
    // records while they are delivered, and what a test adds. Everything else is unreadable.
    struct ReadableRange {
        std::uintptr_t address = 0;
        std::size_t bytes = 0;
    };
    std::vector<ReadableRange> readable;
    std::map<std::uintptr_t, SimMutex> mutexes;  // our open mutex handles
    std::map<std::uintptr_t, SimWaitableTimer> waitable_timers;
};

}  // namespace ondrivel::sim
