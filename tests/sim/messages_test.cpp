// Messages: creation and destruction messages, queue order, timers, the idle script, quit.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "common/clock.hpp"
#include "support/sim_fixture.hpp"

namespace ondrivel::sim {
namespace {

struct Seen {
    std::uint32_t message;
    std::uintptr_t wparam;
    std::int64_t at_ms;  // clock when it arrived, in ms from the test's start
    bool sent = false;   // in_send_message while it was handled
};

SimWindows* g_sim = nullptr;
std::vector<Seen> g_seen;
TimePoint g_start;

std::intptr_t recording_proc(void*, WindowHandle window, std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam) {
    g_seen.push_back(Seen{message, wparam, static_cast<std::int64_t>(elapsed_ns(g_start, g_sim->now()) / 1'000'000),
                          g_sim->in_send_message()});
    return g_sim->default_window_proc(window, message, wparam, lparam);
}

class MessagesTest : public SimTest {
protected:
    MessagesTest() {
        g_sim = &sim;
        g_seen.clear();
        g_start = sim.now();
        (void)sim.register_class(u"Test.Control", &recording_proc, nullptr);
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

// InSendMessageEx answers for the message being handled: sent from elsewhere (send_message,
// as the system sends), or posted and dispatched, or sent by this thread's own calls.
TEST_F(MessagesTest, OnlyMessagesSentFromElsewhereCountAsSent) {
    ASSERT_TRUE(sim.post(window, WM_APP_MSG + 1));
    sim.script({step_do([&](SimWindows& s) { (void)s.send_message(window, WM_APP_MSG + 2); })});
    ASSERT_TRUE(sim.post_message(window, WM_CLOSE_MSG, 0, 0));
    (void)pump();
    (void)sim.send_message(window, WM_APP_MSG + 3);  // destroyed: nothing is delivered
    std::vector<std::pair<std::uint32_t, bool>> seen;
    for (const Seen& s : g_seen) seen.emplace_back(s.message, s.sent);
    EXPECT_EQ(seen, (std::vector<std::pair<std::uint32_t, bool>>{
                        {WM_CREATE_MSG, false},
                        {WM_APP_MSG + 1, false},
                        {WM_CLOSE_MSG, false},
                        {WM_DESTROY_MSG, false},
                        {WM_NCDESTROY_MSG, false},
                    }));
    EXPECT_FALSE(sim.in_send_message());  // and nothing is being handled now
}

// User Interface Privilege Isolation: posts from a lower-integrity process reach an elevated
// program's window only below WM_USER or when its filter lets them through, window by window.
TEST_F(MessagesTest, LowerIntegrityPostsPassTheFilterOfAnElevatedWindowOnlyWhereAllowed) {
    const WindowHandle other = sim.create_window(0, u"Test.Control", u"o", WS_POPUP_STYLE);
    EXPECT_TRUE(sim.post_from_lower_integrity(window, WM_APP_MSG + 1)) << "not elevated: anything passes";
    sim.user.elevated = true;
    EXPECT_FALSE(sim.post_from_lower_integrity(window, WM_APP_MSG + 2));
    EXPECT_FALSE(sim.post_from_lower_integrity(window, 0x0400)) << "WM_USER itself is filtered";
    EXPECT_TRUE(sim.post_from_lower_integrity(window, 0x03FF));
    ASSERT_TRUE(sim.allow_message_from_lower_integrity(window, WM_APP_MSG + 2));
    EXPECT_TRUE(sim.post_from_lower_integrity(window, WM_APP_MSG + 2));
    EXPECT_FALSE(sim.post_from_lower_integrity(other, WM_APP_MSG + 2)) << "each window has its own filter";
    EXPECT_FALSE(sim.post_from_lower_integrity(window, WM_APP_MSG + 3));
    EXPECT_TRUE(sim.post(window, WM_APP_MSG + 3)) << "the program's own posts are not filtered";
    (void)sim.destroy_window(other);
    EXPECT_FALSE(sim.allow_message_from_lower_integrity(other, WM_APP_MSG + 2)) << "a destroyed window";
    sim.script({step_do([](SimWindows&) {})});
    (void)pump();
    std::vector<std::uint32_t> delivered;
    for (const Seen& seen : g_seen)
        if (seen.message >= 0x03FF && seen.message < WM_APP_MSG + 8) delivered.push_back(seen.message);
    EXPECT_EQ(delivered, (std::vector<std::uint32_t>{WM_APP_MSG + 1, 0x03FF, WM_APP_MSG + 2, WM_APP_MSG + 3}));
}

TEST_F(MessagesTest, ASentMessageInsideAPostedOneCountsAsSentOnlyWhileItIsHandled) {
    ASSERT_TRUE(sim.post(window, WM_APP_MSG + 1));
    Message m;
    ASSERT_EQ(sim.get_message(m), 1);
    g_seen.clear();
    // The posted message's handling is where a system notification could be sent in.
    (void)sim.send_message(window, WM_APP_MSG + 2);
    (void)sim.dispatch_message(m);
    ASSERT_EQ(g_seen.size(), 2u);
    EXPECT_TRUE(g_seen[0].sent);
    EXPECT_FALSE(g_seen[1].sent);
}

// Only the sim's own records are readable, each only while it is delivered.
TEST_F(MessagesTest, APowerSettingRecordIsLaidOutAsTheSystemsAndReadableOnlyWhileDelivered) {
    struct Look {
        std::uintptr_t address = 0;
        bool whole = false, one_more = false, header_only = false, sent = false;
        std::uint32_t data_length = 0, first = 0;
    };
    static Look look;
    look = {};
    (void)sim.register_class(
        u"Test.Power",
        [](void*, WindowHandle, std::uint32_t message, std::uintptr_t, std::intptr_t lparam) -> std::intptr_t {
            if (message != WM_POWERBROADCAST_MSG) return 0;
            look.address = static_cast<std::uintptr_t>(lparam);
            look.sent = g_sim->in_send_message();
            look.whole = g_sim->memory_readable(look.address, 20 + 6);
            look.one_more = g_sim->memory_readable(look.address, 20 + 7);
            look.header_only = g_sim->memory_readable(look.address + 4, 16);
            std::memcpy(&look.data_length, reinterpret_cast<const void*>(look.address + 16), 4);
            std::memcpy(&look.first, reinterpret_cast<const void*>(look.address + 20), 4);
            return 1;
        },
        nullptr);
    const WindowHandle power = sim.create_window(0, u"Test.Power", u"p", WS_POPUP_STYLE);
    const std::uint8_t data[6]{0x78, 0x56, 0x34, 0x12, 9, 9};
    EXPECT_EQ(sim.send_power_setting(power, GUID_SESSION_DISPLAY_STATUS_ID, data), 1);
    EXPECT_TRUE(look.sent);
    EXPECT_TRUE(look.whole);
    EXPECT_FALSE(look.one_more);
    EXPECT_TRUE(look.header_only);
    EXPECT_EQ(look.data_length, 6u);
    EXPECT_EQ(look.first, 0x12345678u);
    EXPECT_FALSE(sim.memory_readable(look.address, 1)) << "still readable after delivery";
    EXPECT_FALSE(sim.memory_readable(reinterpret_cast<std::uintptr_t>(data), 1)) << "the test's own memory";
    EXPECT_FALSE(sim.memory_readable(0, 0));
    (void)sim.destroy_window(power);
}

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

// DefWindowProc's move and size loop runs for a visible window only, dispatches what comes
// meanwhile and ends when the mouse button goes up (that message is the loop's own).
TEST_F(MessagesTest, MoveAndSizeRequestsRunAModalLoopUntilTheButtonGoesUp) {
    EXPECT_EQ(sim.send_message(window, WM_SYSCOMMAND_MSG, SC_MOVE_COMMAND), 0);
    EXPECT_EQ(sim.user.move_loops, 0u) << "a hidden window is not moved";
    (void)sim.show_window(window, SW_SHOWNOACTIVATE_CMD);
    for (const std::uintptr_t command : {SC_MOVE_COMMAND, SC_SIZE_COMMAND, SC_MOVE_COMMAND | 2}) {
        SCOPED_TRACE(command);
        g_seen.clear();
        ASSERT_TRUE(sim.post(window, WM_APP_MSG + 1));
        ASSERT_TRUE(sim.post(window, WM_LBUTTONUP_MSG));
        ASSERT_TRUE(sim.post(window, WM_APP_MSG + 2));
        EXPECT_EQ(sim.send_message(window, WM_SYSCOMMAND_MSG, command), 0);
        EXPECT_EQ(messages(), (std::vector<std::uint32_t>{WM_SYSCOMMAND_MSG, WM_APP_MSG + 1}));
        Message m;
        ASSERT_EQ(sim.get_message(m), 1);
        EXPECT_EQ(m.message, WM_APP_MSG + 2);
    }
    EXPECT_EQ(sim.user.move_loops, 3u);
    EXPECT_EQ(sim.send_message(window, WM_SYSCOMMAND_MSG, 0xF060), 0);  // SC_CLOSE is not a move
    EXPECT_EQ(sim.user.move_loops, 3u);
}

TEST_F(MessagesTest, AModalLoopEndsOnTheQuitMessageAndPostsItAgainOrTakesIt) {
    sim.post_quit_message(5);
    sim.run_modal_loop(ModalLoopQuit::Reposted);
    Message m;
    ASSERT_EQ(sim.get_message(m), 0);
    EXPECT_EQ(m.wparam, 5u);

    sim.post_quit_message(6);
    sim.run_modal_loop(ModalLoopQuit::Swallowed);
    EXPECT_EQ(sim.get_message(m), -1) << "nothing left: the script is empty";

    sim.run_modal_loop(ModalLoopQuit::Reposted);  // an empty script ends it too
    EXPECT_EQ(sim.user.idle_exhausted, 2u);
}

// A step can run inside a call, before it does its work: one per call, in order.
TEST_F(MessagesTest, DuringRunsAStepInsideTheNextCallsOfAnOperation) {
    std::vector<std::size_t> counts_seen;
    const auto look = [&](SimWindows& s) { counts_seen.push_back(s.count("User.kill_timer")); };
    sim.during("User.kill_timer", look);
    sim.during("User.kill_timer", look);
    for (int i = 0; i < 3; ++i) (void)sim.kill_timer(window, 1);
    EXPECT_EQ(counts_seen, (std::vector<std::size_t>{0, 1}));
    sim.during("User.no_such_call", look);
    EXPECT_NE(sim.handle_report().find("no operation named"), std::string::npos);
    sim.errors.clear();
}

// A hook runs before every call, after that call's `during` step, with the call's number,
// until it is replaced or removed.
TEST_F(MessagesTest, BeforeEachRunsAHookBeforeEveryCallOfAnOperation) {
    std::vector<std::string> seen;
    sim.before_each("User.kill_timer", [&](SimWindows& s, std::size_t call) {
        seen.push_back("hook " + std::to_string(call) + " after " + std::to_string(s.count("User.kill_timer")));
    });
    sim.during("User.kill_timer", [&](SimWindows&) { seen.push_back("during"); });
    for (int i = 0; i < 3; ++i) (void)sim.kill_timer(window, 1);
    sim.before_each("User.kill_timer", [&](SimWindows&, std::size_t call) { seen.push_back("new " + std::to_string(call)); });
    (void)sim.kill_timer(window, 1);
    sim.before_each("User.kill_timer", {});
    (void)sim.kill_timer(window, 1);
    EXPECT_EQ(seen, (std::vector<std::string>{"during", "hook 1 after 0", "hook 2 after 1", "hook 3 after 2", "new 4"}));
    sim.before_each("User.no_such_call", [](SimWindows&, std::size_t) {});
    EXPECT_NE(sim.handle_report().find("before_each: no operation named"), std::string::npos);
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

// A shell not ready yet refuses adds; with late landing, a refused one shows its icon only when
// it lands, unless a delete came first or the icon is there by then.
TEST_F(MessagesTest, RefusedAddsAndTheOnesThatLandLate) {
    NotifyIconRecord record;
    record.window = window;
    record.uid = 1;
    record.flags = NIF_MESSAGE_FLAG | NIF_TIP_FLAG;
    record.tip[0] = u'x';
    sim.shell.refused_adds = 2;
    EXPECT_FALSE(sim.notify_icon(NotifyAction::Add, record));
    sim.land_refused_adds();
    EXPECT_TRUE(sim.shell.icons.empty()) << "without late landing a refused add shows nothing";

    sim.shell.refused_adds_land = true;
    EXPECT_FALSE(sim.notify_icon(NotifyAction::Add, record));
    EXPECT_TRUE(sim.shell.icons.empty()) << "not before it lands";
    EXPECT_FALSE(sim.notify_icon(NotifyAction::Modify, record));
    sim.land_refused_adds();
    ASSERT_EQ(sim.shell.icons.size(), 1U);
    EXPECT_EQ(sim.shell.icons[0].tip_text, "x");
    EXPECT_FALSE(sim.notify_icon(NotifyAction::Add, record)) << "ready now: a duplicate";
    EXPECT_TRUE(sim.notify_icon(NotifyAction::Delete, record));

    sim.shell.refused_adds = ShellState::REFUSES_FOREVER;
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(sim.notify_icon(NotifyAction::Add, record));
    EXPECT_TRUE(sim.notify_icon(NotifyAction::Delete, record)) << "the landing adds, then the delete";
    sim.land_refused_adds();
    EXPECT_TRUE(sim.shell.icons.empty());
    EXPECT_EQ(sim.shell.refused_adds, ShellState::REFUSES_FOREVER);
}

// The after-dispatch hook: once per message the loop dispatches, after its procedure ran;
// a dispatch made from inside a procedure is part of the outer one; a dispatch made to fail
// delivers nothing and is still reported.
std::intptr_t nesting_proc(void*, WindowHandle window, std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam) {
    g_seen.push_back(Seen{message, wparam, 0, false});
    if (message == WM_APP_MSG + 1) (void)g_sim->dispatch_message(Message{window, WM_APP_MSG + 2, 0, 0});
    return g_sim->default_window_proc(window, message, wparam, lparam);
}

TEST_F(MessagesTest, AfterDispatchHookRunsOnceTheOutermostDispatchReturns) {
    ASSERT_TRUE(sim.register_class(u"Test.Nesting", &nesting_proc, nullptr));
    const WindowHandle nesting = sim.create_window(0, u"Test.Nesting", u"n", WS_POPUP_STYLE);
    std::vector<std::pair<std::uint32_t, std::size_t>> reported;  // message, procedure calls seen by then
    g_seen.clear();
    sim.user.after_dispatch = [&](const Message& m) { reported.emplace_back(m.message, g_seen.size()); };
    ASSERT_TRUE(sim.post_message(nesting, WM_APP_MSG + 1, 0, 0));
    ASSERT_TRUE(sim.post_message(nesting, WM_APP_MSG + 3, 0, 0));
    sim.fail("User.dispatch_message", FaultMode::once().after(2));  // the outer, the nested, then this one
    EXPECT_EQ(pump(), -1);
    EXPECT_EQ(reported, (std::vector<std::pair<std::uint32_t, std::size_t>>{{WM_APP_MSG + 1, 2}, {WM_APP_MSG + 3, 2}}));
    sim.user.after_dispatch = nullptr;
    EXPECT_TRUE(sim.destroy_window(nesting));
}

}  // namespace
}  // namespace ondrivel::sim
