// The refresh timer and the strip's visibility from the two flags.
#include <gtest/gtest.h>

#include <vector>

#include "app/run_state.hpp"
#include "app_fixture.hpp"

namespace ondrivel {
namespace {

class RunStateTest : public AppTest {
protected:
    RunStateTest() { start(); }

    void set_state(bool visible, bool display_on, bool timer_running) {
        inspect([&](App& app) {
            app.visible = visible;
            app.display_on = display_on;
            User& user = app.platform.user;
            if (timer_running) {
                if (!app.timer_running) (void)user.set_coalescable_timer(control, REFRESH_TIMER_ID, 1000, 100);
            } else {
                (void)user.kill_timer(control, REFRESH_TIMER_ID);
            }
            app.timer_running = timer_running;
        });
        sim.clear_log();
    }
};

TEST_F(RunStateTest, StartUpArmsTheTimerAndShowsTheStripWithoutActivating) {
    EXPECT_TRUE(timer_armed());
    EXPECT_TRUE(timer_running());
    EXPECT_TRUE(strip_shown());
    ASSERT_FALSE(sim.user.timer_sets.empty());
    const sim::TimerSet& set = sim.user.timer_sets.back();
    EXPECT_EQ(set.window, control);
    EXPECT_EQ(set.id, 1U);
    EXPECT_EQ(set.period_ms, 1000U);
    EXPECT_EQ(set.tolerance_ms, 100U);
}

TEST_F(RunStateTest, TimerAndWindowFollowTheSixRows) {
    struct Row {
        bool visible, display_on, timer_running;
        int arms, kills;
        bool running_after;
        std::int32_t show_command;
    };
    const Row rows[] = {
        {false, true, true, 0, 1, false, SW_HIDE_CMD},           {false, false, false, 0, 0, false, SW_HIDE_CMD},
        {true, true, false, 1, 0, true, SW_SHOWNOACTIVATE_CMD},  {true, true, true, 0, 0, true, SW_SHOWNOACTIVATE_CMD},
        {true, false, true, 0, 1, false, SW_SHOWNOACTIVATE_CMD}, {true, false, false, 0, 0, false, SW_SHOWNOACTIVATE_CMD},
        {false, false, true, 0, 1, false, SW_HIDE_CMD},          {false, true, false, 0, 0, false, SW_HIDE_CMD},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "visible " << row.visible << ", display " << row.display_on << ", timer "
                                        << row.timer_running);
        set_state(row.visible, row.display_on, row.timer_running);
        inspect(apply_run_state);
        EXPECT_EQ(sim.count("User.set_coalescable_timer"), static_cast<std::size_t>(row.arms));
        EXPECT_EQ(sim.count("User.kill_timer"), static_cast<std::size_t>(row.kills));
        EXPECT_EQ(baseline_restarts(), static_cast<std::size_t>(row.arms));  // only when the timer starts
        EXPECT_EQ(timer_running(), row.running_after);
        EXPECT_EQ(timer_armed(), row.running_after);
        ASSERT_EQ(sim.count("User.show_window"), 1U);
        EXPECT_EQ(strip_shown(), row.visible);
        const std::string args = sim.calls("User.show_window").back().args;  // "#window, command"
        EXPECT_TRUE(args.ends_with(", " + std::to_string(row.show_command))) << args;
    }
}

TEST_F(RunStateTest, ApplyingTwiceArmsNoSecondTimerAndOnlyRepeatsShowWindow) {
    sim.clear_log();
    inspect(apply_run_state);
    inspect(apply_run_state);
    EXPECT_EQ(sim.count("User.set_coalescable_timer"), 0U);
    EXPECT_EQ(sim.count("User.kill_timer"), 0U);
    EXPECT_EQ(sim.count("User.show_window"), 2U);
    EXPECT_EQ(sim.user.timers.size(), 1U);
}

TEST_F(RunStateTest, HideDisplayOffShowDisplayOn) {
    // Hide: timer killed, strip hidden.
    send(WM_APP_TRAY, 0, NIN_SELECT_EVENT);
    EXPECT_FALSE(app_visible());
    EXPECT_FALSE(timer_armed());
    EXPECT_FALSE(strip_shown());

    // Display off while hidden: nothing visible changes.
    EXPECT_EQ(send_display_state(0), 1);
    EXPECT_FALSE(timer_armed());
    EXPECT_FALSE(strip_shown());

    // Show while the display is off: shown, but not refreshed.
    const std::size_t restarts = baseline_restarts();
    send(WM_APP_TRAY, 0, NIN_SELECT_EVENT);
    EXPECT_TRUE(strip_shown());
    EXPECT_FALSE(timer_armed());
    EXPECT_EQ(baseline_restarts(), restarts);

    // Display on: baselines restarted, timer armed again.
    EXPECT_EQ(send_display_state(1), 1);
    EXPECT_TRUE(timer_armed());
    EXPECT_TRUE(timer_running());
    EXPECT_TRUE(strip_shown());
    EXPECT_EQ(baseline_restarts(), restarts + 1);
}

TEST_F(RunStateTest, DisplayOffWhileShownKeepsTheStripButStopsTheTimerAndDimmedCountsAsOn) {
    send_display_state(0);
    EXPECT_TRUE(strip_shown());
    EXPECT_FALSE(timer_armed());
    send_display_state(2);
    EXPECT_TRUE(timer_armed());
    send_display_state(0);
    EXPECT_FALSE(timer_armed());
    send_display_state(0xFFFFFFFF);  // any value but 0 is on
    EXPECT_TRUE(timer_armed());
}

// The system can send the display state while a handler holds the App (through a call that
// handler makes). It is told only when it changes, so it must not be lost: the latest one
// sent meanwhile is applied once the App is free.
TEST_F(RunStateTest, ADisplayStateSentWhileTheAppIsInUseIsAppliedAfterwards) {
    ASSERT_NE(acquire_app(), nullptr);
    EXPECT_EQ(sim.send_display_state(0), 1u);
    release_app();
    EXPECT_TRUE(timer_armed()) << "nothing happens while the App is in use";
    dispatch_posted();
    EXPECT_FALSE(timer_armed());
    EXPECT_TRUE(strip_shown());
    inspect([](App& app) { EXPECT_FALSE(app.display_on); });

    // Off and on again while busy: the last one counts.
    ASSERT_NE(acquire_app(), nullptr);
    (void)sim.send_display_state(0);
    (void)sim.send_display_state(1);
    release_app();
    dispatch_posted();
    EXPECT_TRUE(timer_armed());
    inspect([](App& app) { EXPECT_TRUE(app.display_on); });
}

// A state kept for later is applied once: a retry message arriving after a newer state came
// straight in must not bring the old one back.
TEST_F(RunStateTest, AKeptDisplayStateIsAppliedOnlyOnce) {
    ASSERT_NE(acquire_app(), nullptr);
    (void)sim.send_display_state(0);
    release_app();
    dispatch_posted();
    ASSERT_FALSE(timer_armed());

    EXPECT_EQ(sim.send_display_state(1), 1u);  // the App is free: applied at once
    ASSERT_TRUE(timer_armed());
    sim.clear_log();
    ASSERT_TRUE(sim.post(control, 0x8004));
    dispatch_posted();
    EXPECT_TRUE(timer_armed());
    EXPECT_EQ(sim.count("User.kill_timer"), 0u);
    inspect([](App& app) {
        EXPECT_TRUE(app.display_on);
        EXPECT_TRUE(app.timer_running);
    });
}

// Only the newest state the system sent counts, in whichever order states are kept (sent
// while the App is in use) and applied directly, and the retry message is handled.
TEST_F(RunStateTest, TheNewestDisplayStateWinsInEveryOrder) {
    enum class Event { KeptOff, KeptOn, Off, On, Pump };
    struct Order {
        const char* what;
        std::vector<Event> events;
        bool display_on;
    };
    const Order orders[] = {
        {"kept off, then on directly", {Event::KeptOff, Event::On}, true},
        {"kept on, then off directly", {Event::KeptOn, Event::Off}, false},
        {"off directly, then kept on", {Event::Off, Event::KeptOn}, true},
        {"kept off, then kept on", {Event::KeptOff, Event::KeptOn}, true},
        {"kept on, then kept off", {Event::KeptOn, Event::KeptOff}, false},
        {"kept off and applied, then on directly", {Event::KeptOff, Event::Pump, Event::On}, true},
        {"kept off, on directly, kept off again", {Event::KeptOff, Event::On, Event::KeptOff}, false},
    };
    for (const Order& order : orders) {
        SCOPED_TRACE(order.what);
        (void)sim.send_display_state(1);
        dispatch_posted();
        for (const Event event : order.events) {
            switch (event) {
                case Event::KeptOff:
                case Event::KeptOn:
                    ASSERT_NE(acquire_app(), nullptr);
                    (void)sim.send_display_state(event == Event::KeptOn ? 1 : 0);
                    release_app();
                    break;
                case Event::Off:
                case Event::On:
                    (void)sim.send_display_state(event == Event::On ? 1 : 0);
                    break;
                case Event::Pump:
                    dispatch_posted();
                    break;
            }
        }
        dispatch_posted();
        inspect([&](App& app) {
            EXPECT_EQ(app.display_on, order.display_on);
            EXPECT_EQ(app.timer_running, order.display_on);
        });
        EXPECT_EQ(timer_armed(), order.display_on);
        EXPECT_TRUE(strip_shown());
    }
}

// The state comes in through a call that a tick makes (the tick holds the App). It is applied
// as soon as the tick lets the App go, without waiting for the queue; also when a message loop
// run inside that call dispatched the retry message while the App was still in use.
TEST_F(RunStateTest, AStateKeptDuringAHandlerIsAppliedWhenTheHandlerEnds) {
    for (const bool nested_loop : {false, true}) {
        SCOPED_TRACE(nested_loop ? "with the retry dispatched inside the tick" : "with the retry still queued");
        (void)sim.send_display_state(1);
        dispatch_posted();
        ASSERT_TRUE(timer_armed());
        bool retry_dispatched = false;
        sim.during("Kernel.global_memory_status", [&](sim::SimWindows& s) {
            (void)s.send_display_state(0);
            if (!nested_loop) return;
            dispatch_posted();
            retry_dispatched = s.user.queue.empty();
        });
        EXPECT_EQ(send(WM_TIMER_MSG, REFRESH_TIMER_ID), 0);
        EXPECT_EQ(retry_dispatched, nested_loop);
        EXPECT_FALSE(timer_armed()) << "the display went off during the tick";
        inspect([](App& app) { EXPECT_FALSE(app.display_on); });
        dispatch_posted();
        EXPECT_FALSE(timer_armed());
    }
}

TEST_F(RunStateTest, TheRetryMessageAloneChangesNothing) {
    sim.clear_log();
    EXPECT_EQ(send(0x8004), 0);
    ASSERT_TRUE(sim.post(control, 0x8004));
    dispatch_posted();
    EXPECT_TRUE(timer_armed());
    EXPECT_EQ(sim.count("User.kill_timer"), 0u);
    EXPECT_EQ(sim.count("User.show_window"), 0u);
}

}  // namespace
}  // namespace ondrivel
