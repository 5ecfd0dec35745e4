#pragma once
// The port's contract: checks written against `Platform` alone, each stating one promise an
// operation keeps. They run against the simulated Windows (test_contract, GoogleTest) and
// against the win32 backend on the real system (port_check.exe under Wine), so the sim cannot
// drift from Windows while its own tests stay green.
// Every operation of the port is called by some check on both backends, or its checks are
// all named Wine exceptions (contract_test.cpp keeps that list and checks it).
//
// A check needs nothing from a backend except a few hooks in `Environment`: on the sim they
// make a counter or an adapter exist and let time pass; on Windows the system already has
// them and the clock runs by itself.
//
// Where Wine lacks or differs from Windows, the check names the exception and its reason
// (`not_on_wine`); the Wine runner does not run it and prints it as an exception, or runs
// `on_wine` instead, which states what Wine answers. Where the sim is known to differ from
// Windows, `differs_on_sim` says how; the native runner then expects the check to fail, so
// the mark goes when the sim is fixed. Where the documentation leaves an answer open, the
// check accepts each allowed answer and says so.
//
// On a user's Windows machine (port_check.exe in the check kit) every check runs except those
// that would change the user's own state (`not_on_user_machine` says why). A check that finds
// nothing to look at there (no engine counter instance, one adapter where two are needed, no
// notification within its wait) says so with `cannot_run`: it is reported as not run, with
// the reason, never as a pass.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.hpp"

namespace ondrivel::contract {

// What a check may ask of the backend it runs on.
struct Environment {
    bool wine = false;  // the win32 backend under Wine
    // The file name module_file_name ends with (ASCII, lower case).
    std::string executable_name;
    // Makes these exist: the formatted counter PROCESSOR_TIME_PATH, the wildcard
    // PROCESSOR_TIMES_PATH with at least two instances, and the program's own CPU_COUNTER_PATH
    // and ENGINE_COUNTER_PATH (engines/cpu_sampler.hpp, engines/engine_sampler.hpp).
    std::function<void()> provide_counters = [] {};
    // Makes at least two graphics adapters exist.
    std::function<void()> provide_adapters = [] {};
    // Called before a check waits for a message that comes with time (a timer): the sim's
    // clock moves only when told.
    std::function<void()> let_time_pass = [] {};
    // Makes the system tell a window the display state when it registers for it, as
    // Windows does with the current value.
    std::function<void()> provide_display_state = [] {};
    // How the message being handled now was sent, in the backend's own words (on Windows
    // InSendMessageEx's flags); empty where the backend has nothing to add.
    std::function<std::string()> message_source = [] { return std::string(); };
    // Sends `message` to `window` (of this thread) from another thread, as the system sends its
    // notifications, and answers the window procedure's result once this thread handled it.
    std::function<std::intptr_t(WindowHandle window, std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam)>
        send_from_another_thread = [](WindowHandle, std::uint32_t, std::uintptr_t, std::intptr_t) -> std::intptr_t { return 0; };
    // What has reached standard output so far, where the backend can tell (the sim); nothing
    // on the real system, where the runner's reader sees the output instead.
    std::function<std::optional<std::string>()> standard_output_so_far = [] { return std::optional<std::string>(); };
};

// The line the standard-output check writes through write_standard_output. It reads as a note
// of the runner's report ("# <name>: ..."), so a reader of that report shows it rather than
// taking it for a result, and the Wine harness finds it there whole.
inline constexpr std::string_view STANDARD_OUTPUT_LINE =
    "# standard_output: this line came through write_standard_output, as UTF-8: 診断 ✓\n";

// Records the first broken promise of a check, why it could not look at its promise at all,
// and notes that are neither pass nor fail.
class Check {
public:
    bool expect(bool condition, const std::string& what) {
        if (!condition && failure_.empty()) failure_ = what;
        return condition;
    }
    // Nothing to look at on this system: the check is reported as not run, with `why`.
    void cannot_run(const std::string& why) {
        if (why_not_run_.empty()) why_not_run_ = why;
    }
    void info(const std::string& text) { notes_.push_back(text); }
    // What the check measured, for its result line ("ok - <name>: <figures>"), so that the
    // report answers without its notes.
    void report_figures(const std::string& text) { figures_ = text; }
    [[nodiscard]] bool passed() const { return failure_.empty(); }
    // A broken promise outweighs a missing subject: a check that failed ran.
    [[nodiscard]] bool ran() const { return why_not_run_.empty() || !passed(); }
    [[nodiscard]] const std::string& failure() const { return failure_; }
    [[nodiscard]] const std::string& why_not_run() const { return why_not_run_; }
    [[nodiscard]] const std::vector<std::string>& notes() const { return notes_; }
    [[nodiscard]] const std::string& figures() const { return figures_; }

private:
    std::string figures_;
    std::string failure_;
    std::string why_not_run_;
    std::vector<std::string> notes_;
};

using CheckFunction = void (*)(const Platform&, Environment&, Check&);

struct ContractCheck {
    const char* name;
    CheckFunction run;
    const char* not_on_wine = nullptr;     // why Wine cannot keep this promise
    CheckFunction on_wine = nullptr;       // what Wine answers instead (run in place of `run`)
    const char* differs_on_sim = nullptr;  // how the sim differs from Windows today
    // Why the check kit leaves it out on a user's Windows machine (it would change the user's
    // own settings); the Wine harness, in a prefix of its own, runs it.
    const char* not_on_user_machine = nullptr;
};

// Every check, grouped by area in the order they run.
[[nodiscard]] std::span<const ContractCheck> all_checks();

// Each area's checks, defined in its own file.
[[nodiscard]] std::span<const ContractCheck> registry_checks();
[[nodiscard]] std::span<const ContractCheck> settings_checks();
[[nodiscard]] std::span<const ContractCheck> kernel_checks();
[[nodiscard]] std::span<const ContractCheck> pdh_checks();
[[nodiscard]] std::span<const ContractCheck> kmt_checks();
// The program's two ways of reading an adapter's load against each other (kernel graphics
// and PDH together).
[[nodiscard]] std::span<const ContractCheck> gpu_checks();
[[nodiscard]] std::span<const ContractCheck> gdi_checks();
[[nodiscard]] std::span<const ContractCheck> user_checks();

// Small helpers the checks share.
[[nodiscard]] std::string hex(std::uint32_t value);
[[nodiscard]] std::string num(long long value);
[[nodiscard]] std::span<const std::byte> bytes_of(const void* data, std::size_t size);
// "0x<high>:0x<low>", both halves as eight hexadecimal digits.
[[nodiscard]] std::string luid_text(Luid luid);

// Counters every Windows has, for the checks of PDH itself.
inline constexpr std::u16string_view PROCESSOR_TIME_PATH = u"\\Processor(_Total)\\% Processor Time";
inline constexpr std::u16string_view PROCESSOR_TIMES_PATH = u"\\Processor(*)\\% Processor Time";

// A scratch key of the checks' own, away from the program's settings.
inline constexpr std::u16string_view SCRATCH_KEY = u"Software\\KESTRO\\OndrivelPortCheck";

}  // namespace ondrivel::contract
