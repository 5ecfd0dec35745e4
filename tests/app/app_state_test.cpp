// The holder's access rule, teardown's order, and the tear-down of a left-over App at thread end.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/app_state.hpp"
#include "app/startup.hpp"
#include "app/window_procs.hpp"
#include "app_fixture.hpp"
#include "engines/cpu_sampler.hpp"
#include "engines/engine_sampler.hpp"

namespace ondrivel {
namespace {

// The holder belongs to its thread: each of these starts with a fresh one.
void on_fresh_thread(const std::function<void()>& body) {
    std::thread thread(body);
    thread.join();
}

class HolderTest : public sim::SimTest {};

TEST_F(HolderTest, AnEmptyHolderGrantsNothing) {
    on_fresh_thread([&] {
        EXPECT_EQ(acquire_app(), nullptr);
        EXPECT_FALSE(take_app().has_value());
        bool ran = false;
        EXPECT_FALSE(with_app([&](App&) { ran = true; }));
        EXPECT_FALSE(ran);
        // A failed acquire leaves the holder free: an App put in afterwards is granted.
        put_app(App{.platform = platform()});
        EXPECT_TRUE(with_app([&](App&) { ran = true; }));
        EXPECT_TRUE(ran);
    });
}

TEST_F(HolderTest, ExclusiveUseRefusesNestedAccessAndTaking) {
    on_fresh_thread([&] {
        put_app(App{.platform = platform()});
        bool inner_ran = false;
        const bool outer_ran = with_app([&](App& app) {
            app.dpi = 120;
            EXPECT_FALSE(with_app([&](App&) { inner_ran = true; }));
            EXPECT_EQ(acquire_app(), nullptr);
            EXPECT_FALSE(take_app().has_value());
        });
        EXPECT_TRUE(outer_ran);
        EXPECT_FALSE(inner_ran);

        // Free again: the App is still there and can be taken out once.
        std::optional<App> app = take_app();
        ASSERT_TRUE(app.has_value());
        EXPECT_EQ(app->dpi, 120U);
        EXPECT_FALSE(take_app().has_value());
        EXPECT_EQ(acquire_app(), nullptr);
    });
}

TEST_F(HolderTest, EachThreadHasItsOwnHolder) {
    on_fresh_thread([&] {
        put_app(App{.platform = platform()});
        on_fresh_thread([] { EXPECT_EQ(acquire_app(), nullptr); });
        EXPECT_TRUE(take_app().has_value());
    });
}

// What every handle-releasing call looks like in the log, in order.
std::vector<std::string_view> release_calls(const sim::SimWindows& sim) {
    static constexpr std::string_view RELEASES[] = {
        "User.kill_timer",   "User.unregister_power_notification",
        "Shell.notify_icon", "User.destroy_window",
        "Pdh.close_query",   "Gdi.select_object",
        "Gdi.delete_object", "Gdi.delete_dc",
        "User.destroy_icon", "Gdi.stock_default_gui_font",
    };
    std::vector<std::string_view> names;
    for (const sim::CallRecord& call : sim.log()) {
        for (const std::string_view release : RELEASES) {
            if (call.name == release) names.push_back(call.name);
        }
    }
    return names;
}

class TeardownTest : public AppTest {};

TEST_F(TeardownTest, ReleasesEverythingInItsFixedOrder) {
    sim.pdh.add_formatted(CPU_COUNTER_PATH, {sim::FormattedSample{PDH_OK, PDH_CSTATUS_VALID_DATA_CODE, 12.0}});
    sim.pdh.add_raw(ENGINE_COUNTER_PATH);
    sim.kmt.adapters = {sim::make_adapter(0xA1, u"Example Graphics 100", 2, 4ULL << 30)};
    start();
    inspect([](App& app) {
        ASSERT_EQ(cpu_method(app.samplers.cpu_sampler), CpuMethod::Utility);
        ASSERT_TRUE(app.samplers.gpu_sampler.engine.has_value());
        ASSERT_TRUE(app.power_notify);
        ASSERT_TRUE(app.strip.dib);
        ASSERT_TRUE(app.tray.added);
    });
    std::optional<App> app = take_app();
    ASSERT_TRUE(app.has_value());
    sim.clear_log();
    teardown(*app);

    const std::vector<std::string_view> expected{
        "User.kill_timer",  // 1. timer
        "User.unregister_power_notification",
        "Shell.notify_icon",           // 3. icon removed
        "User.destroy_window",         // 4. strip window
        "Pdh.close_query",             // 5. processor counter
        "Pdh.close_query",             // 7. engine counters
        "Gdi.select_object",           // 8. previous bitmap back,
        "Gdi.delete_object",           //    the strip bitmap,
        "Gdi.stock_default_gui_font",  //    the stock font in,
        "Gdi.select_object",
        "Gdi.delete_object",  //    both fonts,
        "Gdi.delete_object",
        "Gdi.delete_dc",      //    the DC
        "User.destroy_icon",  // 10. icon image
    };
    EXPECT_EQ(release_calls(sim), expected);
    EXPECT_TRUE(sim.shell.icons.empty());
    EXPECT_FALSE(sim.window(strip_window)->alive);
    EXPECT_FALSE(timer_armed());
    EXPECT_TRUE(app->samplers.gpu_sampler.adapters.empty());
    EXPECT_TRUE(app->readings.gpu.empty());
    EXPECT_FALSE(app->timer_running);
    EXPECT_FALSE(app->tray.added);
}

TEST_F(TeardownTest, APartlyBuiltAppReleasesOnlyWhatItHolds) {
    struct Case {
        const char* what;
        std::function<void(App&)> build;
        std::vector<std::string_view> calls;
    };
    const std::vector<Case> cases{
        {"nothing held", [](App&) {}, {}},
        {"only the memory DC",
         [&](App& app) { app.strip.mem_dc = UniqueDc(platform().gdi, platform().gdi.create_compatible_dc()); },
         {"Gdi.stock_default_gui_font", "Gdi.select_object", "Gdi.delete_dc"}},
        {"adapters and readings, no engine, processor by system times",
         [&](App& app) {
             app.samplers.gpu_sampler.adapters.resize(2);
             app.readings.gpu.resize(2);
             app.samplers.cpu_sampler = open_cpu_sampler(platform());
         },
         {}},
        {"tray record never added", [&](App& app) { app.tray.hwnd = WindowHandle{0x1234}; }, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        App app{.platform = platform()};
        c.build(app);
        sim.clear_log();
        teardown(app);
        EXPECT_EQ(release_calls(sim), c.calls);
        EXPECT_TRUE(app.samplers.gpu_sampler.adapters.empty());
        EXPECT_TRUE(app.readings.gpu.empty());
    }
}

// The left-over App of a loop that ended without WM_DESTROY goes with the thread.
TEST_F(TeardownTest, AnAppLeftInTheHolderIsTornDownWhenTheThreadEnds) {
    WindowHandle strip;
    on_fresh_thread([&] {
        start();  // on this thread's holder
        strip = strip_window;
        EXPECT_TRUE(sim.window(strip)->visible);
        EXPECT_EQ(sim.shell.icons.size(), 1U);
    });
    EXPECT_FALSE(sim.window(strip)->alive);
    EXPECT_TRUE(sim.shell.icons.empty());
    EXPECT_FALSE(timer_armed());
    EXPECT_EQ(sim.live_count(sim::HandleKind::PowerNotify), 0U);
    EXPECT_EQ(sim.live_count(sim::HandleKind::Dc), 0U);
}

// The window procedures get what they need from their classes: a program started on a thread
// that nothing prepared still forwards the strip's DPI change and re-adds the icon after the
// shell restarts.
TEST_F(AppTest, WindowsStartedOnAFreshThreadWorkWithoutSetup) {
    struct Seen {
        bool relayout_requested = false;
        std::uint32_t dpi_after = 0;
        std::size_t icons_back = 0;
    } seen;
    on_fresh_thread([&] {
        start();
        sim.user.monitor.dpi = 144;
        sim.user.queue.clear();
        (void)sim.send_message(strip_window, WM_DPICHANGED_MSG, 0x00900090, 0);
        seen.relayout_requested =
            sim.user.queue.size() == 1 && sim.user.queue.front().window == control && sim.user.queue.front().message == 0x8003;
        dispatch_posted();
        (void)with_app([&](App& app) { seen.dpi_after = app.dpi; });
        sim.shell_restart();
        (void)send(context.taskbar_created_msg);
        seen.icons_back = sim.shell.icons.size();
    });
    EXPECT_TRUE(seen.relayout_requested);
    EXPECT_EQ(seen.dpi_after, 144U);
    EXPECT_EQ(seen.icons_back, 1U);
}

// An App made after the holder's own thread-exit action ran (by another thread-exit action)
// has no holder to go into: it is torn down inside put_app, not left to nobody.
TEST_F(TeardownTest, AnAppPutInAfterTheThreadsTeardownIsTornDownAtOnce) {
    struct AtThreadExit {
        std::function<void()> action;
        ~AtThreadExit() {
            if (action) action();
        }
    };
    struct Seen {
        bool ran = false;
        bool strip_alive = true;
        std::size_t icons = 1;
        bool timer_armed = true;
        bool granted = true;
    } seen;
    on_fresh_thread([&] {
        // Constructed before the holder, so destroyed after the holder's thread-exit action.
        thread_local AtThreadExit late;
        start();
        late.action = [&] {
            seen.ran = true;
            User& user = platform().user;
            App app{.platform = platform()};
            const WindowHandle strip = user.create_window(STRIP_EX_STYLE, OVERLAY_CLASS, WINDOW_TITLE, WS_POPUP_STYLE);
            app.overlay_hwnd = UniqueWindow(user, strip);
            app.control_hwnd = control;
            app.tray.hwnd = control;
            app.tray.callback_message = WM_APP_TRAY;
            add_tray_icon(platform(), app.tray, 96);
            app.timer_running = user.set_coalescable_timer(control, REFRESH_TIMER_ID, 1000, 100);
            put_app(std::move(app));
            seen.strip_alive = sim.window(strip)->alive;
            seen.icons = sim.shell.icons.size();
            seen.timer_armed = timer_armed();
            seen.granted = acquire_app() != nullptr;
        };
    });
    EXPECT_TRUE(seen.ran);
    EXPECT_FALSE(seen.strip_alive);
    EXPECT_EQ(seen.icons, 0U);
    EXPECT_FALSE(seen.timer_armed);
    EXPECT_FALSE(seen.granted);
}

}  // namespace
}  // namespace ondrivel
