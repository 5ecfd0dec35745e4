// Kernel and kernel-graphics details tests rely on: waits that move the clock, a mutex held
// elsewhere, enumeration that shrinks, raw adapter strings, display state. (The module
// path's cut is in the contract.)
#include <gtest/gtest.h>

#include <cstring>

#include "common/clock.hpp"
#include "support/sim_fixture.hpp"

namespace ondrivel::sim {
namespace {

class KernelTest : public SimTest {};

TEST_F(KernelTest, WaitsAndSleepsMoveTheClock) {
    const auto start = sim.now();
    UniqueWaitableTimer timer(sim, sim.create_high_resolution_timer());
    ASSERT_TRUE(sim.set_waitable_timer(timer.get(), -2'500'000));  // 250 ms
    ASSERT_TRUE(sim.wait_for_timer(timer.get()));
    EXPECT_EQ(elapsed_ns(start, sim.now()), 250'000'000u);
    sim.sleep_ms(750);
    EXPECT_EQ(elapsed_ns(start, sim.now()), 1'000'000'000u);
    // Waiting again without setting would block for ever on Windows: refused and reported.
    EXPECT_FALSE(sim.wait_for_timer(timer.get()));
    EXPECT_NE(sim.handle_report().find("would block forever"), std::string::npos);
    sim.errors.clear();
}

// Sleep may end up to a clock tick early: a sleep longer than sleep_early_ms returns that
// much before the time asked, a shorter one takes its whole time.
TEST_F(KernelTest, SleepCanReturnEarly) {
    sim.kernel.sleep_early_ms = 1;
    const auto start = sim.now();
    sim.sleep_ms(1000);
    EXPECT_EQ(elapsed_ns(start, sim.now()), 999'000'000u);
    sim.sleep_ms(1);
    EXPECT_EQ(elapsed_ns(start, sim.now()), 1'000'000'000u);
    EXPECT_EQ(sim.kernel.slept_ms, 1000u);
}

// Another process's hold on a mutex name, as tests play it: with ownership (a running
// instance) or a handle only; it releases or ends owning it. (What threads of this process
// do is the contract's mutex_ownership check.)
TEST_F(KernelTest, MutexHeldByAnotherProcess) {
    constexpr std::u16string_view NAME = u"Local\\KESTRO.Ondrivel.Instance";
    sim.hold_foreign_mutex(NAME);
    const MutexResult opened = sim.create_mutex(NAME, true);
    EXPECT_TRUE(opened.handle);
    EXPECT_TRUE(opened.already_exists);
    const TimePoint before = sim.now();
    EXPECT_EQ(sim.wait_for_mutex(opened.handle, 50), MutexWait::TimedOut) << "the initial ownership counts only for a new mutex";
    EXPECT_EQ(elapsed_ns(before, sim.now()), 50'000'000U);
    EXPECT_FALSE(sim.release_mutex(opened.handle));
    sim.release_foreign_mutex(NAME);
    EXPECT_EQ(sim.wait_for_mutex(opened.handle, 50), MutexWait::Acquired);
    EXPECT_EQ(elapsed_ns(before, sim.now()), 50'000'000U) << "a free mutex is taken at once";
    EXPECT_TRUE(sim.release_mutex(opened.handle));

    // A process that only holds the name takes nothing; one that owns it and ends abandons it.
    sim.hold_foreign_mutex(NAME, ForeignMutex::NotOwned);
    sim.hold_foreign_mutex(NAME, ForeignMutex::Owned);
    sim.abandon_foreign_mutex(NAME);
    EXPECT_EQ(sim.wait_for_mutex(opened.handle, 0), MutexWait::Abandoned);
    EXPECT_EQ(sim.wait_for_mutex(opened.handle, 0), MutexWait::Acquired) << "once abandoned, reported once";
    EXPECT_TRUE(sim.release_mutex(opened.handle));
    EXPECT_TRUE(sim.release_mutex(opened.handle));
    sim.close_mutex(opened.handle);
    EXPECT_EQ(sim.kernel.mutex_objects.at(std::u16string(NAME)).handles, 2U) << "the two other processes' handles";

    const MutexResult other = sim.create_mutex(u"Local\\Something.Else", false);
    EXPECT_FALSE(other.already_exists);
    sim.close_mutex(other.handle);
    EXPECT_EQ(sim.kernel.mutex_objects.count(u"Local\\Something.Else"), 0U) << "gone with its last handle";
}

TEST_F(KernelTest, EnumerationCanShrinkAndHandlesMustBeClosed) {
    sim.kmt.adapters.push_back(make_adapter(1, u"First", 1, 1ULL << 30));
    sim.kmt.adapters.push_back(make_adapter(2, std::u16string(300, u'x'), 1, 1ULL << 30));  // no NUL in 260 units
    sim.kmt.fill_fewer = 1;
    std::uint32_t count = 0;
    ASSERT_EQ(sim.enum_adapters2(count, {}), STATUS_SUCCESS_CODE);
    EXPECT_EQ(count, 2u);
    std::array<KmtAdapterEntry, 2> entries{};
    ASSERT_EQ(sim.enum_adapters2(count, entries), STATUS_SUCCESS_CODE);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(entries[0].luid, (Luid{1, 0}));
    EXPECT_NE(sim.handle_report().find("leaked adapter"), std::string::npos);
    const AdapterHandle first_enumeration = entries[0].handle;

    sim.kmt.fill_fewer = 0;
    std::array<KmtAdapterEntry, 1> one{};
    count = 1;
    EXPECT_EQ(sim.enum_adapters2(count, one), STATUS_BUFFER_TOO_SMALL_CODE);
    EXPECT_EQ(count, 2u);
    ASSERT_EQ(sim.enum_adapters2(count, entries), STATUS_SUCCESS_CODE);
    std::array<char16_t, ADAPTER_STRING_UNITS> text{};
    ASSERT_EQ(sim.query_adapter_string(entries[1].handle, text), STATUS_SUCCESS_CODE);
    EXPECT_EQ(text[ADAPTER_STRING_UNITS - 1], u'x');

    sim.kmt.adapters[0].type.reset();
    std::uint32_t type = 9;
    EXPECT_NE(sim.query_adapter_type(entries[0].handle, type), STATUS_SUCCESS_CODE);
    EXPECT_EQ(type, 9u);
    for (const auto& entry : entries) EXPECT_EQ(sim.close_adapter(entry.handle), STATUS_SUCCESS_CODE);
    EXPECT_EQ(sim.close_adapter(entries[0].handle), STATUS_INVALID_PARAMETER_CODE);
    sim.errors.clear();
    // Each enumeration hands out handles of its own.
    EXPECT_EQ(sim.live_count(HandleKind::Adapter), 1u);
    EXPECT_EQ(sim.close_adapter(first_enumeration), STATUS_SUCCESS_CODE);
}

// A node that is 40% busy has run 0.4 s more a second later; one without a load stays put,
// and a failing node still fails.
TEST_F(KernelTest, NodeRunningTimeFollowsItsLoad) {
    SimAdapter adapter = make_adapter(1, u"Busy", 3, 1ULL << 30);
    adapter.node_running_times = {std::int64_t{500}, std::int64_t{700}, std::nullopt};
    adapter.node_busy_percent = {40.0, 0.0, 90.0};
    sim.kmt.adapters.push_back(adapter);
    const auto read = [&](std::uint32_t node) {
        std::int64_t time = -1;
        return sim.query_node_running_time(Luid{1, 0}, node, time) == STATUS_SUCCESS_CODE ? time : -1;
    };
    const std::int64_t busy = read(0);
    sim.advance_ms(1000);
    EXPECT_EQ(read(0) - busy, 4'000'000);
    EXPECT_EQ(read(1), 700);
    EXPECT_EQ(read(2), -1);
}

// Adapters that arrive between the counting and the filling call leave the array short:
// STATUS_BUFFER_TOO_SMALL and no handle; NumAdapters is undefined, so both answers are served.
TEST_F(KernelTest, ShortEnumerationArrayFailsAsDocumented) {
    sim.kmt.adapters.push_back(make_adapter(1, u"First", 1, 1ULL << 30));
    sim.kmt.adapters.push_back(make_adapter(2, u"Second", 1, 1ULL << 30));
    sim.kmt.count_fewer = 1;
    const struct {
        ShortArrayCount mode;
        std::uint32_t after;
    } cases[] = {{ShortArrayCount::Needed, 2}, {ShortArrayCount::Unchanged, 1}};
    for (const auto& c : cases) {
        sim.kmt.short_array_count = c.mode;
        std::uint32_t count = 0;
        ASSERT_EQ(sim.enum_adapters2(count, {}), STATUS_SUCCESS_CODE);
        EXPECT_EQ(count, 1u) << "counted before the second one arrived";
        std::array<KmtAdapterEntry, 1> entries{};
        EXPECT_EQ(sim.enum_adapters2(count, entries), STATUS_BUFFER_TOO_SMALL_CODE);
        EXPECT_EQ(count, c.after);
        EXPECT_FALSE(entries[0].handle);
        EXPECT_EQ(sim.live_count(HandleKind::Adapter), 0u);
    }
}

std::uint32_t g_display_state = 99;
std::intptr_t power_proc(void*, WindowHandle, std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam) {
    if (message == WM_POWERBROADCAST_MSG && wparam == PBT_POWERSETTINGCHANGE_EVENT) {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(lparam);
        Guid guid;
        std::memcpy(&guid, bytes, sizeof guid);
        if (guid == GUID_SESSION_DISPLAY_STATUS_ID) std::memcpy(&g_display_state, bytes + 20, 4);
    }
    return 0;
}

TEST_F(KernelTest, DisplayStateReachesRegisteredWindows) {
    ASSERT_TRUE(sim.register_class(u"Test.Power", &power_proc, nullptr));
    const auto window = sim.create_window(0, u"Test.Power", u"p", WS_POPUP_STYLE);
    EXPECT_EQ(sim.send_display_state(0), 0u);  // not registered yet
    EXPECT_EQ(g_display_state, 99u);
    const auto notify = sim.register_display_state_notification(window);
    EXPECT_EQ(sim.send_display_state(0), 1u);
    EXPECT_EQ(g_display_state, 0u);
    EXPECT_TRUE(sim.unregister_power_notification(notify));
    EXPECT_EQ(sim.send_display_state(1), 0u);
    EXPECT_TRUE(sim.destroy_window(window));
}

}  // namespace
}  // namespace ondrivel::sim
