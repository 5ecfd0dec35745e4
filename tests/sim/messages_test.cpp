// Messages: creation and destruction messages, queue order, timers, the idle script, quit.
#include <gtest/gtest.h>

#include "common/clock.hpp"
#include "support/sim_fixture.hpp"

namespace ondrivel::sim {
namespace {

struct Seen {
    std::uint32_t message;
    std::uintptr_t wparam;
    std::int64_t at_ms;  // clock when it arrived, in ms from the test's start
};

SimWindows* g_sim = nullptr;
std::vector<Seen> g_seen;
TimePoint g_start;

std::intptr_t recording_proc(WindowHandle window, std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam) {
    g_seen.push_back(Seen{message, wparam, static_cast<std::int64_t>(elapsed_ns(g_start, g_sim->now()) / 1'000'000)});
    return g_sim->default_window_proc(window, message, wparam, lparam);
}

class MessagesTest : public SimTest {
protected:
    MessagesTest() {
        g_sim = &sim;
        g_seen.clear();
        g_start = sim.now();
        (void)sim.register_class(u"Test.Control", &recording_proc);
        window = sim.create_window(0, u"Test.Control", u"t", WS_POPUP_STYLE);
    }
    ~MessagesTest() override {
        if (sim.window(window)->alive) (void)sim.destroy_window(window);
    }
    // Pumps like the program's loop; answers get_message's last result.
    std::int32_t pump() {
        Message m;
        std::int32_t r;
        while ((r = sim.get_message(m)) > 0) {
            sim.translate_message(m);
            (void)sim.dispatch_message(m);
        }
        return r;
    }
    std::vector<std::uint32_t> messages() const {
        std::vector<std::uint32_t> out;
        for (const auto& s : g_seen) out.push_back(s.message);
        return out;
    }

    WindowHandle window;
};

TEST_F(MessagesTest, CloseDestroysThroughDefaultProcWithDestroyMessages) {
    ASSERT_TRUE(sim.post_message(window, WM_CLOSE_MSG, 0, 0));
    EXPECT_EQ(pump(), -1);  // script empty: the loop ends instead of hanging
    EXPECT_EQ(sim.user.idle_exhausted, 1u);
    EXPECT_EQ(messages(), (std::vector<std::uint32_t>{WM_CREATE_MSG, WM_CLOSE_MSG, WM_DESTROY_MSG, WM_NCDESTROY_MSG}));
    EXPECT_FALSE(sim.window(window)->alive);
    EXPECT_FALSE(sim.destroy_window(window));
    EXPECT_NE(sim.handle_report().find("already released"), std::string::npos);
    sim.errors.clear();
}

TEST_F(MessagesTest, TimersFireOnTheClockAtMostOnePending) {
    ASSERT_TRUE(sim.set_coalescable_timer(window, 1, 1000, 100));
    sim.script({step_run_for_ms(3500), step_advance_ms(10'000), step_do([](SimWindows& s) { s.post_quit_message(0); })});
    EXPECT_EQ(pump(), 0);
    std::vector<std::int64_t> ticks;
    for (const auto& s : g_seen)
        if (s.message == WM_TIMER_MSG && s.wparam == 1) ticks.push_back(s.at_ms);
    // Three on schedule, then one for the ten seconds that passed at once.
    EXPECT_EQ(ticks, (std::vector<std::int64_t>{1000, 2000, 3000, 13'500}));
    ASSERT_EQ(sim.user.timer_sets.size(), 1u);
    EXPECT_EQ(sim.user.timer_sets[0].tolerance_ms, 100u);
    EXPECT_TRUE(sim.kill_timer(window, 1));
    EXPECT_FALSE(sim.kill_timer(window, 1));
}

TEST_F(MessagesTest, PostedMessagesAndQuitComeBeforeTimers) {
    ASSERT_TRUE(sim.set_coalescable_timer(window, 1, 1000, 100));
    sim.advance_ms(5000);  // the timer is due
    (void)sim.post(window, WM_APP_MSG + 1);
    sim.post_quit_message(7);
    (void)sim.post(window, WM_APP_MSG + 2);
    Message m;
    ASSERT_EQ(sim.get_message(m), 1);
    EXPECT_EQ(m.message, WM_APP_MSG + 1);
    ASSERT_EQ(sim.get_message(m), 1);
    EXPECT_EQ(m.message, WM_APP_MSG + 2);
    ASSERT_EQ(sim.get_message(m), 0);
    EXPECT_EQ(m.wparam, 7u);
    ASSERT_EQ(sim.get_message(m), 1);
    EXPECT_EQ(m.message, WM_TIMER_MSG);
    EXPECT_EQ(sim.get_message(m), -1);
}

TEST_F(MessagesTest, DestroyingAWindowKillsItsTimers) {
    ASSERT_TRUE(sim.set_coalescable_timer(window, 1, 1000, 100));
    ASSERT_TRUE(sim.destroy_window(window));
    EXPECT_FALSE(sim.next_timer_due().has_value());
    EXPECT_FALSE(sim.set_coalescable_timer(window, 1, 1000, 100));
}

TEST_F(MessagesTest, RegisteredMessagesAreStablePerName) {
    const auto taskbar = sim.register_window_message(u"TaskbarCreated");
    EXPECT_GE(taskbar, 0xC000u);
    EXPECT_EQ(sim.register_window_message(u"taskbarcreated"), taskbar);
    EXPECT_NE(sim.register_window_message(u"Other"), taskbar);
}

TEST_F(MessagesTest, IconEventsUseTheVersion4Layout) {
    NotifyIconRecord record;
    record.window = window;
    record.uid = 1;
    record.flags = NIF_MESSAGE_FLAG;
    record.callback_message = WM_APP_MSG + 1;
    record.version = NOTIFYICON_VERSION_4_VALUE;
    ASSERT_TRUE(sim.notify_icon(NotifyAction::Add, record));
    ASSERT_TRUE(sim.notify_icon(NotifyAction::SetVersion, record));
    EXPECT_FALSE(sim.notify_icon(NotifyAction::Add, record));  // the key exists
    ASSERT_TRUE(sim.post_icon_event(WM_CONTEXTMENU_MSG, Point{100, 700}));
    Message m;
    ASSERT_EQ(sim.get_message(m), 1);
    EXPECT_EQ(m.message, WM_APP_MSG + 1);
    EXPECT_EQ(m.lparam & 0xFFFF, static_cast<std::intptr_t>(WM_CONTEXTMENU_MSG));
    EXPECT_EQ((m.lparam >> 16) & 0xFFFF, 1);
    EXPECT_EQ(m.wparam, 100u | (700u << 16));

    sim.shell_restart();
    EXPECT_FALSE(sim.notify_icon(NotifyAction::Modify, record));
    EXPECT_TRUE(sim.shell.icons.empty());
}

}  // namespace
}  // namespace ondrivel::sim
