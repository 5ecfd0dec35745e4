// The whole program on the simulated Windows, each run on a thread of its own (the App's
// holder belongs to the thread that runs the program).
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/app_state.hpp"
#include "app/menu.hpp"
#include "app/startup.hpp"
#include "common/clock.hpp"
#include "engines/cpu_sampler.hpp"
#include "platform/constants.hpp"
#include "support/sim_fixture.hpp"

namespace ondrivel {
namespace {

// The whole program on its own thread, as the process's main thread would run it: the App
// holder is per thread, so every run starts from an empty one.
int run_program_on_thread(sim::SimWindows& machine) {
    int code = -1;
    std::thread thread([&] { code = run_program(machine.platform()); });
    thread.join();
    return code;
}

std::intptr_t ignore_messages(void*, WindowHandle, std::uint32_t, std::uintptr_t, std::intptr_t) { return 0; }

// Another process's control window, as a running instance (or one that has just made it)
// has one; what is posted to it stays in the queue.
WindowHandle make_instance_window(sim::SimWindows& machine) {
    (void)machine.register_class(CONTROL_CLASS, &ignore_messages, nullptr);
    return machine.create_window(0, CONTROL_CLASS, WINDOW_TITLE, WS_POPUP_STYLE);
}

class ProgramTest : public sim::SimTest {
protected:
    int run() { return run_program_on_thread(sim); }

    // The control window is not the App's: the system destroys it with the process. Tests
    // whose loop ended without Exit let it go here, as the process exit would.
    void destroy_control_window() {
        const WindowHandle control = sim.window_of_class(CONTROL_CLASS);
        if (control) sim.close_at_process_exit(control);
    }

