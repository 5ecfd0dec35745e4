// Both window procedures' dispatch tables, with the App free, in use and absent.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>

#include "app/app_actions.hpp"
#include "app/menu.hpp"
#include "app_fixture.hpp"
#include "platform/power_broadcast.hpp"

namespace ondrivel {
namespace {

// What a message made the program do, read from the sim's call counts.
enum Effect : unsigned {
    NONE = 0,
    DEF_PROC = 1 << 0,
    RELAYOUT = 1 << 1,    // fonts made anew
    REDISCOVER = 1 << 2,  // adapters enumerated
    SAMPLE = 1 << 3,      // a sampling cycle (memory read)
    SHOW_WINDOW = 1 << 4,
    TIMER_KILLED = 1 << 5,
    TIMER_ARMED = 1 << 6,
    BASELINES = 1 << 7,  // reference samples restarted without sampling
    ICON_ADDED = 1 << 8,
    MENU_OPENED = 1 << 9,
};

struct Counts {
    std::size_t def, fonts, enums, memory, shows, kills, arms, times, icons, popups;
};

std::size_t adds(const sim::SimWindows& sim) {
    return static_cast<std::size_t>(std::count_if(sim.shell.calls.begin(), sim.shell.calls.end(),
                                                  [](const sim::NotifyCall& c) { return c.action == NotifyAction::Add; }));
}

Counts counts(const sim::SimWindows& sim) {
    return Counts{
        sim.count("User.default_window_proc"),
        sim.count("Gdi.create_font"),
        sim.count("Kmt.enum_adapters2"),
        sim.count("Kernel.global_memory_status"),
        sim.count("User.show_window"),
        sim.count("User.kill_timer"),
        sim.count("User.set_coalescable_timer"),
        sim.count("Kernel.system_times"),
        adds(sim),
        sim.user.popups.size(),
    };
}

unsigned effects(const Counts& before, const Counts& after) {
    unsigned e = NONE;
    if (after.def > before.def) e |= DEF_PROC;
    if (after.fonts > before.fonts) e |= RELAYOUT;
    if (after.enums > before.enums) e |= REDISCOVER;
    if (after.memory > before.memory) e |= SAMPLE;
    if (after.shows > before.shows) e |= SHOW_WINDOW;
    if (after.kills > before.kills) e |= TIMER_KILLED;
    if (after.arms > before.arms) e |= TIMER_ARMED;
    if (after.times > before.times && after.memory == before.memory) e |= BASELINES;
    if (after.icons > before.icons) e |= ICON_ADDED;
    if (after.popups > before.popups) e |= MENU_OPENED;
    return e;
}

// DisplayState: the session's display status; ConsoleDisplayState: the physical console's.
enum class Setting { None, DisplayState, ConsoleDisplayState, OtherSetting };

struct ControlRow {
    const char* name;
    std::uint32_t message;  // 0xFFFFFFFF: the registered "TaskbarCreated" message
    std::uintptr_t wparam;
    std::intptr_t lparam;
    Setting setting;  // lParam points to a POWERBROADCAST_SETTING
    std::uint32_t data_length;
    std::uint32_t data;
    std::intptr_t result;
    unsigned effect;
};
void PrintTo(const ControlRow& row, std::ostream* out) { *out << row.name; }

constexpr std::uint32_t TASKBAR_CREATED = 0xFFFFFFFF;
constexpr std::uintptr_t PBT_APMSUSPEND_EVENT = 0x4;
constexpr Guid OTHER_SETTING{0x02731015, 0x4510, 0x4526, {0x99, 0xE6, 0xE5, 0xA1, 0x7E, 0xBD, 0x1A, 0xEA}};

const ControlRow CONTROL_ROWS[] = {
    {"null", WM_NULL_MSG, 0, 0, Setting::None, 0, 0, 0, DEF_PROC},
    {"work_area", WM_SETTINGCHANGE_MSG, SPI_SETWORKAREA_ACTION, 0, Setting::None, 0, 0, 0, RELAYOUT},
    {"other_setting_change", WM_SETTINGCHANGE_MSG, 0x44, 0, Setting::None, 0, 0, 0, DEF_PROC},
    {"relayout_request", WM_APP_RELAYOUT, 0, 0, Setting::None, 0, 0, 0, RELAYOUT},
    {"display_change", WM_DISPLAYCHANGE_MSG, 32, 0x04380780, Setting::None, 0, 0, 0, REDISCOVER | RELAYOUT},
    {"unknown_command", WM_COMMAND_MSG, 99, 0, Setting::None, 0, 0, 0, NONE},
    {"refresh_timer", WM_TIMER_MSG, 1, 0, Setting::None, 0, 0, 0, SAMPLE},
    {"timer_zero", WM_TIMER_MSG, 0, 0, Setting::None, 0, 0, 0, DEF_PROC},
    // The icon is there: a tick of its retry timer left in the queue adds nothing.
    {"icon_retry_timer", WM_TIMER_MSG, 2, 0, Setting::None, 0, 0, 0, NONE},
    {"other_timer", WM_TIMER_MSG, 3, 0, Setting::None, 0, 0, 0, DEF_PROC},
    {"display_off", WM_POWERBROADCAST_MSG, PBT_POWERSETTINGCHANGE_EVENT, 0, Setting::DisplayState, 4, 0, 1,
     TIMER_KILLED | SHOW_WINDOW},
    {"display_off_long_data", WM_POWERBROADCAST_MSG, PBT_POWERSETTINGCHANGE_EVENT, 0, Setting::DisplayState, 8, 0, 1,
     TIMER_KILLED | SHOW_WINDOW},
    {"display_dimmed", WM_POWERBROADCAST_MSG, PBT_POWERSETTINGCHANGE_EVENT, 0, Setting::DisplayState, 4, 2, 1, SHOW_WINDOW},
    {"display_state_short_data", WM_POWERBROADCAST_MSG, PBT_POWERSETTINGCHANGE_EVENT, 0, Setting::DisplayState, 3, 0, 1, NONE},
    // Under Remote Desktop the console's monitor may go off while the remote user watches.
    {"console_display_off", WM_POWERBROADCAST_MSG, PBT_POWERSETTINGCHANGE_EVENT, 0, Setting::ConsoleDisplayState, 4, 0, 1, NONE},
    {"other_power_setting", WM_POWERBROADCAST_MSG, PBT_POWERSETTINGCHANGE_EVENT, 0, Setting::OtherSetting, 4, 0, 1, NONE},
    {"power_setting_null", WM_POWERBROADCAST_MSG, PBT_POWERSETTINGCHANGE_EVENT, 0, Setting::None, 0, 0, 1, NONE},
    {"resume", WM_POWERBROADCAST_MSG, PBT_APMRESUMEAUTOMATIC_EVENT, 0, Setting::None, 0, 0, 1, BASELINES},
    {"suspend", WM_POWERBROADCAST_MSG, PBT_APMSUSPEND_EVENT, 0, Setting::None, 0, 0, 1, NONE},
    {"icon_select", WM_APP_TRAY, 0, NIN_SELECT_EVENT, Setting::None, 0, 0, 0, SHOW_WINDOW | TIMER_KILLED},
    {"icon_key_select", WM_APP_TRAY, 0, static_cast<std::intptr_t>(0x00010000 | NIN_KEYSELECT_EVENT), Setting::None, 0, 0, 0,
     SHOW_WINDOW | TIMER_KILLED},
    {"icon_context_menu", WM_APP_TRAY, 0x00200100, WM_CONTEXTMENU_MSG, Setting::None, 0, 0, 0, MENU_OPENED},
    {"icon_button_down", WM_APP_TRAY, 0, 0x0201, Setting::None, 0, 0, 0, NONE},
    {"icon_mouse_move", WM_APP_TRAY, 0, 0x0200, Setting::None, 0, 0, 0, NONE},
    // With version 4 the button messages come too, besides the select and the context menu.
    {"icon_button_up", WM_APP_TRAY, 0, 0x0202, Setting::None, 0, 0, 0, NONE},
    {"icon_right_button_up", WM_APP_TRAY, 0, 0x0205, Setting::None, 0, 0, 0, NONE},
    {"icon_balloon", WM_APP_TRAY, 0, 0x0402, Setting::None, 0, 0, 0, NONE},
    {"show_request", WM_APP_SHOW, 0, 0, Setting::None, 0, 0, 0, SHOW_WINDOW},
    {"taskbar_created", TASKBAR_CREATED, 0, 0, Setting::None, 0, 0, 0, ICON_ADDED},
    {"user_message", 0x0400, 0, 0, Setting::None, 0, 0, 0, DEF_PROC},
};

class ControlDispatch : public AppTest, public testing::WithParamInterface<ControlRow> {
protected:
    ControlDispatch() { start(); }

