// The whole program on the simulated Windows, each run on a thread of its own (the App's
// holder belongs to the thread that runs the program).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "app/app_state.hpp"
#include "app/menu.hpp"
#include "app/startup.hpp"
#include "engines/cpu_sampler.hpp"
#include "platform/constants.hpp"
#include "support/sim_fixture.hpp"

namespace ondrivel {
namespace {

class ProgramTest : public sim::SimTest {
protected:
    int run() {
        int code = -1;
        std::thread thread([&] { code = run_program(platform()); });
        thread.join();
        return code;
    }

    // The control window is not the App's: the system destroys it with the process. Tests
    // whose loop ended without Exit let it go here, as the process exit would.
    void destroy_control_window() {
        const WindowHandle control = sim.window_of_class(CONTROL_CLASS);
        if (control) sim.close_at_process_exit(control);
    }

    [[nodiscard]] bool instance_mutex_open() const {
        const auto it = sim.kernel.mutex_owners.find(std::u16string(INSTANCE_MUTEX_NAME));
        return it != sim.kernel.mutex_owners.end() && it->second > 0;
    }
};

TEST_F(ProgramTest, StartTicksAndExitLeaveNothingBehind) {
    sim.pdh.add_formatted(CPU_COUNTER_PATH, {sim::FormattedSample{PDH_OK, PDH_CSTATUS_VALID_DATA_CODE, 37.5}});
    sim.kmt.adapters = {sim::make_adapter(0xA1, u"Example Graphics 100", 2, 4ULL << 30)};
    struct Seen {
        bool strip_shown = false;
        bool icon_shown = false;
        bool drawn = false;
        bool cpu_before_tick = true;
        bool memory_before_tick = false;
        bool cpu_after_ticks = false;
        std::size_t ticks = 0;
    } seen;
    sim.script({
        sim::step_do([&](sim::SimWindows& s) {
            const WindowHandle strip = s.window_of_class(OVERLAY_CLASS);
            seen.strip_shown = strip && s.window(strip)->visible;
            seen.icon_shown = s.shell.icons.size() == 1;
            seen.drawn = !s.user.layered_updates.empty();
            (void)with_app([&](App& app) {
                seen.cpu_before_tick = app.readings.cpu.has_value();
                seen.memory_before_tick = app.readings.memory.has_value();
            });
        }),
        sim::step_run_for_ms(3500),
        sim::step_do([&](sim::SimWindows& s) {
            seen.ticks = s.count("Kernel.global_memory_status") - 1;  // start-up read it once
            (void)with_app([&](App& app) { seen.cpu_after_ticks = app.readings.cpu.has_value(); });
        }),
        sim::step_icon_event(WM_CONTEXTMENU_MSG, {1200, 740}),
    });
    sim.user.menu_choices = {CMD_EXIT};

    EXPECT_EQ(run(), 0);
    EXPECT_TRUE(seen.strip_shown);
    EXPECT_TRUE(seen.icon_shown);
    EXPECT_TRUE(seen.drawn);
    EXPECT_FALSE(seen.cpu_before_tick);
    EXPECT_TRUE(seen.memory_before_tick);
    EXPECT_TRUE(seen.cpu_after_ticks);
    EXPECT_EQ(seen.ticks, 3U);
    EXPECT_TRUE(sim.shell.icons.empty());
    EXPECT_TRUE(sim.user.timers.empty());
    EXPECT_FALSE(sim.window_of_class(CONTROL_CLASS));
    EXPECT_FALSE(sim.window_of_class(OVERLAY_CLASS));
    EXPECT_FALSE(instance_mutex_open());
    // The fixture checks that no handle is left.
}

TEST_F(ProgramTest, StartUpOrderAndWhatItPasses) {
    EXPECT_EQ(run(), 0);  // the script is empty: GetMessage fails at once
    EXPECT_TRUE(sim.user.dpi_awareness_set);
    EXPECT_EQ(sim.kernel.power_throttling_calls, 1U);
    EXPECT_EQ(sim.user.classes.count(std::u16string(CONTROL_CLASS)), 1U);
    EXPECT_EQ(sim.user.classes.count(std::u16string(OVERLAY_CLASS)), 1U);
    EXPECT_EQ(sim.user.window_messages.count(u"TaskbarCreated"), 1U);

    const sim::SimWindow* control = nullptr;
    const sim::SimWindow* strip = nullptr;
    for (const auto& [handle, window] : sim.user.windows) {
        if (window.class_name == CONTROL_CLASS) control = &window;
        if (window.class_name == OVERLAY_CLASS) strip = &window;
    }
    ASSERT_NE(control, nullptr);
    ASSERT_NE(strip, nullptr);
    EXPECT_EQ(control->ex_style, 0U);
    EXPECT_EQ(control->style, WS_POPUP_STYLE);
    EXPECT_EQ(control->title, u"KESTRO Ondrivel");
    EXPECT_FALSE(control->visible);
    EXPECT_EQ(strip->ex_style, 0x080800A8U);
    EXPECT_EQ(strip->style, WS_POPUP_STYLE);
    EXPECT_EQ(strip->title, u"KESTRO Ondrivel");

    // Dependencies between the steps show in the order of their first calls.
    const std::vector<std::string_view> order{
        "User.set_dpi_awareness_per_monitor_v2",
        "Kernel.create_mutex",
        "Kernel.set_power_throttling_execution_speed",
        "User.register_class",
        "User.register_window_message",
        "User.create_window",
        "Kmt.enum_adapters2",
        "Gdi.create_compatible_dc",
        "Registry.get_value",
        "Kernel.global_memory_status",
        "Gdi.create_font",
        "Shell.notify_icon",
        "User.set_coalescable_timer",
        "User.register_display_state_notification",
        "User.get_message",
    };
    std::vector<std::string_view> first_calls;
    for (const sim::CallRecord& call : sim.log()) {
        for (const std::string_view name : order) {
            if (call.name == name && std::find(first_calls.begin(), first_calls.end(), name) == first_calls.end()) {
                first_calls.push_back(name);
            }
        }
    }
    EXPECT_EQ(first_calls, order);
    destroy_control_window();
}

// The strip hands a DPI change to the control window the program created, through the loop.
TEST_F(ProgramTest, ADpiChangeAtTheStripReachesTheControlWindow) {
    std::uint32_t dpi_after = 0;
    sim.script({
        sim::step_do([](sim::SimWindows& s) {
            s.user.monitor.dpi = 144;
            (void)s.send_message(s.window_of_class(OVERLAY_CLASS), WM_DPICHANGED_MSG, 0x00900090, 0);
        }),
        sim::step_do([&](sim::SimWindows&) { (void)with_app([&](App& app) { dpi_after = app.dpi; }); }),
    });
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(dpi_after, 144U);
    destroy_control_window();
}

TEST_F(ProgramTest, GetMessageFailingEndsTheLoopAndTheAppGoesWithTheProgram) {
    sim.script({sim::step_run_for_ms(1500)});
    EXPECT_EQ(run(), 0);
    EXPECT_GE(sim.user.idle_exhausted, 1U);
    EXPECT_TRUE(sim.shell.icons.empty());
    EXPECT_FALSE(sim.window_of_class(OVERLAY_CLASS));
    EXPECT_TRUE(sim.user.timers.empty());
    EXPECT_FALSE(instance_mutex_open());
    destroy_control_window();
}

TEST_F(ProgramTest, DestroyWhileTheHolderIsInUseLeavesTheAppToTheProgramsEnd) {
    bool strip_alive_after_destroy = false;
    sim.script({sim::step_do([&](sim::SimWindows& s) {
        ASSERT_NE(acquire_app(), nullptr);
        (void)s.destroy_window(s.window_of_class(CONTROL_CLASS));
        strip_alive_after_destroy = static_cast<bool>(s.window_of_class(OVERLAY_CLASS));
        release_app();
    })});
    EXPECT_EQ(run(), 0);
    EXPECT_TRUE(strip_alive_after_destroy);
    EXPECT_FALSE(sim.window_of_class(OVERLAY_CLASS));
    EXPECT_TRUE(sim.shell.icons.empty());
    EXPECT_EQ(sim.user.idle_exhausted, 0U);  // the quit message ended the loop
}

TEST_F(ProgramTest, ProbeOnlyForTheExactArgumentAfterTheProgramName) {
    struct Case {
        std::vector<std::string> arguments;
        bool probe;
    };
    const std::vector<Case> cases{
        {{"ondrivel.exe", "--probe"}, true},
        {{"ondrivel.exe", "x", "--probe", "y"}, true},
        {{"--probe"}, false},  // the program's own name
        {{"ondrivel.exe"}, false},
        {{"ondrivel.exe", "--Probe"}, false},
        {{"ondrivel.exe", " --probe"}, false},
        {{"ondrivel.exe", "--probe "}, false},
        {{"ondrivel.exe", "--probe=1"}, false},
        {{"ondrivel.exe", "-probe"}, false},
        {{"ondrivel.exe", "/probe"}, false},
        {{"ondrivel.exe", ""}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.back());
        sim.clear_log();
        sim.kernel.arguments = c.arguments;
        // A normal run here is a second instance: it ends right after the mutex.
        sim.hold_foreign_mutex(INSTANCE_MUTEX_NAME);
        EXPECT_EQ(run(), 0);
        EXPECT_EQ(sim.count("Kernel.create_mutex"), c.probe ? 0U : 1U);
        EXPECT_EQ(sim.count("User.set_dpi_awareness_per_monitor_v2"), c.probe ? 0U : 1U);
        EXPECT_EQ(sim.count("Kernel.attach_parent_console") > 0, c.probe);
        EXPECT_EQ(sim.count("User.create_window"), 0U);
    }
}

// The probe's exit code is the process's: 1 when the report was lost on the output the
// process has (a script sees the failure), 0 when it arrived or there was no output at all.
TEST_F(ProgramTest, ProbeThatLosesItsReportEndsWithOne) {
    const struct {
        sim::OutputState output;
        int exit_code;
    } cases[] = {{sim::OutputState::Available, 0}, {sim::OutputState::Missing, 0}, {sim::OutputState::Failing, 1}};
    sim.kernel.arguments = {"ondrivel.exe", "--probe"};
    for (const auto& c : cases) {
        sim.kernel.output_state = c.output;
        EXPECT_EQ(run(), c.exit_code) << static_cast<int>(c.output);
    }
}

TEST_F(ProgramTest, ASecondInstanceThatFindsNoWindowStillEndsWithZero) {
    sim.hold_foreign_mutex(INSTANCE_MUTEX_NAME);
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(sim.count("User.find_window"), 1U);
    EXPECT_EQ(sim.count("User.post_message"), 0U);
    EXPECT_EQ(sim.count("User.create_window"), 0U);
    EXPECT_EQ(sim.kernel.power_throttling_calls, 0U);
    EXPECT_TRUE(sim.kernel.mutexes.empty());  // its own handle closed
}

TEST_F(ProgramTest, ASecondStartShowsTheHiddenStripOfTheRunningInstance) {
    struct Seen {
        bool hidden = false;
        int second_code = -1;
        std::size_t windows_made = 0;
        std::uint32_t throttling = 0;
        bool shown_again = false;
    } seen;
    sim.script({
        sim::step_icon_event(NIN_SELECT_EVENT),
        sim::step_do([&](sim::SimWindows& s) {
            seen.hidden = !s.window(s.window_of_class(OVERLAY_CLASS))->visible;
            const std::size_t windows_before = s.count("User.create_window");
            const std::uint32_t throttling_before = s.kernel.power_throttling_calls;
            std::thread second([&] { seen.second_code = run_program(s.platform()); });
            second.join();
            seen.windows_made = s.count("User.create_window") - windows_before;
            seen.throttling = s.kernel.power_throttling_calls - throttling_before;
        }),
        sim::step_do([&](sim::SimWindows& s) {
            seen.shown_again = s.window(s.window_of_class(OVERLAY_CLASS))->visible && !s.user.timers.empty();
        }),
    });
    EXPECT_EQ(run(), 0);
    EXPECT_TRUE(seen.hidden);
    EXPECT_EQ(seen.second_code, 0);
    EXPECT_EQ(seen.windows_made, 0U);
    EXPECT_EQ(seen.throttling, 0U);
    EXPECT_TRUE(seen.shown_again);
    destroy_control_window();
}

// Something else holds the instance name as another kind of object, so no start can make
// the mutex: the first start runs alone, and a later start hands over to it all the same.
TEST_F(ProgramTest, ANameHeldByAnotherObjectStillLeavesOneInstance) {
    sim.hold_foreign_object(INSTANCE_MUTEX_NAME);
    struct Seen {
        bool hidden = false;
        int second_code = -1;
        std::size_t windows_made = 0;
        std::size_t icons = 0;
        bool shown_again = false;
    } seen;
    sim.script({
        sim::step_icon_event(NIN_SELECT_EVENT),
        sim::step_do([&](sim::SimWindows& s) {
            seen.hidden = !s.window(s.window_of_class(OVERLAY_CLASS))->visible;
            const std::size_t windows_before = s.count("User.create_window");
            std::thread second([&] { seen.second_code = run_program(s.platform()); });
            second.join();
            seen.windows_made = s.count("User.create_window") - windows_before;
            seen.icons = s.shell.icons.size();
        }),
        sim::step_do([&](sim::SimWindows& s) {
            seen.shown_again = s.window(s.window_of_class(OVERLAY_CLASS))->visible && !s.user.timers.empty();
        }),
        sim::step_icon_event(WM_CONTEXTMENU_MSG, {1200, 740}),
    });
    sim.user.menu_choices = {CMD_EXIT};
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(sim.count("User.create_window"), 2U + seen.windows_made);
    EXPECT_TRUE(seen.hidden);
    EXPECT_EQ(seen.second_code, 0);
    EXPECT_EQ(seen.windows_made, 0U);
    EXPECT_EQ(seen.icons, 1U);
    EXPECT_TRUE(seen.shown_again);
    EXPECT_FALSE(sim.window_of_class(CONTROL_CLASS));
}

// With the mutex unobtainable and nobody to hand over to, the program runs (a machine where
// the mutex cannot be made still gets its strip).
TEST_F(ProgramTest, ANameHeldByAnotherObjectWithNoInstanceRunning) {
    sim.hold_foreign_object(INSTANCE_MUTEX_NAME);
    bool strip_shown = false;
    sim.script({sim::step_do([&](sim::SimWindows& s) {
                    const WindowHandle strip = s.window_of_class(OVERLAY_CLASS);
                    strip_shown = strip && s.window(strip)->visible;
                }),
                sim::step_icon_event(WM_CONTEXTMENU_MSG, {1200, 740})});
    sim.user.menu_choices = {CMD_EXIT};
    EXPECT_EQ(run(), 0);
    EXPECT_TRUE(strip_shown);
    EXPECT_EQ(sim.count("User.find_window"), 1U);
    EXPECT_EQ(sim.count("Kernel.close_mutex"), 0U);  // there was nothing to close
}

// A shell that will not switch to version 4 reports clicks as the mouse messages themselves;
// the strip still toggles and the menu still opens, at the cursor, and works.
TEST_F(ProgramTest, ClicksWorkWhenTheShellRefusesVersion4) {
    sim.shell.accepts_version_4 = false;
    std::vector<bool> shown;
    const auto look =
        sim::step_do([&](sim::SimWindows& s) { shown.push_back(s.window(s.window_of_class(OVERLAY_CLASS))->visible); });
    sim.script({
        look,
        sim::step_icon_event(WM_LBUTTONUP_MSG, {1210, 745}),
        look,
        sim::step_icon_event(0x0201, {1210, 745}),  // the button going down does nothing
        sim::step_icon_event(0x0200, {1210, 745}),  // nor does moving over the icon
        look,
        sim::step_icon_event(WM_LBUTTONUP_MSG, {1210, 745}),
        look,
        sim::step_icon_event(WM_RBUTTONUP_MSG, {1190, 735}),
    });
    sim.user.menu_choices = {CMD_EXIT};
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(shown, (std::vector<bool>{true, false, false, true}));
    ASSERT_EQ(sim.user.popups.size(), 1U);
    EXPECT_EQ(sim.user.popups[0].x, 1190);
    EXPECT_EQ(sim.user.popups[0].y, 735);
    EXPECT_FALSE(sim.window_of_class(CONTROL_CLASS)) << "Exit from that menu ended the program";
}

// Windows tells a new registration the current display state (and leaves open whether before
// the registration call returns): the run state after start-up follows it either way, also
// when the display is off at start, and follows the changes after it.
TEST_F(ProgramTest, TheDisplayStateToldAtRegistration) {
    using When = sim::DisplayStateAtRegistration;
    struct Case {
        const char* what;
        When when;
        std::uint32_t state;  // the display at start
        bool display_on;      // as the App has it after start-up
    };
    const Case cases[] = {
        {"not told, display on", When::None, 1, true},
        {"not told, display off (nothing to go by)", When::None, 0, true},
        {"told inside the call, on", When::SentInside, 1, true},
        {"told inside the call, off", When::SentInside, 0, false},
        {"told inside the call, dimmed", When::SentInside, 2, true},
        {"told after the call, on", When::SentAfter, 1, true},
        {"told after the call, off", When::SentAfter, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sim::SimWindows machine;
        machine.user.display_state_at_registration = c.when;
        machine.user.display_state = c.state;
        struct Seen {
            bool display_on = false, timer_armed = false, strip_shown = false, timer_after_on = false;
            std::size_t ticks_while_off = 0;
        } seen;
        const auto armed = [](sim::SimWindows& s) {
            return std::any_of(s.user.timers.begin(), s.user.timers.end(),
                               [](const sim::SimTimer& t) { return t.id == REFRESH_TIMER_ID; });
        };
        machine.script({
            sim::step_do([&](sim::SimWindows& s) {
                (void)with_app([&](App& app) { seen.display_on = app.display_on; });
                seen.timer_armed = armed(s);
                seen.strip_shown = s.window(s.window_of_class(OVERLAY_CLASS))->visible;
                seen.ticks_while_off = s.count("Kernel.global_memory_status");
            }),
            sim::step_run_for_ms(2500),
            sim::step_do([&](sim::SimWindows& s) {
                seen.ticks_while_off = s.count("Kernel.global_memory_status") - seen.ticks_while_off;
                (void)s.send_display_state(1);
                seen.timer_after_on = armed(s);
            }),
            sim::step_icon_event(WM_CONTEXTMENU_MSG, {1200, 740}),
        });
        machine.user.menu_choices = {CMD_EXIT};
        int code = -1;
        std::thread thread([&] { code = run_program(machine.platform()); });
        thread.join();
        EXPECT_EQ(code, 0);
        EXPECT_EQ(seen.display_on, c.display_on);
        EXPECT_EQ(seen.timer_armed, c.display_on);
        EXPECT_TRUE(seen.strip_shown);
        EXPECT_EQ(seen.ticks_while_off, c.display_on ? 2U : 0U);
        EXPECT_TRUE(seen.timer_after_on);
        EXPECT_EQ(machine.handle_report(), "");
    }
}

// Without both windows the program ends with 0 and shows nothing; what was opened is left
// to the process exit.
class FailedWindowTest : public ProgramTest, public testing::WithParamInterface<std::uint32_t> {};

TEST_P(FailedWindowTest, EndsSilently) {
    check_handles = false;
    const std::uint32_t succeeding = GetParam();
    sim.fail("User.create_window", sim::FaultMode::once().after(succeeding));
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(sim.count("User.create_window"), succeeding + 1);
    EXPECT_EQ(sim.count("User.show_window"), 0U);
    EXPECT_EQ(sim.count("Kmt.enum_adapters2"), 0U);
    EXPECT_EQ(sim.count("User.get_message"), 0U);
    EXPECT_TRUE(sim.shell.icons.empty());
    EXPECT_EQ(sim.live_count(sim::HandleKind::Dc), 0U);
    // The mutex stays held until the process ends, so a start meanwhile still hands over.
    EXPECT_TRUE(instance_mutex_open());
    EXPECT_EQ(sim.count("Kernel.close_mutex"), 0U);
}

INSTANTIATE_TEST_SUITE_P(ControlOrStrip, FailedWindowTest, testing::Values(0U, 1U));

}  // namespace
}  // namespace ondrivel
