// Every port operation failing, one at a time, once and from then on, in a whole-program
// scenario and in the probe report: the program never crashes, ends with 0, keeps its
// invariants after every message and leaves nothing behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/menu.hpp"
#include "app/settings.hpp"
#include "app/startup.hpp"
#include "platform/constants.hpp"
#include "probe/probe.hpp"
#include "robust/harness.hpp"

namespace ondrivel::robust {
namespace {

// Operations that no scenario below calls, each with the reason. The test fails when one of
// them turns out to be called after all, so the list stays true.
const std::map<std::string_view, std::string_view> NEVER_CALLED{
    {"User.cursor_position", "asked only for a right click in the old icon format, when the shell refused version 4"},
    {"Kernel.wait_for_mutex",
     "waited on only by a start that finds the instance's mutex taken and no control window; the "
     "day's second start finds the window"},
};

enum class Scenario { Program, ProgramWithoutCounters, Probe, ProbeWithoutTimer };
constexpr Scenario SCENARIOS[] = {Scenario::Program, Scenario::ProgramWithoutCounters, Scenario::Probe,
                                  Scenario::ProbeWithoutTimer};

std::string_view scenario_name(Scenario scenario) {
    switch (scenario) {
        case Scenario::Program:
            return "program";
        case Scenario::ProgramWithoutCounters:
            return "program without performance counters";
        case Scenario::Probe:
            return "probe";
        case Scenario::ProbeWithoutTimer:
            return "probe without a high-resolution timer";
    }
    return "?";
}

struct Injection {
    std::string_view operation;
    bool forever = false;
    std::uint32_t after_calls = 0;  // calls that still succeed first