    // Sends the row's message; returns its result and what it made happen.
    std::pair<std::intptr_t, unsigned> deliver(const ControlRow& row) {
        const std::uint32_t message = row.message == TASKBAR_CREATED ? context.taskbar_created_msg : row.message;
        sim.user.menu_choices = {0};
        const Counts before = counts(sim);
        std::intptr_t result = 0;
        if (row.setting != Setting::None) {
            const Guid setting = row.setting == Setting::DisplayState          ? GUID_SESSION_DISPLAY_STATUS_ID
                                 : row.setting == Setting::ConsoleDisplayState ? GUID_CONSOLE_DISPLAY_STATE_ID
                                                                               : OTHER_SETTING;
            result = send_power_setting(setting, row.data_length, row.data);
        } else {
            result = send(message, row.wparam, row.lparam);
        }
        return {result, effects(before, counts(sim))};
    }
};

TEST_P(ControlDispatch, WithTheAppFree) {
    const ControlRow& row = GetParam();
    const auto [result, effect] = deliver(row);
    EXPECT_EQ(result, row.result);
    EXPECT_EQ(effect, row.effect);
}

// A message that arrives while a handler holds the App (re-entrance) gets its usual result
// and does nothing.
TEST_P(ControlDispatch, WithTheHolderInUse) {
    const ControlRow& row = GetParam();
    App* app = acquire_app();
    ASSERT_NE(app, nullptr);
    const auto [result, effect] = deliver(row);
    release_app();
    EXPECT_EQ(result, row.result);
    EXPECT_EQ(effect, row.effect & DEF_PROC);
}

// Before the App is in the holder, or after WM_DESTROY took it out, nothing happens either.
TEST_P(ControlDispatch, WithoutAnApp) {
    const ControlRow& row = GetParam();
    std::optional<App> app = take_app();
    ASSERT_TRUE(app.has_value());
    const auto [result, effect] = deliver(row);
    teardown(*app);
    EXPECT_EQ(result, row.result);
    EXPECT_EQ(effect, row.effect & DEF_PROC);
}

INSTANTIATE_TEST_SUITE_P(Messages, ControlDispatch, testing::ValuesIn(CONTROL_ROWS),
                         [](const testing::TestParamInfo<ControlRow>& info) { return std::string(info.param.name); });

struct OverlayRow {
    const char* name;
    std::uint32_t message;
    std::intptr_t result;
    bool posts_relayout;
    bool def_proc;
};
void PrintTo(const OverlayRow& row, std::ostream* out) { *out << row.name; }

const OverlayRow OVERLAY_ROWS[] = {
    {"mouse_activate", WM_MOUSEACTIVATE_MSG, MA_NOACTIVATE_RESULT, false, false},
    {"hit_test", WM_NCHITTEST_MSG, HTTRANSPARENT_RESULT, false, false},
    {"dpi_changed", WM_DPICHANGED_MSG, 0, true, false},
    {"close", WM_CLOSE_MSG, 0, false, false},
    {"system_command", WM_SYSCOMMAND_MSG, 0, false, false},
    {"null", WM_NULL_MSG, 0, false, true},
    {"timer", WM_TIMER_MSG, 0, false, true},
    {"show_request", WM_APP_SHOW, 0, false, true},
};

class OverlayDispatch : public AppTest, public testing::WithParamInterface<OverlayRow> {
protected:
    OverlayDispatch() { start(); }