    [[nodiscard]] bool instance_mutex_open() const {
        const auto it = sim.kernel.mutex_objects.find(std::u16string(INSTANCE_MUTEX_NAME));
        return it != sim.kernel.mutex_objects.end() && it->second.handles > 0;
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

// A quit message that did not come from the program's own exit (another program posted it)
// still ends the loop; the App goes with the program, the control window with the process.
TEST_F(ProgramTest, AQuitMessageAloneEndsTheLoop) {
    bool waited_after_quit = false;
    sim.script({
        sim::step_post(std::u16string(CONTROL_CLASS), WM_QUIT_MSG),
        sim::step_do([&](sim::SimWindows&) { waited_after_quit = true; }),
    });
    EXPECT_EQ(run(), 0);
    EXPECT_FALSE(waited_after_quit);
    EXPECT_TRUE(sim.shell.icons.empty());
    EXPECT_FALSE(sim.window_of_class(OVERLAY_CLASS));
    EXPECT_FALSE(instance_mutex_open());
    destroy_control_window();
}

// A window of another module in the process (as a DLL makes one) whose procedure runs one of
// the system's modal loops on WM_USER; the program's own loop dispatches the message.
struct ForeignWindow {
    sim::SimWindows& sim;
    sim::ModalLoopQuit quit;
    WindowHandle window;

    ForeignWindow(sim::SimWindows& machine, sim::ModalLoopQuit quit_handling) : sim(machine), quit(quit_handling) {
        (void)sim.register_class(u"Other.Module", &procedure, this);
        window = sim.create_window(0, u"Other.Module", u"", WS_POPUP_STYLE);
    }
    ~ForeignWindow() { (void)sim.destroy_window(window); }
    ForeignWindow(const ForeignWindow&) = delete;
    ForeignWindow& operator=(const ForeignWindow&) = delete;

    static std::intptr_t procedure(void* context, WindowHandle window, std::uint32_t message, std::uintptr_t wparam,
                                   std::intptr_t lparam) {
        auto& self = *static_cast<ForeignWindow*>(context);
        if (message == 0x0400) {
            self.sim.run_modal_loop(self.quit);
            return 0;
        }
        return self.sim.default_window_proc(window, message, wparam, lparam);
    }
};

// Exit chosen while a modal loop runs inside one of the loop's messages: the program ends
// once its control window is gone, whether that modal loop posts the quit message again or
// takes it. Nothing is left waiting for messages.
TEST_F(ProgramTest, ExitEndsTheProgramWhateverModalLoopRan) {
    for (const sim::ModalLoopQuit quit : {sim::ModalLoopQuit::Reposted, sim::ModalLoopQuit::Swallowed}) {
        SCOPED_TRACE(quit == sim::ModalLoopQuit::Reposted ? "quit posted again" : "quit taken");
        sim::SimWindows machine;
        ForeignWindow foreign(machine, quit);
        bool waited_after_exit = false;
        machine.script({
            sim::step_post(u"Other.Module", 0x0400),
            sim::step_icon_event(WM_CONTEXTMENU_MSG, {1200, 740}),  // inside the modal loop
            sim::step_do([&](sim::SimWindows&) { waited_after_exit = true; }),
        });
        machine.user.menu_choices = {CMD_EXIT};
        EXPECT_EQ(run_program_on_thread(machine), 0);
        EXPECT_FALSE(waited_after_exit) << "the program waited for messages after its windows had gone";
        EXPECT_EQ(machine.user.idle_exhausted, 0U);
        EXPECT_FALSE(machine.window_of_class(CONTROL_CLASS));
        EXPECT_FALSE(machine.window_of_class(OVERLAY_CLASS));
        EXPECT_TRUE(machine.shell.icons.empty());
        EXPECT_EQ(machine.kernel.mutex_objects.count(std::u16string(INSTANCE_MUTEX_NAME)), 0U) << "the instance mutex is closed";
    }
}

// Another program asks the strip to move or size itself, as a title-bar drag or the system
// menu would; the system's move loop (here one that takes the quit message, as Wine's does)
// never runs, and Exit afterwards ends the program.
TEST_F(ProgramTest, AForgedMoveOrSizeOfTheStripRunsNoMoveLoop) {
    for (const std::uintptr_t command : {SC_MOVE_COMMAND, SC_SIZE_COMMAND, SC_MOVE_COMMAND | 2}) {
        SCOPED_TRACE(command);
        sim::SimWindows machine;
        machine.user.move_loop_quit = sim::ModalLoopQuit::Swallowed;
        Point strip_before;
        bool strip_moved = true;
        bool waited_after_exit = false;
        machine.script({
            sim::step_do([&](sim::SimWindows& s) { strip_before = s.window(s.window_of_class(OVERLAY_CLASS))->position; }),
            sim::step_post(std::u16string(OVERLAY_CLASS), WM_SYSCOMMAND_MSG, command),
            sim::step_do([&](sim::SimWindows& s) {
                const sim::SimWindow& strip = *s.window(s.window_of_class(OVERLAY_CLASS));
                strip_moved = strip.position.x != strip_before.x || strip.position.y != strip_before.y || !strip.visible;
            }),
            sim::step_icon_event(WM_CONTEXTMENU_MSG, {1200, 740}),
            sim::step_do([&](sim::SimWindows&) { waited_after_exit = true; }),
        });
        machine.user.menu_choices = {CMD_EXIT};
        EXPECT_EQ(run_program_on_thread(machine), 0);
        EXPECT_EQ(machine.user.move_loops, 0U);
        EXPECT_FALSE(strip_moved);
        EXPECT_FALSE(waited_after_exit);
        EXPECT_FALSE(machine.window_of_class(CONTROL_CLASS));
        EXPECT_EQ(machine.handle_report(), "");
    }
}

TEST_F(ProgramTest, ProbeOnlyForTheExactArgumentAfterTheProgramName) {
    struct Case {
        std::vector<std::string> arguments;
        bool probe;
    };
    const std::vector<Case> cases{
        {{"ondrivel.exe", "--probe"}, true},
        {{"ondrivel.exe", "x", "--probe", "y"}, true},
        // The program's own name; the sim leaves "--probe" just past every list, so a reading
        // beyond the last argument would take it.
        {{"--probe"}, false},
        {{"ondrivel.exe"}, false},
        {{"ondrivel.exe", "--Probe"}, false},
        {{"ondrivel.exe", " --probe"}, false},
        {{"ondrivel.exe", "--probe "}, false},
        {{"ondrivel.exe", "--probe=1"}, false},
        {{"ondrivel.exe", "-probe"}, false},
        {{"ondrivel.exe", "/probe"}, false},
        {{"ondrivel.exe", ""}, false},
    };
    // A normal run here is a second instance: it hands over and ends right after the mutex.
    sim.hold_foreign_mutex(INSTANCE_MUTEX_NAME);
    const WindowHandle running = make_instance_window(sim);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.back());
        sim.clear_log();
        sim.kernel.arguments = c.arguments;
        EXPECT_EQ(run(), 0);
        EXPECT_EQ(sim.count("Kernel.create_mutex"), c.probe ? 0U : 1U);
        EXPECT_EQ(sim.count("User.set_dpi_awareness_per_monitor_v2"), c.probe ? 0U : 1U);
        EXPECT_EQ(sim.count("Kernel.attach_parent_console") > 0, c.probe);
        EXPECT_EQ(sim.count("User.create_window"), 0U);
    }
    (void)sim.destroy_window(running);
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

// A start that finds the instance's mutex made by someone else and no control window waits,
// for a bounded time, for the window or for the ownership. It ends only by handing over to a
// window; it runs as the instance once it owns the mutex, be it released, abandoned or never
// taken, and runs without it when the time is up.
TEST_F(ProgramTest, AStartThatFindsTheMutexTakenAndNoWindow) {
    check_handles = false;  // each case has a machine of its own, checked below
    const std::u16string name(INSTANCE_MUTEX_NAME);
    struct Case {
        const char* what;
        std::function<void(sim::SimWindows&)> before;         // what the other processes hold
        std::function<void(sim::SimWindows&)> at_third_wait;  // what happens meanwhile
        bool runs;                                            // else it hands over and ends
        bool owner;
        std::uint64_t waited_ms;
    };
    const auto squatter = [&](sim::ForeignMutex hold) {
        return [&, hold](sim::SimWindows& m) { m.hold_foreign_mutex(name, hold); };
    };
    const auto ending_instance = [&](sim::SimWindows& m) {
        m.hold_foreign_mutex(name, sim::ForeignMutex::Owned);
        m.hold_foreign_mutex(name, sim::ForeignMutex::NotOwned);  // other starts, waiting as well
    };
    const Case cases[] = {
        {"another program holds the name and never owned it", squatter(sim::ForeignMutex::NotOwned), nullptr, true, true, 0},
        {"another program owns it and keeps it", squatter(sim::ForeignMutex::Owned), nullptr, true, false,
         INSTANCE_WAIT_LIMIT_MS},
        {"the ending instance releases it, other starts' handles keep the name", ending_instance,
         [&](sim::SimWindows& m) { m.release_foreign_mutex(name); }, true, true, 2 * INSTANCE_WAIT_SLICE_MS},
        {"the ending instance's thread ends owning it", ending_instance,
         [&](sim::SimWindows& m) { m.abandon_foreign_mutex(name); }, true, true, 2 * INSTANCE_WAIT_SLICE_MS},
        {"a starting instance makes its window", squatter(sim::ForeignMutex::Owned),
         [](sim::SimWindows& m) { (void)make_instance_window(m); }, false, false, 3 * INSTANCE_WAIT_SLICE_MS},
        {"the wait fails",
         [&](sim::SimWindows& m) {
             m.hold_foreign_mutex(name, sim::ForeignMutex::Owned);
             m.fail("Kernel.wait_for_mutex", sim::FaultMode::always());
         },
         nullptr, true, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sim::SimWindows machine;
        c.before(machine);
        if (c.at_third_wait) {
            const auto nothing = sim::step_do([](sim::SimWindows&) {});
            machine.during("Kernel.wait_for_mutex", nothing);
            machine.during("Kernel.wait_for_mutex", nothing);
            machine.during("Kernel.wait_for_mutex", sim::step_do(c.at_third_wait));
        }
        const TimePoint started = machine.now();
        struct Seen {
            bool running = false, strip_shown = false, owner = false;
            std::uint64_t waited_ms = 0;
        } seen;
        machine.script({sim::step_do([&](sim::SimWindows& m) {
            seen.running = true;
            seen.waited_ms = elapsed_ns(started, m.now()) / 1'000'000;
            const WindowHandle strip = m.window_of_class(OVERLAY_CLASS);
            seen.strip_shown = strip && m.window(strip)->visible && m.shell.icons.size() == 1;
            seen.owner = m.kernel.mutex_objects.at(name).owner_thread == std::this_thread::get_id();
        })});
        EXPECT_EQ(run_program_on_thread(machine), 0);
        EXPECT_EQ(seen.running, c.runs);
        if (c.runs) {
            EXPECT_TRUE(seen.strip_shown);
            EXPECT_EQ(seen.owner, c.owner);
            EXPECT_EQ(seen.waited_ms, c.waited_ms);
            machine.close_at_process_exit(machine.window_of_class(CONTROL_CLASS));
        } else {
            EXPECT_EQ(elapsed_ns(started, machine.now()) / 1'000'000, c.waited_ms);
            EXPECT_EQ(machine.count("User.create_window"), 1U) << "the other instance's only";
            ASSERT_EQ(machine.user.queue.size(), 1U);
            EXPECT_EQ(machine.user.queue.front().message, WM_APP_SHOW);
            (void)machine.destroy_window(machine.window_of_class(CONTROL_CLASS));
        }
        // The ownership went before the handle: released, not left to the thread's end.
        const sim::SimMutexObject& mutex = machine.kernel.mutex_objects.at(name);
        EXPECT_FALSE(mutex.owner_thread.has_value());
        EXPECT_FALSE(mutex.abandoned);
        machine.clear_faults();
        EXPECT_EQ(machine.handle_report(), "");
    }
}

TEST_F(ProgramTest, ASecondStartShowsTheHiddenStripOfTheRunningInstance) {
    struct Seen {
        bool hidden = false;
        int second_code = -1;
        std::size_t windows_made = 0;
        std::uint32_t throttling = 0;
        bool plain_show_request = false;  // WM_APP_SHOW with wParam 0 and lParam 0
        bool shown_again = false;
        bool waited = true;
    } seen;
    sim.script({
        sim::step_icon_event(NIN_SELECT_EVENT),
        sim::step_do([&](sim::SimWindows& s) {
            seen.hidden = !s.window(s.window_of_class(OVERLAY_CLASS))->visible;
            const std::size_t windows_before = s.count("User.create_window");
            const std::uint32_t throttling_before = s.kernel.power_throttling_calls;
            const TimePoint before = s.now();
            seen.second_code = run_program_on_thread(s);
            seen.waited = s.now() != before || s.count("Kernel.wait_for_mutex") != 0;
            seen.windows_made = s.count("User.create_window") - windows_before;
            seen.throttling = s.kernel.power_throttling_calls - throttling_before;
            seen.plain_show_request = std::any_of(s.user.queue.begin(), s.user.queue.end(), [](const Message& m) {
                return m.message == WM_APP_SHOW && m.wparam == 0 && m.lparam == 0;
            });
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
    EXPECT_TRUE(seen.plain_show_request);
    EXPECT_TRUE(seen.shown_again);
    EXPECT_FALSE(seen.waited) << "the window was there: no wait beyond finding it";
    destroy_control_window();
}

// The calls of one notify action, in order.
std::vector<sim::NotifyCall> notify_calls(const sim::SimWindows& s, NotifyAction action) {
    std::vector<sim::NotifyCall> out;
    for (const sim::NotifyCall& call : s.shell.calls)
        if (call.action == action) out.push_back(call);
    return out;
}

// The periods the icon retry timer was armed with, in order.
std::vector<std::uint32_t> icon_retry_periods(const sim::SimWindows& s) {
    std::vector<std::uint32_t> out;
    for (const sim::TimerSet& set : s.user.timer_sets)
        if (set.id == ICON_RETRY_TIMER_ID && set.ok) out.push_back(set.period_ms);
    return out;
}

[[nodiscard]] bool icon_retry_armed(const sim::SimWindows& s) {
    return std::any_of(s.user.timers.begin(), s.user.timers.end(),
                       [](const sim::SimTimer& t) { return t.id == ICON_RETRY_TIMER_ID; });
}

// At sign-in the shell can be there but not ready: the first adds fail and no "TaskbarCreated"
// follows. The icon is added again within seconds, on a growing interval, until it is taken;
// then the tries stop.
TEST_F(ProgramTest, AShellNotReadyAtSignInGetsTheIconOnALaterTry) {
    sim.shell.refused_adds = 3;
    struct Seen {
        std::size_t icons_at_1s = 9;
        std::size_t icons_at_20s = 0;
        bool retry_armed_at_20s = true;
        bool tooltip_shown = false;
        std::size_t adds_at_20s = 0;
    } seen;
    sim.script({
        sim::step_run_for_ms(1000),
        sim::step_do([&](sim::SimWindows& s) { seen.icons_at_1s = s.shell.icons.size(); }),
        sim::step_run_for_ms(19000),
        sim::step_do([&](sim::SimWindows& s) {
            seen.icons_at_20s = s.shell.icons.size();
            seen.retry_armed_at_20s = icon_retry_armed(s);
            seen.tooltip_shown = s.shell.icons.size() == 1 && s.shell.icons[0].tooltip_shown() && s.shell.icons[0].version == 4;
            seen.adds_at_20s = notify_calls(s, NotifyAction::Add).size();
        }),
        sim::step_run_for_ms(180000),
    });
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(seen.icons_at_1s, 0U);
    EXPECT_EQ(seen.icons_at_20s, 1U) << "added at 17 s: tries at 0, 2, 7 and 17 s";
    EXPECT_FALSE(seen.retry_armed_at_20s);
    EXPECT_TRUE(seen.tooltip_shown);
    EXPECT_EQ(seen.adds_at_20s, 4U);
    EXPECT_EQ(notify_calls(sim, NotifyAction::Add).size(), 4U) << "no try once it is there";
    EXPECT_EQ(icon_retry_periods(sim), (std::vector<std::uint32_t>{2000, 5000, 10000}));
    for (const sim::TimerSet& set : sim.user.timer_sets) {
        if (set.id == ICON_RETRY_TIMER_ID) {
            EXPECT_EQ(set.tolerance_ms, 500U) << "a retry may come half a second late";
        }
    }
    const std::vector<sim::CallRecord> kills = sim.calls("User.kill_timer");
    EXPECT_EQ(std::count_if(kills.begin(), kills.end(), [](const sim::CallRecord& c) { return c.args.ends_with(", 2"); }), 1)
        << "stopped once, when the icon was taken; nothing left for the end to stop";
    EXPECT_TRUE(sim.shell.icons.empty()) << "removed when the program ended";
    destroy_control_window();
}

// A shell that never takes the icon is asked again every minute after the first tries, for
// as long as the program runs; the end of the program ends the tries.
TEST_F(ProgramTest, AShellThatNeverTakesTheIconIsAskedEveryMinute) {
    sim.shell.refused_adds = sim::ShellState::REFUSES_FOREVER;
    sim.logging = false;  // ten minutes of ticks
    sim.script({sim::step_run_for_ms(10 * 60 * 1000)});
    EXPECT_EQ(run(), 0);
    // Tries at 0, 2, 7, 17 and 47 s, then each minute: 107 ... 587 s.
    EXPECT_EQ(notify_calls(sim, NotifyAction::Add).size(), 14U);
    const std::vector<std::uint32_t> periods = icon_retry_periods(sim);
    ASSERT_EQ(periods.size(), 14U);
    EXPECT_EQ(std::vector<std::uint32_t>(periods.begin(), periods.begin() + 6),
              (std::vector<std::uint32_t>{2000, 5000, 10000, 30000, 60000, 60000}));
    EXPECT_TRUE(std::all_of(periods.begin() + 4, periods.end(), [](std::uint32_t p) { return p == 60000; }));
    EXPECT_FALSE(icon_retry_armed(sim)) << "killed with the rest at the end";
    EXPECT_TRUE(sim.shell.icons.empty());
    destroy_control_window();
}

// The shell gets ready and says so with "TaskbarCreated" between two tries: that add takes, and
// the tries end.
TEST_F(ProgramTest, TaskbarCreatedDuringTheTriesEndsThem) {
    sim.shell.refused_adds = sim::ShellState::REFUSES_FOREVER;
    bool armed_while_refused = false;
    bool armed_after = true;
    std::size_t icons_after = 0;
    sim.script({
        sim::step_run_for_ms(3000),
        sim::step_do([&](sim::SimWindows& s) {
            armed_while_refused = icon_retry_armed(s);
            s.shell.refused_adds = 0;
            (void)s.post(s.window_of_class(CONTROL_CLASS), s.user.window_messages.at(u"TaskbarCreated"));
        }),
        sim::step_do([&](sim::SimWindows& s) {
            armed_after = icon_retry_armed(s);
            icons_after = s.shell.icons.size();
        }),
        sim::step_run_for_ms(120000),
    });
    EXPECT_EQ(run(), 0);
    EXPECT_TRUE(armed_while_refused);
    EXPECT_FALSE(armed_after);
    EXPECT_EQ(icons_after, 1U);
    EXPECT_EQ(notify_calls(sim, NotifyAction::Add).size(), 3U) << "at 0 and 2 s, then the shell's";
    destroy_control_window();
}

// An add the shell answered with FALSE but carried out later shows an icon the program thinks
// is not there: its menu still works, and Exit removes it (false: Exit before any further
// try); a later try finds it and takes it as its own (true).
class LateLandingTest : public ProgramTest, public testing::WithParamInterface<bool> {};

TEST_P(LateLandingTest, LeavesNoIconBehind) {
    const bool retried = GetParam();
    sim.shell.refused_adds = 1;
    sim.shell.refused_adds_land = true;
    std::size_t icons_landed = 0;
    std::uint32_t version_after_retry = 0;
    bool retry_armed = true;
    sim.script({sim::step_do([&](sim::SimWindows& s) {
        s.land_refused_adds();
        icons_landed = s.shell.icons.size();
    })});
    if (retried) {
        sim.script({
            sim::step_run_for_ms(2500),
            sim::step_do([&](sim::SimWindows& s) {
                version_after_retry = s.shell.icons.empty() ? 0 : s.shell.icons[0].version;
                retry_armed = icon_retry_armed(s);
            }),
        });
    }
    // Without version 4 the shell reports a right click as the button message itself.
    sim.script({sim::step_icon_event(retried ? WM_CONTEXTMENU_MSG : WM_RBUTTONUP_MSG, {1200, 740})});
    sim.user.menu_choices = {CMD_EXIT};
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(icons_landed, 1U);
    if (retried) {
        EXPECT_EQ(version_after_retry, 4U) << "the try's modify found it, and it took version 4";
        EXPECT_FALSE(retry_armed);
    }
    EXPECT_EQ(sim.user.popups.size(), 1U) << "the menu opened from the landed icon";
    EXPECT_TRUE(sim.shell.icons.empty()) << "Exit removed it";
    EXPECT_FALSE(sim.window_of_class(CONTROL_CLASS));
}

INSTANTIATE_TEST_SUITE_P(ExitOrTry, LateLandingTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Retried" : "ExitFirst"; });

// Started from an administrator prompt, the program runs above Explorer and a normal second
// start: of their messages only "TaskbarCreated" and WM_APP_SHOW are let through to the
// control window, and nothing else to either window.
TEST_F(ProgramTest, AnElevatedInstanceStillHearsTheShellAndASecondStart) {
    sim.user.elevated = true;
    struct Seen {
        bool taskbar_created_posted = false;
        std::size_t icons_after_restart = 0;
        bool relayout_posted = true;
        bool hidden = false;
        bool show_posted = false;
        bool shown_again = false;
    } seen;
    sim.script({
        sim::step_do([&](sim::SimWindows& s) {
            s.shell_restart();
            const WindowHandle control = s.window_of_class(CONTROL_CLASS);
            seen.taskbar_created_posted = s.post_from_lower_integrity(control, s.user.window_messages.at(u"TaskbarCreated"));
            seen.relayout_posted = s.post_from_lower_integrity(control, WM_APP_RELAYOUT);
        }),
        sim::step_do([&](sim::SimWindows& s) { seen.icons_after_restart = s.shell.icons.size(); }),
        sim::step_icon_event(NIN_SELECT_EVENT),
        sim::step_do([&](sim::SimWindows& s) {
            seen.hidden = !s.window(s.window_of_class(OVERLAY_CLASS))->visible;
            seen.show_posted = s.post_from_lower_integrity(s.window_of_class(CONTROL_CLASS), WM_APP_SHOW);
        }),
        sim::step_do([&](sim::SimWindows& s) { seen.shown_again = s.window(s.window_of_class(OVERLAY_CLASS))->visible; }),
    });
    EXPECT_EQ(run(), 0);
    EXPECT_TRUE(seen.taskbar_created_posted);
    EXPECT_EQ(seen.icons_after_restart, 1U);
    EXPECT_FALSE(seen.relayout_posted) << "nothing else is let through";
    EXPECT_TRUE(seen.hidden);
    EXPECT_TRUE(seen.show_posted);
    EXPECT_TRUE(seen.shown_again);
    const std::set<std::uint32_t> allowed{sim.user.window_messages.at(u"TaskbarCreated"), WM_APP_SHOW};
    ASSERT_EQ(sim.user.filter_allowed.size(), 1U);
    EXPECT_EQ(sim.user.filter_allowed.begin()->first, sim.window_of_class(CONTROL_CLASS).value);
    EXPECT_EQ(sim.user.filter_allowed.begin()->second, allowed);
    destroy_control_window();
}

// Without an id for "TaskbarCreated" (its registration failed) only the second start's message
// is let through.
TEST_F(ProgramTest, WithoutTheShellsMessageOnlyTheSecondStartIsLetThrough) {
    sim.fail("User.register_window_message", sim::FaultMode::always());
    EXPECT_EQ(run(), 0);
    ASSERT_EQ(sim.user.filter_allowed.size(), 1U);
    EXPECT_EQ(sim.user.filter_allowed.begin()->second, std::set<std::uint32_t>{WM_APP_SHOW});
    destroy_control_window();
}

// A system that refuses the filter change (or lacks the call) runs the program as before.
TEST_F(ProgramTest, ARefusedMessageFilterChangeIsNoReasonToStop) {
    sim.fail("User.allow_message_from_lower_integrity", sim::FaultMode::always());
    bool icon_and_strip = false;
    sim.script({sim::step_do([&](sim::SimWindows& s) {
        icon_and_strip = s.shell.icons.size() == 1 && s.window(s.window_of_class(OVERLAY_CLASS))->visible;
    })});
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(sim.count("User.allow_message_from_lower_integrity"), 2U);
    EXPECT_TRUE(icon_and_strip);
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
            seen.second_code = run_program_on_thread(s);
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

// The App is gone by the time the display-state registration returns (taken out and torn
// down while the call ran): nobody keeps the registration, so start-up releases it at once.
TEST_F(ProgramTest, ADisplayStateRegistrationThatTheAppCannotKeepIsReleased) {
    sim.during("User.register_display_state_notification", sim::step_do([](sim::SimWindows&) {
                   if (std::optional<App> app = take_app()) teardown(*app);
               }));
    EXPECT_EQ(run(), 0);
    ASSERT_EQ(sim.count("User.register_display_state_notification"), 1U);
    EXPECT_EQ(sim.count("User.unregister_power_notification"), 1U);
    EXPECT_EQ(sim.live_count(sim::HandleKind::PowerNotify), 0U);
    destroy_control_window();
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
        EXPECT_EQ(run_program_on_thread(machine), 0);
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
    // The mutex's handle is left to the process exit, but not its ownership: released on the
    // way out, so that a start meanwhile can take over at once.
    EXPECT_TRUE(instance_mutex_open());
    EXPECT_EQ(sim.count("Kernel.close_mutex"), 0U);
    const sim::SimMutexObject& mutex = sim.kernel.mutex_objects.at(std::u16string(INSTANCE_MUTEX_NAME));
    EXPECT_FALSE(mutex.owned() || mutex.abandoned);
}

INSTANTIATE_TEST_SUITE_P(ControlOrStrip, FailedWindowTest, testing::Values(0U, 1U));

}  // namespace
}  // namespace ondrivel