    [[nodiscard]] std::string text() const {
        return std::string(operation) + (forever ? " failing from call " : " failing once at call ") +
               std::to_string(after_calls + 1);
    }
};

struct RunResult {
    int exit_code = -1;
    std::vector<std::string> problems;
    std::map<std::string_view, std::size_t> counts;
    bool fired = false;  // the injected failure happened
    // For the fault-free run: what the scenario went through.
    std::size_t ticks = 0;
    std::uint32_t idle_exhausted = 0;
    std::optional<std::uint32_t> stored_corner;
    bool run_value_present = false;
    std::size_t icon_adds = 0;
    std::size_t popups = 0;
    std::size_t output_lines = 0;
    std::uint64_t slept_ms = 0;
};

// The program's day: ten ticks, a DPI change at the strip, a display change that loses the
// integrated adapter, a work-area change, a shell restart and its "TaskbarCreated", a corner
// and start-with-Windows on and off from the menu, hiding and showing by icon clicks, a
// second start while hidden, the display going off, dimmed and on, a resume from sleep, and
// Exit from the menu (again as a plain command if the menu could not deliver it).
void script_program_day(sim::SimWindows& sim, Watch& watch, bool second_start, int& second_code) {
    static const Rect SUGGESTED{0, 0, 300, 40};
    sim.script({
        sim::step_do([&](sim::SimWindows&) { watch.check("start-up"); }),
        sim::step_run_for_ms(10'500),
        sim::step_do([&](sim::SimWindows& s) {
            s.user.monitor.dpi = 144;
            (void)s.post(watch.strip_window(), WM_DPICHANGED_MSG, 144 | 144 << 16, reinterpret_cast<std::intptr_t>(&SUGGESTED));
        }),
        sim::step_run_for_ms(1'500),
        sim::step_do([&](sim::SimWindows& s) {
            s.kmt.adapters[1].enumerated = false;
            (void)s.post(watch.control(), WM_DISPLAYCHANGE_MSG, 32, 2560 | 1440 << 16);
        }),
        sim::step_run_for_ms(1'500),
        sim::step_do([&](sim::SimWindows& s) {
            s.user.monitor.work_area = Rect{0, 0, 2560, 1360};
            (void)s.post(watch.control(), WM_SETTINGCHANGE_MSG, SPI_SETWORKAREA_ACTION, 0);
        }),
        sim::step_run_for_ms(1'500),
        sim::step_do([&](sim::SimWindows& s) {
            s.shell_restart();
            watch.shell_restarted();
            watch.check("the shell restart");
        }),
        sim::step_run_for_ms(1'500),
        sim::step_do([&](sim::SimWindows& s) { broadcast_taskbar_created(s, watch.control()); }),
        sim::step_run_for_ms(1'500),
        sim::step_do([&](sim::SimWindows& s) { choose_from_menu(s, watch.control(), CMD_TOP_LEFT); }),
        sim::step_run_for_ms(1'500),
        sim::step_do([&](sim::SimWindows& s) { choose_from_menu(s, watch.control(), CMD_AUTOSTART); }),
        sim::step_do([&](sim::SimWindows& s) { choose_from_menu(s, watch.control(), CMD_AUTOSTART); }),
        sim::step_do([&](sim::SimWindows& s) { post_icon_event(s, watch.control(), NIN_SELECT_EVENT); }),
        sim::step_run_for_ms(2'500),
        sim::step_do([&](sim::SimWindows& s) { post_icon_event(s, watch.control(), NIN_KEYSELECT_EVENT); }),
        sim::step_run_for_ms(1'500),
        sim::step_do([&](sim::SimWindows& s) { post_icon_event(s, watch.control(), NIN_SELECT_EVENT); }),
        sim::step_do([&, second_start](sim::SimWindows&) {
            // The second instance sees the first one's mutex. With the mutex call itself made
            // to fail, or the first one's window never found, it would run as a full instance,
            // which one simulated message queue cannot hold; that case is the matrix's
            // start-up part only.
            if (second_start) second_code = start_second_instance(watch.platform());
        }),
        sim::step_run_for_ms(1'500),
        sim::step_do([&](sim::SimWindows& s) {
            (void)s.send_display_state(0);
            watch.check("display off");
        }),
        sim::step_run_for_ms(2'500),
        sim::step_do([&](sim::SimWindows& s) {
            (void)s.send_display_state(2);
            watch.check("display dimmed");
        }),
        sim::step_run_for_ms(1'500),
        sim::step_do([&](sim::SimWindows& s) {
            (void)s.send_display_state(1);
            watch.check("display on");
            (void)s.post(watch.control(), WM_POWERBROADCAST_MSG, PBT_APMRESUMEAUTOMATIC_EVENT, 0);
        }),
        sim::step_run_for_ms(1'500),
        sim::step_do([&](sim::SimWindows& s) { choose_from_menu(s, watch.control(), CMD_EXIT); }),
        sim::step_do([&](sim::SimWindows& s) {
            const sim::SimWindow* control = s.window(watch.control());
            if (control != nullptr && control->alive) (void)s.post(watch.control(), WM_COMMAND_MSG, CMD_EXIT, 0);
        }),
    });
}

RunResult run_scenario(Scenario scenario, const std::optional<Injection>& injection) {
    sim::SimWindows sim;
    set_up_machine(sim);
    Watch watch(sim);
    ReleaseLedger ledger;
    int second_code = 0;

    if (scenario == Scenario::ProgramWithoutCounters) {
        // System times for the processor and node statistics for the adapters.
        sim.pdh.paths.clear();
    }
    if (scenario == Scenario::Program || scenario == Scenario::ProgramWithoutCounters) {
        const bool second_start = !(injection && (injection->operation == "Kernel.create_mutex" ||
                                                  (injection->operation == "User.find_window" && injection->forever)));
        script_program_day(sim, watch, second_start, second_code);
    } else {
        sim.kernel.arguments = {"ondrivel.exe", "--probe"};
        if (scenario == Scenario::ProbeWithoutTimer) sim.fail("Kernel.create_high_resolution_timer", sim::FaultMode::always());
    }
    if (injection) {
        const sim::FaultMode mode = injection->forever ? sim::FaultMode::always() : sim::FaultMode::once();
        sim.fail(injection->operation, mode.after(injection->after_calls));
    }

    RunResult result;
    result.exit_code = run_on_own_thread([&] { return run_program(watch.platform()); });

    for (const std::string_view name : sim::SimWindows::operation_names()) result.counts[name] = sim.count(name);
    if (injection) {
        result.fired = std::any_of(sim.log().begin(), sim.log().end(), [&](const sim::CallRecord& call) {
            return call.injected && call.name == injection->operation;
        });
    }
    result.ticks = watch.ticks;
    result.idle_exhausted = sim.user.idle_exhausted;
    result.stored_corner = sim.registry.dword(SETTINGS_KEY, CORNER_VALUE);
    result.run_value_present = sim.registry.find(RUN_KEY, RUN_VALUE) != nullptr;
    result.icon_adds =
        static_cast<std::size_t>(std::count_if(sim.shell.calls.begin(), sim.shell.calls.end(), [](const sim::NotifyCall& call) {
            return call.action == NotifyAction::Add && call.ok;
        }));
    result.popups = sim.user.popups.size();
    result.output_lines =
        static_cast<std::size_t>(std::count(sim.kernel.standard_output.begin(), sim.kernel.standard_output.end(), '\n'));
    result.slept_ms = sim.kernel.slept_ms;

    // Every path ends with 0, but a probe report that a failing write lost.
    const bool probe = scenario == Scenario::Probe || scenario == Scenario::ProbeWithoutTimer;
    const bool report_lost = probe && result.fired && injection->operation == "Kernel.write_standard_output";
    const int expected_exit_code = report_lost ? PROBE_REPORT_LOST_EXIT_CODE : 0;
    if (result.exit_code != expected_exit_code) result.problems.push_back("exit code " + std::to_string(result.exit_code));
    if (second_code != 0) result.problems.push_back("the second instance ended with " + std::to_string(second_code));
    for (const std::string& violation : watch.violations) result.problems.push_back(violation);
    if (watch.violation_count > watch.violations.size()) {
        result.problems.push_back("... " + std::to_string(watch.violation_count - watch.violations.size()) +
                                  " more broken invariants");
    }
    for (std::string& problem : end_of_run_problems(sim, watch, ledger)) result.problems.push_back(std::move(problem));
    return result;
}

// Where a failure starts, as the number of calls that still succeed: a single failure at
// each of the first calls (start-up, where one call's result shapes the rest: all of the
// first 16 when `dense`) and spread over the run; a lasting failure from the start and
// from halfway.
std::vector<std::uint32_t> failure_points(std::size_t calls, bool forever, bool dense) {
    std::vector<std::size_t> points{0, calls / 2};
    if (!forever) {
        points.insert(points.end(), {1, 2, 3, calls / 4, calls * 3 / 4, calls - 1});
        for (std::size_t k = 4; dense && k < 16; ++k) points.push_back(k);
    }
    std::sort(points.begin(), points.end());
    points.erase(std::unique(points.begin(), points.end()), points.end());
    std::vector<std::uint32_t> out;
    for (const std::size_t point : points) {
        if (point < calls) out.push_back(static_cast<std::uint32_t>(point));
    }
    return out;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& line : lines) out += "  " + line + "\n";
    return out;
}

TEST(FaultMatrix, TheScenariosRunCleanWithoutFaults) {
    const RunResult program = run_scenario(Scenario::Program, std::nullopt);
    EXPECT_EQ(program.problems, std::vector<std::string>{});
    EXPECT_GE(program.ticks, 20U);                         // the timer ran through the day
    EXPECT_EQ(program.idle_exhausted, 0U);                 // Exit ended the loop
    EXPECT_EQ(program.stored_corner, 3U);                  // the corner command was carried out
    EXPECT_FALSE(program.run_value_present);               // start with Windows on, then off
    EXPECT_EQ(program.icon_adds, 2U);                      // at start and after the shell restart
    EXPECT_EQ(program.popups, 4U);                         // every menu opened
    EXPECT_EQ(program.counts.at("User.find_window"), 1U);  // the second start handed over

    const RunResult old_machine = run_scenario(Scenario::ProgramWithoutCounters, std::nullopt);
    EXPECT_EQ(old_machine.problems, std::vector<std::string>{});
    EXPECT_GE(old_machine.counts.at("Kernel.system_times"), 20U);
    EXPECT_GE(old_machine.counts.at("Kmt.query_node_running_time"), 20U);
    EXPECT_EQ(old_machine.counts.at("Pdh.collect_query_data"), 0U);

    const RunResult probe = run_scenario(Scenario::Probe, std::nullopt);
    EXPECT_EQ(probe.problems, std::vector<std::string>{});
    EXPECT_GE(probe.output_lines, 10U);
    EXPECT_EQ(probe.counts.at("User.create_window"), 0U);

    const RunResult timerless = run_scenario(Scenario::ProbeWithoutTimer, std::nullopt);
    EXPECT_EQ(timerless.problems, std::vector<std::string>{});
    EXPECT_GE(timerless.slept_ms, 5'000U);
}

// Faults this matrix found, kept as cases of their own.
TEST(FaultMatrix, FoundFaultsStayFixed) {
    const std::vector<Injection> cases{
        // A missing stock font went to SelectObject as NULL.
        {"Gdi.stock_default_gui_font", true, 0},
        // A refresh timer that could not be armed counted as running.
        {"User.set_coalescable_timer", false, 0},
        {"User.set_coalescable_timer", true, 2},
    };
    for (const Injection& injection : cases) {
        EXPECT_EQ(run_scenario(Scenario::Program, injection).problems, std::vector<std::string>{}) << injection.text();
    }
    // A strip bitmap that could not be selected into its DC was kept, and NULL was selected
    // back later: one of the first selections of the first layout.
    for (std::uint32_t after = 0; after < 40; ++after) {
        const Injection injection{"Gdi.select_object", false, after};
        EXPECT_EQ(run_scenario(Scenario::Program, injection).problems, std::vector<std::string>{}) << injection.text();
    }
}

// After a failed arming, the next change of the run state arms the timer: here a second
// start while the strip is already shown.
TEST(FaultMatrix, ARefreshTimerThatFailedToArmIsArmedByTheNextRunStateChange) {
    sim::SimWindows sim;
    set_up_machine(sim);
    Watch watch(sim);
    ReleaseLedger ledger;
    std::size_t ticks_before_show = 0;
    sim.fail("User.set_coalescable_timer", sim::FaultMode::once());
    sim.script({
        sim::step_run_for_ms(3'000),
        sim::step_do([&](sim::SimWindows& s) {
            ticks_before_show = watch.ticks;
            (void)s.post(watch.control(), WM_APP_SHOW, 0, 0);
        }),
        sim::step_run_for_ms(3'500),
        sim::step_do([&](sim::SimWindows& s) { (void)s.post(watch.control(), WM_COMMAND_MSG, CMD_EXIT, 0); }),
    });
    EXPECT_EQ(run_on_own_thread([&] { return run_program(watch.platform()); }), 0);
    EXPECT_EQ(ticks_before_show, 0U);
    EXPECT_EQ(watch.ticks, 3U);
    EXPECT_EQ(watch.violations, std::vector<std::string>{});
    EXPECT_EQ(end_of_run_problems(sim, watch, ledger), std::vector<std::string>{});
}

TEST(FaultMatrix, EveryOperationFailingOnceAndFromThenOn) {
    std::set<std::string_view> exercised;
    std::size_t runs = 0;
    std::size_t failed_runs = 0;
    std::string report;
    for (const Scenario scenario : SCENARIOS) {
        const RunResult baseline = run_scenario(scenario, std::nullopt);
        ASSERT_EQ(baseline.problems, std::vector<std::string>{}) << scenario_name(scenario);
        for (const std::string_view operation : sim::SimWindows::operation_names()) {
            const std::size_t calls = baseline.counts.at(operation);
            if (calls == 0) continue;
            if (scenario == Scenario::ProbeWithoutTimer && operation == "Kernel.create_high_resolution_timer") continue;
            for (const bool forever : {false, true}) {
                for (const std::uint32_t after : failure_points(calls, forever, scenario == Scenario::Program)) {
                    const Injection injection{operation, forever, after};
                    const RunResult run = run_scenario(scenario, injection);
                    ++runs;
                    if (run.fired) exercised.insert(operation);
                    if (run.problems.empty()) continue;
                    ++failed_runs;
                    if (failed_runs <= 40) {
                        report += std::string(scenario_name(scenario)) + ", " + injection.text() + ":\n" + joined(run.problems);
                    }
                }
            }
        }
    }
    EXPECT_EQ(failed_runs, 0U) << report;

    std::vector<std::string> uncovered;
    for (const std::string_view operation : sim::SimWindows::operation_names()) {
        const bool listed = NEVER_CALLED.count(operation) != 0;
        const bool hit = exercised.count(operation) != 0;
        if (!hit && !listed) uncovered.push_back(std::string(operation) + " is neither made to fail by a scenario nor listed");
        if (hit && listed) uncovered.push_back(std::string(operation) + " is listed as never called but is called");
    }
    for (const auto& [operation, reason] : NEVER_CALLED) {
        const auto names = sim::SimWindows::operation_names();
        if (std::find(names.begin(), names.end(), operation) == names.end()) {
            uncovered.push_back(std::string(operation) + " is listed but is no port operation");
        }
    }
    EXPECT_EQ(uncovered, std::vector<std::string>{});

    std::printf("[ matrix   ] %zu of %zu port operations made to fail (%zu listed as never called), %zu runs, %zu failed\n",
                exercised.size(), sim::SimWindows::operation_names().size(), NEVER_CALLED.size(), runs, failed_runs);
}

}  // namespace
}  // namespace ondrivel::robust