    [[nodiscard]] std::size_t queued_relayouts() const {
        std::size_t n = 0;
        for (const Message& m : sim.user.queue) {
            if (m.window == control && m.message == WM_APP_RELAYOUT && m.wparam == 0 && m.lparam == 0) ++n;
        }
        return n;
    }

    void check(bool holder_in_use) {
        const OverlayRow& row = GetParam();
        // WM_DPICHANGED carries the new DPI and a suggested rectangle, which the strip ignores.
        alignas(8) const Rect suggested{100, 100, 400, 140};
        const std::uintptr_t wparam = row.message == WM_DPICHANGED_MSG ? 0x00900090 : 0;
        const std::intptr_t lparam = row.message == WM_DPICHANGED_MSG ? reinterpret_cast<std::intptr_t>(&suggested) : 0;
        sim.user.queue.clear();
        if (holder_in_use) {
            ASSERT_NE(acquire_app(), nullptr);
        }
        const Counts before = counts(sim);
        const std::intptr_t result = sim.send_message(strip_window, row.message, wparam, lparam);
        const unsigned effect = effects(before, counts(sim));
        if (holder_in_use) release_app();
        EXPECT_EQ(result, row.result);
        EXPECT_EQ(queued_relayouts(), row.posts_relayout ? 1U : 0U);
        EXPECT_EQ(effect, row.def_proc ? DEF_PROC : NONE);
    }
};

TEST_P(OverlayDispatch, WithTheAppFree) { check(false); }
TEST_P(OverlayDispatch, NeverLooksAtTheHolder) { check(true); }

INSTANTIATE_TEST_SUITE_P(Messages, OverlayDispatch, testing::ValuesIn(OVERLAY_ROWS),
                         [](const testing::TestParamInfo<OverlayRow>& info) { return std::string(info.param.name); });

class ControlWindowTest : public AppTest {
protected:
    ControlWindowTest() {
        sim.kmt.adapters = {sim::make_adapter(0xA1, u"Example Graphics 100", 2, 4ULL << 30)};
        start();
    }
};

TEST_F(ControlWindowTest, ATickThatOnlyChangesValuesRedrawsWithoutRelayout) {
    sim.clear_log();
    EXPECT_EQ(send(WM_TIMER_MSG, REFRESH_TIMER_ID), 0);
    EXPECT_EQ(sim.count("Gdi.create_font"), 0U);
    EXPECT_EQ(sim.count("User.primary_monitor"), 0U);
    EXPECT_EQ(sim.count("User.update_layered_window"), 1U) << "the new values are drawn";
}

TEST_F(ControlWindowTest, ARedrawThatClipsADetailRelaysOut) {
    inspect([&](App& app) {
        ASSERT_EQ(app.readings.gpu.size(), 1U);
        app.readings.gpu[0].dedicated_used = (10ULL << 30) + (1ULL << 29);  // 10.5/4.0 GB in a 4.0/4.0 GB box
        sim.clear_log();
        redraw(app);
        EXPECT_EQ(sim.count("Gdi.create_font"), 2U);
        EXPECT_FALSE(app.strip.relayout_wanted);
        sim.clear_log();
        app.readings.gpu[0].dedicated_used = 11ULL << 30;
        redraw(app);
        EXPECT_EQ(sim.count("Gdi.create_font"), 0U) << "the grown box holds it";
    });
}

TEST_F(ControlWindowTest, ATickWithANewMemoryTotalRelaysOut) {
    sim.kernel.memory = MemoryStatus{32ULL << 30, 8ULL << 30};
    sim.clear_log();
    send(WM_TIMER_MSG, REFRESH_TIMER_ID);
    EXPECT_EQ(sim.count("Gdi.create_font"), 2U);
    EXPECT_EQ(sim.count("User.set_topmost"), 1U);
    inspect([](App& app) {
        ASSERT_TRUE(app.readings.memory.has_value());
        EXPECT_EQ(app.readings.memory->total, 32ULL << 30);
    });
}

TEST_F(ControlWindowTest, DisplayChangeKeepsGpuValuesUnlessTheAdaptersChanged) {
    inspect([](App& app) {
        ASSERT_EQ(app.readings.gpu.size(), 1U);
        app.readings.gpu[0].load = 42.0;
    });
    send(WM_DISPLAYCHANGE_MSG);
    inspect([](App& app) {
        ASSERT_EQ(app.readings.gpu.size(), 1U);
        EXPECT_EQ(app.readings.gpu[0].load, 42.0);
    });

    sim.kmt.adapters.push_back(sim::make_adapter(0xB2, u"Example Graphics 200", 1, 8ULL << 30));
    sim.clear_log();
    send(WM_DISPLAYCHANGE_MSG);
    EXPECT_EQ(sim.count("Gdi.create_font"), 2U);
    inspect([](App& app) {
        EXPECT_EQ(app.samplers.gpu_sampler.adapters.size(), 2U);
        ASSERT_EQ(app.readings.gpu.size(), 2U);
        for (const GpuReading& reading : app.readings.gpu) {
            EXPECT_FALSE(reading.load.has_value());
            EXPECT_FALSE(reading.dedicated_used.has_value());
        }
    });
}

// Started before the display driver was up: the adapter is looked for again on the fifth
// tick, and its cell arrives through a re-layout.
TEST_F(AppTest, AnAdapterWhoseDriverStartsLateGetsItsCellOnTheFifthTick) {
    sim.kmt.adapters = {sim::make_adapter(0xA1, u"Example Graphics 100", 2, 4ULL << 30)};
    sim.kmt.adapters[0].enumerated = false;
    start();
    sim.kmt.adapters[0].enumerated = true;
    for (int i = 1; i <= 4; ++i) send(WM_TIMER_MSG, REFRESH_TIMER_ID);
    inspect([](App& app) { EXPECT_TRUE(app.samplers.gpu_sampler.adapters.empty()); });
    sim.clear_log();
    send(WM_TIMER_MSG, REFRESH_TIMER_ID);
    EXPECT_EQ(sim.count("Kmt.enum_adapters2"), 2U);
    EXPECT_EQ(sim.count("Gdi.create_font"), 2U) << "re-laid out";
    inspect([](App& app) {
        EXPECT_EQ(app.samplers.gpu_sampler.adapters.size(), 1U);
        EXPECT_EQ(app.readings.gpu.size(), 1U);
    });
}

// The enumeration itself failed at start-up and the adapter is there from the third tick:
// the first look again is exactly the fifth tick, none before it.
TEST_F(AppTest, AFailedStartUpEnumerationIsRetriedExactlyOnTheFifthTick) {
    sim.kmt.adapters = {sim::make_adapter(0xA1, u"Example Graphics 100", 2, 4ULL << 30)};
    sim.fail("Kmt.enum_adapters2", sim::FaultMode::always());
    start();
    inspect([](App& app) { ASSERT_TRUE(app.samplers.gpu_sampler.adapters.empty()); });
    for (int tick = 1; tick <= 5; ++tick) {
        SCOPED_TRACE(testing::Message() << "tick " << tick);
        if (tick == 3) sim.clear_faults();
        sim.clear_log();
        send(WM_TIMER_MSG, 1);
        EXPECT_EQ(sim.count("Kmt.enum_adapters2"), tick == 5 ? 2U : 0U) << "counting and filling on the fifth only";
        std::size_t found = 0;
        inspect([&](App& app) { found = app.samplers.gpu_sampler.adapters.size(); });
        EXPECT_EQ(found, tick == 5 ? 1U : 0U);
    }
}

TEST_F(ControlWindowTest, ADpiChangeAtTheStripRelaysOutForThePrimaryMonitorsDpi) {
    sim.user.monitor.dpi = 144;
    sim.user.queue.clear();
    sim.send_message(strip_window, WM_DPICHANGED_MSG, 0x00780078, 0);
    inspect([](App& app) { EXPECT_EQ(app.dpi, 96U); });  // nothing yet
    ASSERT_EQ(sim.user.queue.size(), 1U);
    const Message request = sim.user.queue.front();
    sim.user.queue.clear();
    (void)sim.dispatch_message(request);
    inspect([](App& app) {
        EXPECT_EQ(app.dpi, 144U);
        EXPECT_EQ(app.tray.icon_dpi, 144U);
    });
}

TEST_F(ControlWindowTest, CommandNumberIsTheLowWordOfWParam) {
    send(WM_COMMAND_MSG, 0x00010000 | CMD_SHOW);
    EXPECT_FALSE(app_visible());
    send(WM_COMMAND_MSG, 0x00010000);  // command 0: nothing
    EXPECT_FALSE(app_visible());
}

TEST_F(ControlWindowTest, ShowRequestMakesAHiddenStripVisibleAndLeavesAVisibleOneAsItIs) {
    send(WM_APP_TRAY, 0, NIN_SELECT_EVENT);
    ASSERT_FALSE(strip_shown());
    send(WM_APP_SHOW);
    EXPECT_TRUE(strip_shown());
    EXPECT_TRUE(timer_armed());
    send(WM_APP_SHOW);
    EXPECT_TRUE(app_visible());
    EXPECT_TRUE(timer_armed());
    EXPECT_EQ(sim.user.timers.size(), 1U);
}

TEST_F(ControlWindowTest, TheIconComesBackAfterTheShellRestarts) {
    sim.shell_restart();
    ASSERT_TRUE(sim.shell.icons.empty());
    send(context.taskbar_created_msg);
    ASSERT_EQ(sim.shell.icons.size(), 1U);
    EXPECT_EQ(sim.shell.icons[0].window, control);
    EXPECT_EQ(sim.shell.icons[0].version, NOTIFYICON_VERSION_4_VALUE);
    inspect([](App& app) { EXPECT_TRUE(app.tray.added); });
}

TEST_F(ControlWindowTest, ContextMenuOpensAtTheSignedAnchorPoint) {
    sim.user.menu_choices = {0};
    const std::uintptr_t anchor = (static_cast<std::uintptr_t>(0xFFF6) << 16) | 0xFF38;  // (-200, -10)
    send(WM_APP_TRAY, anchor, WM_CONTEXTMENU_MSG);
    ASSERT_EQ(sim.user.popups.size(), 1U);
    EXPECT_EQ(sim.user.popups[0].x, -200);
    EXPECT_EQ(sim.user.popups[0].y, -10);
}

TEST_F(ControlWindowTest, DestroyTearsTheAppDownAndPostsQuit) {
    const std::intptr_t result = send(WM_DESTROY_MSG);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(sim.user.quit_code, 0);
    EXPECT_EQ(acquire_app(), nullptr);
    EXPECT_TRUE(sim.shell.icons.empty());
    EXPECT_FALSE(sim.window(strip_window)->alive);
    EXPECT_FALSE(timer_armed());
}

TEST_F(ControlWindowTest, DestroyWhileTheHolderIsInUseTearsNothingDown) {
    ASSERT_NE(acquire_app(), nullptr);
    EXPECT_EQ(send(WM_DESTROY_MSG), 0);
    release_app();
    EXPECT_EQ(sim.user.quit_code, 0);
    EXPECT_EQ(sim.shell.icons.size(), 1U);
    EXPECT_TRUE(sim.window(strip_window)->alive);
    EXPECT_TRUE(app_visible());  // still in the holder; the fixture tears it down
}

TEST_F(ControlWindowTest, CloseDestroysTheControlWindowThroughTheDefaultHandling) {
    EXPECT_EQ(send(WM_CLOSE_MSG), 0);
    EXPECT_FALSE(sim.window(control)->alive);
    EXPECT_EQ(sim.user.quit_code, 0);
    EXPECT_EQ(acquire_app(), nullptr);
    EXPECT_TRUE(sim.shell.icons.empty());
}

TEST_F(ControlWindowTest, AClosedStripStaysUntilTeardown) {
    ASSERT_TRUE(sim.post(strip_window, WM_CLOSE_MSG));
    dispatch_posted();
    (void)sim.send_message(strip_window, WM_CLOSE_MSG);
    ASSERT_TRUE(sim.window(strip_window)->alive);
    EXPECT_TRUE(strip_shown());
    send(WM_TIMER_MSG, REFRESH_TIMER_ID);  // and it is still drawn into
    EXPECT_EQ(sim.user.layered_updates.back().window, strip_window);
    EXPECT_TRUE(sim.user.layered_updates.back().ok);

    std::optional<App> app = take_app();
    ASSERT_TRUE(app.has_value());
    teardown(*app);
    EXPECT_FALSE(sim.window(strip_window)->alive);
}

// A window procedure without its context answers 0 and touches nothing.
TEST(WindowProcs, WithoutAContextAnswerZero) {
    for (const std::uint32_t message : {WM_NCHITTEST_MSG, WM_MOUSEACTIVATE_MSG, WM_POWERBROADCAST_MSG}) {
        EXPECT_EQ(control_window_proc(nullptr, WindowHandle{}, message, PBT_POWERSETTINGCHANGE_EVENT, 0), 0);
        EXPECT_EQ(overlay_window_proc(nullptr, WindowHandle{}, message, 0, 0), 0);
    }
}

// The program reads the display state out of the system's record wherever it lies (the
// record's codec: tests/platform); no record, no state.
TEST(SessionDisplayState, ReadFromTheSystemsRecordAtAnyAlignment) {
    EXPECT_EQ(session_display_state(0), std::nullopt);
    struct Row {
        const char* what;
        std::vector<std::uint8_t> data;
        std::optional<std::uint32_t> state;
    };
    const Row rows[] = {
        {"four bytes", {0x78, 0x56, 0x34, 0x12}, 0x12345678U},
        {"more than four", {2, 0, 0, 0, 0xFF}, 2U},
        {"three bytes", {1, 0, 0}, std::nullopt},
        {"none", {}, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const std::vector<std::uint8_t> bytes = encode_power_setting(GUID_SESSION_DISPLAY_STATUS_ID, row.data);
        for (const std::size_t shift : {0U, 1U, 3U}) {
            std::vector<std::uint8_t> buffer(shift, 0xEE);
            buffer.insert(buffer.end(), bytes.begin(), bytes.end());
            EXPECT_EQ(session_display_state(reinterpret_cast<std::intptr_t>(buffer.data() + shift)), row.state);
        }
    }
}

// WM_POWERBROADCAST from anyone but the system: posted, or sent with an lParam whose record is
// not (wholly) readable. Each must leave the run state alone and never read past what is
// readable; the genuine record of the same bytes switches the display off.
struct ForgedRow {
    const char* name;
    bool posted;           // else sent
    std::size_t readable;  // bytes of the record the sim lets the program read; SIZE_MAX: none
    std::uint32_t data_length;
    bool wild_pointer;  // lParam points nowhere at all
};
void PrintTo(const ForgedRow& row, std::ostream* out) { *out << row.name; }

const ForgedRow FORGED_ROWS[] = {
    {"posted_readable_record", true, 24, 4, false},
    {"posted_wild_pointer", true, SIZE_MAX, 4, true},
    {"sent_wild_pointer", false, SIZE_MAX, 4, true},
    {"sent_unreadable_record", false, SIZE_MAX, 4, false},
    {"sent_header_readable_data_not", false, 20, 4, false},
    {"sent_data_length_beyond_readable", false, 24, 4096, false},
    {"sent_data_length_wrapping", false, 24, 0xFFFFFFFF, false},
};

class ForgedPowerBroadcast : public AppTest, public testing::WithParamInterface<ForgedRow> {
protected:
    ForgedPowerBroadcast() { start(); }
};

TEST_P(ForgedPowerBroadcast, ChangesNothing) {
    const ForgedRow& row = GetParam();
    // Display off, as the system would say it, but with the row's DataLength.
    const std::uint8_t display_off[4]{};
    const std::vector<std::uint8_t> record = encode_power_setting(GUID_SESSION_DISPLAY_STATUS_ID, row.data_length, display_off);
    const std::intptr_t lparam =
        row.wild_pointer ? static_cast<std::intptr_t>(0x10) : reinterpret_cast<std::intptr_t>(record.data());
    if (row.readable != SIZE_MAX) sim.kernel.readable.push_back({static_cast<std::uintptr_t>(lparam), row.readable});
    ASSERT_TRUE(timer_armed());

    std::intptr_t result = 0;
    if (row.posted) {
        ASSERT_TRUE(sim.post(control, WM_POWERBROADCAST_MSG, PBT_POWERSETTINGCHANGE_EVENT, lparam));
        dispatch_posted();
        result = 1;  // a posted message's result goes nowhere
    } else {
        result = send(WM_POWERBROADCAST_MSG, PBT_POWERSETTINGCHANGE_EVENT, lparam);
    }
    EXPECT_EQ(result, 1);
    EXPECT_TRUE(timer_armed());
    inspect([](App& app) { EXPECT_TRUE(app.display_on); });
    sim.kernel.readable.clear();
}

INSTANTIATE_TEST_SUITE_P(Messages, ForgedPowerBroadcast, testing::ValuesIn(FORGED_ROWS),
                         [](const testing::TestParamInfo<ForgedRow>& info) { return std::string(info.param.name); });

TEST_F(ControlWindowTest, TheSystemsOwnRecordStillSwitchesTheDisplayOff) {
    // The same bytes as the forged ones above, delivered as the system delivers them.
    EXPECT_EQ(send_display_state(0), 1);
    EXPECT_FALSE(timer_armed());
    EXPECT_TRUE(strip_shown());
    EXPECT_EQ(send_display_state(1), 1);
    EXPECT_TRUE(timer_armed());
}

}  // namespace
}  // namespace ondrivel
