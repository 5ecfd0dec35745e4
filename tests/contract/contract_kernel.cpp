// Kernel: the module path and its short buffers, the clock, memory and system times, named
// mutexes, the console and standard output, waitable timers, thread cycles and which memory
// is readable.
#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/clock.hpp"
#include "common/text.hpp"
#include "contract/contract.hpp"

namespace ondrivel::contract {
namespace {

// The path with its NUL, in a large buffer and in one of exactly its size; no buffer, no path.
void check_module_file_name(const Platform& p, Environment& env, Check& c) {
    std::vector<char16_t> buffer(512, u'\0');
    const std::uint32_t units = p.kernel.module_file_name(buffer);
    if (!c.expect(units > 0 && units < buffer.size(), "returned " + num(units))) return;
    std::string path = to_utf8(std::u16string_view(buffer.data(), units));
    for (char& ch : path) ch = ascii_lower(ch);
    c.expect(path.size() > env.executable_name.size() + 3 && path.ends_with("\\" + env.executable_name), "path " + path);
    c.expect(buffer[units] == u'\0', "the path is not terminated");
    c.info("path=" + path);
    std::vector<char16_t> fits(units + 1, u'#');  // the path and its NUL, no more
    c.expect(p.kernel.module_file_name(fits) == units, "a buffer of the path's size and its NUL did not return the length");
    c.expect(std::equal(fits.begin(), fits.begin() + units, buffer.begin()) && fits[units] == u'\0',
             "a buffer of the path's size and its NUL did not get the whole path, terminated");
    c.expect(p.kernel.module_file_name(std::span<char16_t>()) == 0, "no buffer did not return 0");
}

// A buffer too short for the path: the path is cut to the buffer, terminated in its last
// unit, and the buffer size comes back.
void check_module_file_name_short_buffer(const Platform& p, Environment&, Check& c) {
    std::vector<char16_t> full(512, u'\0');
    const std::uint32_t units = p.kernel.module_file_name(full);
    if (!c.expect(units > 4, "no path")) return;
    std::array<char16_t, 4> tiny;
    tiny.fill(u'#');
    c.expect(p.kernel.module_file_name(tiny) == 4, "a cut path did not return the buffer size");
    c.expect(std::equal(tiny.begin(), tiny.begin() + 3, full.begin()) && tiny[3] == u'\0',
             "the cut path is not its first units, terminated");
    std::vector<char16_t> exact(units, u'#');  // room for every unit but not the NUL
    c.expect(p.kernel.module_file_name(exact) == units, "a buffer one unit short did not return its size");
    c.expect(std::equal(exact.begin(), exact.end() - 1, full.begin()) && exact[units - 1] == u'\0',
             "a buffer one unit short did not get the path but its last unit, terminated");
}

// Wine cuts the path without the terminating NUL (as Windows XP did) and returns the buffer size.
void check_module_file_name_short_buffer_on_wine(const Platform& p, Environment&, Check& c) {
    std::vector<char16_t> full(512, u'\0');
    const std::uint32_t units = p.kernel.module_file_name(full);
    if (!c.expect(units > 4, "no path")) return;
    std::array<char16_t, 4> tiny;
    tiny.fill(u'#');
    c.expect(p.kernel.module_file_name(tiny) == 4, "a cut path did not return the buffer size");
    c.expect(std::equal(tiny.begin(), tiny.end(), full.begin()), "the cut path is not its first units");
    std::vector<char16_t> exact(units, u'#');
    c.expect(p.kernel.module_file_name(exact) == units, "a buffer one unit short did not return its size");
    c.expect(std::equal(exact.begin(), exact.end(), full.begin()), "a buffer one unit short did not get the path's units");
}

void check_command_line(const Platform& p, Environment&, Check& c) {
    const std::vector<std::string> arguments = p.kernel.command_line_arguments();
    c.expect(!arguments.empty() && !arguments[0].empty(), "no program name");
}

void check_clock(const Platform& p, Environment&, Check& c) {
    const TimePoint before = p.kernel.monotonic_now();
    p.kernel.sleep_ms(50);
    const TimePoint after = p.kernel.monotonic_now();
    const std::uint64_t elapsed = elapsed_ns(before, after);
    c.expect(elapsed >= 40'000'000 && elapsed < 5'000'000'000ULL,
             "50 ms sleep measured " + num(static_cast<long long>(elapsed)) + " ns");
    c.expect(after.nanoseconds < 1'000'000'000, "nanoseconds out of range");
}

void check_memory_and_times(const Platform& p, Environment&, Check& c) {
    const std::optional<MemoryStatus> memory = p.kernel.global_memory_status();
    c.expect(memory && memory->total_phys > 0 && memory->avail_phys <= memory->total_phys, "memory status");
    const std::optional<SystemTimes> first = p.kernel.system_times();
    c.expect(first && first->kernel >= first->idle, "system times");
    p.kernel.sleep_ms(20);
    const std::optional<SystemTimes> second = p.kernel.system_times();
    c.expect(second && first && second->idle + second->kernel + second->user >= first->idle + first->kernel + first->user,
             "system times went backwards");
}

// A named mutex is seen by a second creation while a handle is open, and gone once all are closed.
void check_mutex(const Platform& p, Environment&, Check& c) {
    const MutexResult first = p.kernel.create_mutex(u"Local\\KESTRO.Ondrivel.PortCheck", false);
    c.expect(first.handle && !first.already_exists, "first creation");
    const MutexResult second = p.kernel.create_mutex(u"Local\\KESTRO.Ondrivel.PortCheck", false);
    c.expect(second.handle && second.already_exists, "second creation did not see the first");
    c.expect(second.handle != first.handle, "the second creation returned the first handle");
    p.kernel.close_mutex(second.handle);
    p.kernel.close_mutex(first.handle);
    const MutexResult third = p.kernel.create_mutex(u"Local\\KESTRO.Ondrivel.PortCheck", false);
    c.expect(third.handle && !third.already_exists, "the closed mutex still existed");
    p.kernel.close_mutex(third.handle);
}

// Ownership belongs to a thread. The creator of a new mutex owns it, and may take it again;
// another thread that opens it gets no ownership (bInitialOwner counts only for a new mutex),
// waits in vain while the owner holds it, and cannot release it; once released it takes it.
// A thread that ends owning it abandons it: the next wait says so and owns it.
void check_mutex_ownership(const Platform& p, Environment&, Check& c) {
    constexpr std::u16string_view NAME = u"Local\\KESTRO.Ondrivel.PortCheck.Owned";
    Kernel& kernel = p.kernel;
    const MutexResult mine = kernel.create_mutex(NAME, true);
    if (!c.expect(mine.handle && !mine.already_exists, "first creation")) return;
    c.expect(kernel.wait_for_mutex(mine.handle, 0) == MutexWait::Acquired, "the owner could not take it again");
    c.expect(kernel.release_mutex(mine.handle), "the owner could not release its second hold");

    MutexResult theirs;
    MutexWait their_wait = MutexWait::Failed;
    bool their_release = true;
    std::uint64_t their_wait_ns = 0;
    std::thread([&] {
        theirs = kernel.create_mutex(NAME, true);
        const TimePoint before = kernel.monotonic_now();
        their_wait = kernel.wait_for_mutex(theirs.handle, 30);
        their_wait_ns = elapsed_ns(before, kernel.monotonic_now());
        their_release = kernel.release_mutex(theirs.handle);
    }).join();
    if (!c.expect(theirs.handle && theirs.already_exists, "another thread's creation did not open the same mutex")) {
        (void)kernel.release_mutex(mine.handle);
        kernel.close_mutex(mine.handle);
        return;
    }
    c.expect(their_wait == MutexWait::TimedOut, "another thread's wait did not time out while the owner held it");
    c.expect(their_wait_ns >= 20'000'000,
             "the timed-out wait took " + num(static_cast<long long>(their_wait_ns)) + " ns of 30 ms");
    c.expect(!their_release, "a thread that does not own it released it");
    c.expect(kernel.release_mutex(mine.handle), "the owner could not release it");
    c.expect(!kernel.release_mutex(mine.handle), "released once more than it was taken");

    MutexWait taken = MutexWait::Failed;
    std::thread([&] { taken = kernel.wait_for_mutex(theirs.handle, 0); }).join();
    c.expect(taken == MutexWait::Acquired, "another thread could not take it once released");
    c.expect(kernel.wait_for_mutex(mine.handle, 1000) == MutexWait::Abandoned,
             "the wait after its owner thread ended did not report it abandoned");
    c.expect(kernel.release_mutex(mine.handle), "the abandoned mutex was not the waiter's");
    c.expect(kernel.wait_for_mutex(MutexHandle{}, 0) == MutexWait::Failed && !kernel.release_mutex(MutexHandle{}),
             "no mutex, and the wait or the release succeeded");
    kernel.close_mutex(theirs.handle);
    kernel.close_mutex(mine.handle);
}

// A high-resolution timer set 10 ms ahead ends a wait after at least that; no timer, no wait.
void check_waitable_timer(const Platform& p, Environment&, Check& c) {
    const WaitableTimerHandle timer = p.kernel.create_high_resolution_timer();
    if (c.expect(static_cast<bool>(timer), "no high-resolution timer")) {
        const TimePoint before = p.kernel.monotonic_now();
        c.expect(p.kernel.set_waitable_timer(timer, -100'000), "set failed");
        c.expect(p.kernel.wait_for_timer(timer), "wait failed");
        c.expect(elapsed_ns(before, p.kernel.monotonic_now()) >= 9'000'000, "the wait ended before the due time");
        p.kernel.close_timer(timer);
    }
    c.expect(!p.kernel.set_waitable_timer(WaitableTimerHandle{}, -1) && !p.kernel.wait_for_timer(WaitableTimerHandle{}),
             "a missing timer reported success");
    c.info("ui language=" + hex(p.kernel.user_default_ui_language()));
    c.info(std::string("power throttling ") + (p.kernel.set_power_throttling_execution_speed() ? "set" : "refused"));
}

// The thread's cycle count is there and never goes back.
void check_thread_cycles(const Platform& p, Environment&, Check& c) {
    const std::optional<std::uint64_t> first = p.kernel.thread_cycle_time();
    const std::optional<std::uint64_t> second = p.kernel.thread_cycle_time();
    c.expect(first && second, "thread cycle time not available");
    c.expect(!first || !second || *second >= *first, "thread cycles went backwards");
}
// Wine: when it answers at all, it never goes back.
void check_thread_cycles_on_wine(const Platform& p, Environment&, Check& c) {
    const std::optional<std::uint64_t> first = p.kernel.thread_cycle_time();
    const std::optional<std::uint64_t> second = p.kernel.thread_cycle_time();
    c.info(std::string("thread cycle time ") + (first ? "available" : "not available"));
    c.expect(!first || (second && *second >= *first), "thread cycles went backwards");
}

// What a message's lParam may point at: nothing at address 0 or in the first page, nor a
// range that wraps around the address space.
void check_memory_unreadable(const Platform& p, Environment&, Check& c) {
    c.expect(!p.kernel.memory_readable(0, 4), "address 0 readable");
    c.expect(!p.kernel.memory_readable(0x10, 20), "address 0x10 readable");
    c.expect(!p.kernel.memory_readable(~std::uintptr_t{0} - 15, 20), "a range that wraps readable");
}

// The caller's own memory is readable, to its last byte.
void check_memory_readable(const Platform& p, Environment&, Check& c) {
    const std::vector<std::byte> block(4096 * 3);
    const auto address = reinterpret_cast<std::uintptr_t>(block.data());
    c.expect(p.kernel.memory_readable(address, block.size()), "a heap block not readable");
    c.expect(p.kernel.memory_readable(address + block.size() - 1, 1), "the block's last byte not readable");
}

// A process is attached to one console at most: whether the first call attached it to its
// parent's console (the sim's program, started from a prompt) or found it attached already (a
// console program such as the check kit), a second call fails.
void check_attach_parent_console(const Platform& p, Environment&, Check& c) {
    const bool first = p.kernel.attach_parent_console();
    c.info(std::string("first attach ") + (first ? "attached to the parent's console" : "refused"));
    c.expect(!p.kernel.attach_parent_console(), "a second attach succeeded, as if the process had two consoles");
}

// Writing nothing is a success on an output that is there; a line reaches the output whole,
// in the UTF-8 it was given. The line is a note of the runner's report (STANDARD_OUTPUT_LINE),
// which the runner's reader finds in the output where the backend cannot tell itself.
void check_write_standard_output(const Platform& p, Environment& env, Check& c) {
    const OutputWrite empty = p.kernel.write_standard_output("");
    if (empty == OutputWrite::NoOutput) {
        c.cannot_run("the process has no standard output");
        return;
    }
    c.expect(empty == OutputWrite::Written, "writing nothing failed");
    const std::optional<std::string> before = env.standard_output_so_far();
    c.expect(p.kernel.write_standard_output(STANDARD_OUTPUT_LINE) == OutputWrite::Written, "a line was not written");
    const std::optional<std::string> after = env.standard_output_so_far();
    if (before && after) {
        c.expect(*after == *before + std::string(STANDARD_OUTPUT_LINE), "the output did not get the line, byte for byte");
    }
}

const ContractCheck KERNEL[] = {
    {"module_file_name", &check_module_file_name},
    {"module_file_name_short_buffer", &check_module_file_name_short_buffer,
     "Wine cuts the path without a terminating NUL, as Windows XP did", &check_module_file_name_short_buffer_on_wine},
    {"command_line", &check_command_line},
    {"clock", &check_clock},
    {"memory_and_times", &check_memory_and_times},
    {"mutex", &check_mutex},
    {"mutex_ownership", &check_mutex_ownership},
    {"attach_parent_console", &check_attach_parent_console},
    {"standard_output", &check_write_standard_output},
    {"waitable_timer", &check_waitable_timer},
    {"thread_cycles", &check_thread_cycles, "Wine 8 may fail QueryThreadCycleTime", &check_thread_cycles_on_wine},
    {"memory_unreadable", &check_memory_unreadable},
    {"memory_readable", &check_memory_readable, nullptr, nullptr,
     "the sim counts only the records it delivers itself as readable, so that no test reads through a wild pointer"},
};

}  // namespace

std::span<const ContractCheck> kernel_checks() { return KERNEL; }

}  // namespace ondrivel::contract
