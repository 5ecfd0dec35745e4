// Fault injection: the modes, and every operation failing cleanly then working again.
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "engines/cpu_sampler.hpp"
#include "engines/engine_sampler.hpp"
#include "platform/port_operations.hpp"
#include "platform/sim/sim.hpp"
#include "support/sim_fixture.hpp"

namespace ondrivel::sim {
namespace {

TEST(FaultModes, OnceTimesAlwaysAfterAndStatus) {
    SimWindows sim;
    auto outcomes = [&](std::size_t calls) {
        std::string out;
        for (std::size_t i = 0; i < calls; ++i) out += sim.global_memory_status() ? 'o' : 'x';
        return out;
    };
    sim.fail("Kernel.global_memory_status", FaultMode::once());
    EXPECT_EQ(outcomes(3), "xoo");
    sim.fail("Kernel.global_memory_status", FaultMode::times(2));
    EXPECT_EQ(outcomes(4), "xxoo");
    sim.fail("Kernel.global_memory_status", FaultMode::times(2).after(1));
    EXPECT_EQ(outcomes(5), "oxxoo");
    sim.fail("Kernel.global_memory_status", FaultMode::always().after(2));
    EXPECT_EQ(outcomes(6), "ooxxxx");
    sim.clear_faults();
    EXPECT_EQ(outcomes(2), "oo");

    sim.fail("Kmt.enum_adapters2", FaultMode::once().with_status(STATUS_BUFFER_TOO_SMALL_CODE));
    std::uint32_t count = 99;
    EXPECT_EQ(sim.enum_adapters2(count, {}), STATUS_BUFFER_TOO_SMALL_CODE);
    EXPECT_EQ(count, 99u);
    EXPECT_EQ(sim.enum_adapters2(count, {}), STATUS_SUCCESS_CODE);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(sim.handle_report(), "");
}

TEST(FaultModes, UnknownOperationNameIsReported) {
    SimWindows sim;
    sim.fail("Pdh.collect_query_dat");
    EXPECT_NE(sim.handle_report().find("Pdh.collect_query_dat"), std::string::npos);
}

TEST(CallLog, CountsAlwaysTextsOnlyWhileLogging) {
    SimWindows sim;
    (void)sim.create_font(-12, FW_NORMAL_WEIGHT, u"Segoe UI");
    sim.logging = false;
    (void)sim.create_font(-13, FW_NORMAL_WEIGHT, u"Segoe UI");
    EXPECT_EQ(sim.count("Gdi.create_font"), 2u);
    const auto calls = sim.calls("Gdi.create_font");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].args, "-12, 400, \"Segoe UI\"");
    sim.clear_log();
    EXPECT_EQ(sim.count("Gdi.create_font"), 0u);
    EXPECT_TRUE(sim.log().empty());
}

// ---------------------------------------------------------------------------------------
// A world with one of everything, so any single operation can be called.

int g_proc_calls = 0;
std::intptr_t counting_proc(void*, WindowHandle, std::uint32_t, std::uintptr_t, std::intptr_t) {
    ++g_proc_calls;
    return 0;
}

// Asks, while handling a message, whether it was sent.
SimWindows* g_asking_sim = nullptr;
bool g_was_sent = false;
std::intptr_t asking_proc(void*, WindowHandle, std::uint32_t, std::uintptr_t, std::intptr_t) {
    if (g_asking_sim != nullptr) g_was_sent = g_asking_sim->in_send_message();
    return 0;
}

struct World {
    SimWindows sim;
    WindowHandle window, spare_window, asking_window;
    DcHandle dc;
    FontHandle font;
    BitmapHandle dib, mono, spare_bitmap;
    MenuHandle menu, submenu;
    PdhQueryHandle query;
    PdhCounterHandle formatted, raw;
    AdapterHandle adapter;
    MutexHandle mutex;
    WaitableTimerHandle timer;
    PowerNotifyHandle power;
    IconHandle icon;
    NotifyIconRecord tray;

    World() {
        sim.registry.put_dword(u"Software\\KESTRO\\Ondrivel", u"Corner", 2);
        sim.pdh.add_formatted(CPU_COUNTER_PATH, {{PDH_OK, 0, 12.5}});
        sim.pdh.add_raw(ENGINE_COUNTER_PATH, {{u"pid_1_engtype_3D", 0, 5, 0}});
        sim.kmt.adapters.push_back(make_adapter(7, u"Adapter", 2, 1ULL << 30));
        (void)sim.register_class(u"World", &counting_proc, nullptr);
        window = sim.create_window(WS_EX_LAYERED_STYLE, u"World", u"w", WS_POPUP_STYLE);
        spare_window = sim.create_window(0, u"World", u"spare", WS_POPUP_STYLE);
        (void)sim.register_class(u"Asking", &asking_proc, nullptr);
        asking_window = sim.create_window(0, u"Asking", u"asking", WS_POPUP_STYLE);
        sim.kernel.readable.push_back({0x5000, 0x100});
        sim.user.cursor = Point{17, 23};
        dc = sim.create_compatible_dc();
        font = sim.create_font(-12, FW_NORMAL_WEIGHT, u"Segoe UI");
        dib = sim.create_dib_section({}, 8, 4).bitmap;
        spare_bitmap = sim.create_dib_section({}, 2, 2).bitmap;
        const std::uint8_t bits[8]{};
        mono = sim.create_monochrome_bitmap(8, 4, bits);
        (void)sim.select_object(dc, gdi_object(dib));
        menu = sim.create_popup_menu();
        submenu = sim.create_popup_menu();
        (void)sim.append_menu(menu, MF_STRING_FLAG, 10, u"Ten");
        (void)sim.append_menu(menu, MF_STRING_FLAG, 11, u"Eleven");
        query = sim.open_query().query;
        formatted = sim.add_english_counter(query, CPU_COUNTER_PATH).counter;
        raw = sim.add_english_counter(query, ENGINE_COUNTER_PATH).counter;
        (void)sim.collect_query_data(query);
        std::uint32_t count = 1;
        KmtAdapterEntry entry{};
        (void)sim.enum_adapters2(count, std::span(&entry, 1));
        adapter = entry.handle;
        mutex = sim.create_mutex(u"Local\\World", true).handle;
        timer = sim.create_high_resolution_timer();
        power = sim.register_display_state_notification(window);
        icon = sim.create_icon_indirect(mono, dib);
        tray.window = window;
        tray.uid = 1;
        tray.flags = NIF_MESSAGE_FLAG | NIF_TIP_FLAG;
        tray.callback_message = WM_APP_MSG + 1;
        (void)sim.set_coalescable_timer(window, 1, 1000, 100);
        sim.clear_log();
    }
};

// Each call answers 1 when it worked, 0 when it failed and left its outputs untouched,
// -1 when it failed but wrote an output.
using Call = std::function<int(World&)>;

int outcome(bool worked, bool untouched = true) { return worked ? 1 : (untouched ? 0 : -1); }

// The call that exercises each operation, keyed by the interface member. The table below is
// made from the port's list of operations, so an operation without a call does not compile.
template <auto operation>
int call(World& world) = delete;

template <>
int call<&Kernel::command_line_arguments>(World& w) {
    return outcome(!w.sim.command_line_arguments().empty());
}

template <>
int call<&Kernel::monotonic_now>(World& w) {
    return outcome(w.sim.monotonic_now() == w.sim.now());
}

template <>
int call<&Kernel::global_memory_status>(World& w) {
    return outcome(w.sim.global_memory_status().has_value());
}

template <>
int call<&Kernel::system_times>(World& w) {
    return outcome(w.sim.system_times().has_value());
}

template <>
int call<&Kernel::create_mutex>(World& w) {
    const auto r = w.sim.create_mutex(u"Local\\Other", true);
    if (r.handle) w.sim.close_mutex(r.handle);
    return outcome(static_cast<bool>(r.handle));
}

template <>
int call<&Kernel::wait_for_mutex>(World& w) {
    const auto before = w.sim.kernel.mutex_objects.at(u"Local\\World").recursion;
    const bool ok = w.sim.wait_for_mutex(w.mutex, 0) == MutexWait::Acquired;
    const auto after = w.sim.kernel.mutex_objects.at(u"Local\\World").recursion;
    return outcome(ok && after == before + 1, after == before);
}

template <>
int call<&Kernel::release_mutex>(World& w) {
    const auto before = w.sim.kernel.mutex_objects.at(u"Local\\World").recursion;
    const bool ok = w.sim.release_mutex(w.mutex);
    const auto after = w.sim.kernel.mutex_objects.at(u"Local\\World").recursion;
    return outcome(ok && after + 1 == before, after == before);
}

template <>
int call<&Kernel::close_mutex>(World& w) {
    w.sim.close_mutex(w.mutex);
    return outcome(!w.sim.is_live(w.mutex.value, HandleKind::Mutex));
}

template <>
int call<&Kernel::set_power_throttling_execution_speed>(World& w) {
    return outcome(w.sim.set_power_throttling_execution_speed());
}

template <>
int call<&Kernel::module_file_name>(World& w) {
    std::array<char16_t, 300> buffer{};
    buffer.fill(u'#');
    const auto n = w.sim.module_file_name(buffer);
    return outcome(n > 0, buffer[0] == u'#');
}

template <>
int call<&Kernel::user_default_ui_language>(World& w) {
    return outcome(w.sim.user_default_ui_language() == 0x0409);
}

template <>
int call<&Kernel::attach_parent_console>(World& w) {
    return outcome(w.sim.attach_parent_console());
}

template <>
int call<&Kernel::write_standard_output>(World& w) {
    const bool ok = w.sim.write_standard_output("x") == OutputWrite::Written;
    return outcome(ok, w.sim.kernel.standard_output.empty());
}

template <>
int call<&Kernel::create_high_resolution_timer>(World& w) {
    const auto t = w.sim.create_high_resolution_timer();
    if (t) w.sim.close_timer(t);
    return outcome(static_cast<bool>(t));
}

template <>
int call<&Kernel::set_waitable_timer>(World& w) {
    return outcome(w.sim.set_waitable_timer(w.timer, -10'000));
}

template <>
int call<&Kernel::wait_for_timer>(World& w) {
    (void)w.sim.set_waitable_timer(w.timer, -10'000);
    const auto before = w.sim.now();
    const bool ok = w.sim.wait_for_timer(w.timer);
    return outcome(ok && w.sim.now() > before, w.sim.now() == before);
}

template <>
int call<&Kernel::close_timer>(World& w) {
    w.sim.close_timer(w.timer);
    return outcome(!w.sim.is_live(w.timer.value, HandleKind::WaitableTimer));
}

template <>
int call<&Kernel::sleep_ms>(World& w) {
    const auto before = w.sim.now();
    w.sim.sleep_ms(5);
    return outcome(w.sim.now() > before);
}

template <>
int call<&Kernel::thread_cycle_time>(World& w) {
    return outcome(w.sim.thread_cycle_time().has_value());
}

template <>
int call<&Kernel::memory_readable>(World& w) {
    return outcome(w.sim.memory_readable(0x5010, 0x20));
}

template <>
int call<&Registry::get_value>(World& w) {
    std::uint32_t value = 0xAAAAAAAA;
    std::uint32_t size = 4;
    const auto status = w.sim.get_value(u"Software\\KESTRO\\Ondrivel", u"Corner", RRF_RT_REG_DWORD_FLAG,
                                        std::as_writable_bytes(std::span(&value, 1)), size);
    return outcome(status == 0 && value == 2, value == 0xAAAAAAAA && size == 4);
}

template <>
int call<&Registry::set_key_value>(World& w) {
    const std::uint32_t v = 1;
    const auto status = w.sim.set_key_value(u"Software\\X", u"V", REG_DWORD_TYPE, std::as_bytes(std::span(&v, 1)));
    return outcome(status == 0, w.sim.registry.find(u"Software\\X", u"V") == nullptr);
}

template <>
int call<&Registry::delete_key_value>(World& w) {
    const auto status = w.sim.delete_key_value(u"Software\\KESTRO\\Ondrivel", u"Corner");
    return outcome(status == 0, w.sim.registry.find(u"Software\\KESTRO\\Ondrivel", u"Corner") != nullptr);
}

template <>
int call<&Pdh::open_query>(World& w) {
    const auto r = w.sim.open_query();
    if (r.query) (void)w.sim.close_query(r.query);
    return outcome(r.status == PDH_OK && r.query, !r.query);
}

template <>
int call<&Pdh::add_english_counter>(World& w) {
    const auto r = w.sim.add_english_counter(w.query, ENGINE_COUNTER_PATH);
    return outcome(r.status == PDH_OK && r.counter, !r.counter);
}

template <>
int call<&Pdh::collect_query_data>(World& w) {
    const auto before = w.sim.pdh.queries[w.query.value].collections;
    const auto status = w.sim.collect_query_data(w.query);
    return outcome(status == PDH_OK, w.sim.pdh.queries[w.query.value].collections == before);
}

template <>
int call<&Pdh::formatted_double>(World& w) {
    const auto r = w.sim.formatted_double(w.formatted, PDH_FMT_DOUBLE_FLAG | PDH_FMT_NOCAP100_FLAG);
    return outcome(r.status == PDH_OK && r.value == 12.5);
}

template <>
int call<&Pdh::raw_counter_array>(World& w) {
    std::array<std::uint64_t, 32> buffer{};
    std::uint32_t size = sizeof buffer;
    std::uint32_t count = 77;
    const auto status = w.sim.raw_counter_array(w.raw, size, count, buffer.data());
    return outcome(status == PDH_OK && count == 1, count == 77 && size == sizeof buffer && buffer[0] == 0);
}

template <>
int call<&Pdh::close_query>(World& w) {
    (void)w.sim.close_query(w.query);
    return outcome(!w.sim.is_live(w.query.value, HandleKind::PdhQuery));
}

template <>
int call<&Kmt::enum_adapters2>(World& w) {
    std::uint32_t count = 55;
    const auto status = w.sim.enum_adapters2(count, {});
    return outcome(status == STATUS_SUCCESS_CODE && count == 1, count == 55);
}

template <>
int call<&Kmt::query_adapter_type>(World& w) {
    std::uint32_t value = 55;
    const auto status = w.sim.query_adapter_type(w.adapter, value);
    return outcome(status == STATUS_SUCCESS_CODE, value == 55);
}

template <>
int call<&Kmt::query_adapter_string>(World& w) {
    std::array<char16_t, ADAPTER_STRING_UNITS> text{};
    text.fill(u'#');
    const auto status = w.sim.query_adapter_string(w.adapter, text);
    return outcome(status == STATUS_SUCCESS_CODE && text[0] == u'A', text[0] == u'#');
}

template <>
int call<&Kmt::query_dedicated_memory>(World& w) {
    std::uint64_t value = 55;
    const auto status = w.sim.query_dedicated_memory(w.adapter, value);
    return outcome(status == STATUS_SUCCESS_CODE && value == (1ULL << 30), value == 55);
}

template <>
int call<&Kmt::close_adapter>(World& w) {
    return outcome(w.sim.close_adapter(w.adapter) == STATUS_SUCCESS_CODE);
}

template <>
int call<&Kmt::query_adapter_statistics>(World& w) {
    AdapterStatistics out{55, 55};
    const auto status = w.sim.query_adapter_statistics(Luid{7, 0}, out);
    return outcome(status == STATUS_SUCCESS_CODE && out.node_count == 2, out.node_count == 55);
}

template <>
int call<&Kmt::query_node_running_time>(World& w) {
    std::int64_t value = 55;
    const auto status = w.sim.query_node_running_time(Luid{7, 0}, 1, value);
    return outcome(status == STATUS_SUCCESS_CODE && value == 0, value == 55);
}

template <>
int call<&Kmt::query_segment_statistics>(World& w) {
    SegmentStatistics out{55, 55, 55};
    const auto status = w.sim.query_segment_statistics(Luid{7, 0}, 0, out);
    return outcome(status == STATUS_SUCCESS_CODE && out.commit_limit == (1ULL << 30), out.commit_limit == 55);
}

template <>
int call<&Gdi::create_compatible_dc>(World& w) {
    return outcome(static_cast<bool>(w.sim.create_compatible_dc()));
}

template <>
int call<&Gdi::delete_dc>(World& w) {
    return outcome(w.sim.delete_dc(w.dc));
}

template <>
int call<&Gdi::select_object>(World& w) {
    return outcome(static_cast<bool>(w.sim.select_object(w.dc, gdi_object(w.font))));
}

template <>
int call<&Gdi::delete_object>(World& w) {
    return outcome(w.sim.delete_object(gdi_object(w.spare_bitmap)));
}

template <>
int call<&Gdi::stock_default_gui_font>(World& w) {
    return outcome(static_cast<bool>(w.sim.stock_default_gui_font()));
}

template <>
int call<&Gdi::create_font>(World& w) {
    return outcome(static_cast<bool>(w.sim.create_font(-9, 400, u"A")));
}

template <>
int call<&Gdi::text_extent>(World& w) {
    return outcome(w.sim.text_extent(w.dc, u"ab").has_value());
}

template <>
int call<&Gdi::text_ascent>(World& w) {
    return outcome(w.sim.text_ascent(w.dc).has_value());
}

template <>
int call<&Gdi::create_dib_section>(World& w) {
    const auto dib = w.sim.create_dib_section({}, 3, 3);
    return outcome(dib.bitmap && dib.pixels != nullptr, dib.pixels == nullptr);
}

template <>
int call<&Gdi::create_monochrome_bitmap>(World& w) {
    const std::uint8_t bits[4]{};
    return outcome(static_cast<bool>(w.sim.create_monochrome_bitmap(16, 2, bits)));
}

template <>
int call<&Gdi::set_background_transparent>(World& w) {
    const bool ok = w.sim.set_background_transparent(w.dc);
    return outcome(ok, !w.sim.gdi.dcs[w.dc.value].transparent);
}

template <>
int call<&Gdi::set_text_color>(World& w) {
    const bool ok = w.sim.set_text_color(w.dc, 0x00FFFFFF);
    return outcome(ok, w.sim.gdi.dcs[w.dc.value].text_color == 0);
}

template <>
int call<&Gdi::ext_text_out_clipped>(World& w) {
    (void)w.sim.set_text_color(w.dc, 0x00FFFFFF);  // white ink shows on the cleared bitmap
    const bool ok = w.sim.ext_text_out_clipped(w.dc, 0, 0, Rect{0, 0, 8, 4}, u"a") && w.sim.flush();
    return outcome(ok && w.sim.bitmap(w.dib)->pixels[1] != 0, w.sim.bitmap(w.dib)->pixels[1] == 0);
}

template <>
int call<&Gdi::flush>(World& w) {
    return outcome(w.sim.flush());
}

template <>
int call<&User::set_dpi_awareness_per_monitor_v2>(World& w) {
    return outcome(w.sim.set_dpi_awareness_per_monitor_v2());
}

template <>
int call<&User::register_class>(World& w) {
    return outcome(w.sim.register_class(u"Another", &counting_proc, nullptr));
}

template <>
int call<&User::register_window_message>(World& w) {
    return outcome(w.sim.register_window_message(u"TaskbarCreated") >= 0xC000);
}

template <>
int call<&User::create_window>(World& w) {
    const auto h = w.sim.create_window(0, u"World", u"x", 0);
    if (h) (void)w.sim.destroy_window(h);
    return outcome(static_cast<bool>(h));
}

template <>
int call<&User::destroy_window>(World& w) {
    return outcome(w.sim.destroy_window(w.spare_window));
}

template <>
int call<&User::find_window>(World& w) {
    return outcome(static_cast<bool>(w.sim.find_window(u"World")));
}

template <>
int call<&User::show_window>(World& w) {
    (void)w.sim.show_window(w.window, SW_SHOWNOACTIVATE_CMD);
    return outcome(w.sim.window(w.window)->visible);
}

template <>
int call<&User::post_message>(World& w) {
    const bool ok = w.sim.post_message(w.window, WM_APP_MSG, 0, 0);
    return outcome(ok, w.sim.user.queue.empty());
}

template <>
int call<&User::allow_message_from_lower_integrity>(World& w) {
    const bool ok = w.sim.allow_message_from_lower_integrity(w.window, WM_APP_MSG + 7);
    const auto allowed = w.sim.user.filter_allowed.find(w.window.value);
    return outcome(ok, allowed == w.sim.user.filter_allowed.end());
}

template <>
int call<&User::default_window_proc>(World& w) {
    (void)w.sim.default_window_proc(w.spare_window, WM_CLOSE_MSG, 0, 0);
    return outcome(!w.sim.window(w.spare_window)->alive);
}

template <>
int call<&User::get_message>(World& w) {
    (void)w.sim.post(w.window, WM_APP_MSG + 5);
    Message m{};
    m.message = 777;
    const auto r = w.sim.get_message(m);
    return outcome(r == 1 && m.message == WM_APP_MSG + 5, m.message == 777);
}

template <>
int call<&User::translate_message>(World& w) {
    w.sim.translate_message(Message{w.window, WM_APP_MSG, 0, 0});
    return outcome(!w.sim.log().back().injected);
}

template <>
int call<&User::dispatch_message>(World& w) {
    const int before = g_proc_calls;
    (void)w.sim.dispatch_message(Message{w.window, WM_APP_MSG, 0, 0});
    return outcome(g_proc_calls == before + 1);
}

template <>
int call<&User::post_quit_message>(World& w) {
    w.sim.post_quit_message(3);
    return outcome(w.sim.user.quit_code == 3);
}

template <>
int call<&User::set_coalescable_timer>(World& w) {
    return outcome(w.sim.set_coalescable_timer(w.window, 2, 500, 50));
}

template <>
int call<&User::kill_timer>(World& w) {
    return outcome(w.sim.kill_timer(w.window, 1));
}

template <>
int call<&User::register_display_state_notification>(World& w) {
    const auto h = w.sim.register_display_state_notification(w.window);
    return outcome(static_cast<bool>(h));
}

template <>
int call<&User::unregister_power_notification>(World& w) {
    return outcome(w.sim.unregister_power_notification(w.power));
}

template <>
int call<&User::in_send_message>(World& w) {
    g_asking_sim = &w.sim;
    g_was_sent = false;
    (void)w.sim.send_message(w.asking_window, WM_APP_MSG);
    g_asking_sim = nullptr;
    return outcome(g_was_sent);
}

template <>
int call<&User::cursor_position>(World& w) {
    return outcome(w.sim.cursor_position() == Point{17, 23});
}

template <>
int call<&User::create_popup_menu>(World& w) {
    return outcome(static_cast<bool>(w.sim.create_popup_menu()));
}

template <>
int call<&User::append_menu>(World& w) {
    return outcome(w.sim.append_menu(w.menu, MF_STRING_FLAG, 12, u"Twelve"));
}

template <>
int call<&User::append_submenu>(World& w) {
    return outcome(w.sim.append_submenu(w.menu, 0, w.submenu, u"Sub"));
}

template <>
int call<&User::check_menu_radio_item>(World& w) {
    const bool ok = w.sim.check_menu_radio_item(w.menu, 10, 11, 11);
    return outcome(ok && w.sim.user.menus[w.menu.value].items[1].checked, !w.sim.user.menus[w.menu.value].items[1].checked);
}

template <>
int call<&User::set_foreground_window>(World& w) {
    return outcome(w.sim.set_foreground_window(w.window));
}

template <>
int call<&User::get_system_metrics>(World& w) {
    return outcome(w.sim.get_system_metrics(SM_CXSMICON_INDEX) == 16);
}

template <>
int call<&User::get_system_metrics_for_dpi>(World& w) {
    return outcome(w.sim.get_system_metrics_for_dpi(SM_CXSMICON_INDEX, 144) == 24);
}

template <>
int call<&User::track_popup_menu>(World& w) {
    w.sim.user.menu_choices.push_back(10);
    const auto r = w.sim.track_popup_menu(w.menu, TPM_RETURNCMD_FLAG, 0, 0, w.window);
    return outcome(r == 10);
}

template <>
int call<&User::destroy_menu>(World& w) {
    return outcome(w.sim.destroy_menu(w.menu));
}

template <>
int call<&User::primary_monitor>(World& w) {
    return outcome(static_cast<bool>(w.sim.primary_monitor()));
}

template <>
int call<&User::monitor_work_area>(World& w) {
    return outcome(w.sim.monitor_work_area(MonitorHandle{PRIMARY_MONITOR_VALUE}).has_value());
}

template <>
int call<&User::monitor_effective_dpi>(World& w) {
    return outcome(w.sim.monitor_effective_dpi(MonitorHandle{PRIMARY_MONITOR_VALUE}).has_value());
}

template <>
int call<&User::set_topmost>(World& w) {
    const bool ok = w.sim.set_topmost(w.window);
    return outcome(ok, !w.sim.window(w.window)->topmost);
}

template <>
int call<&User::update_layered_window>(World& w) {
    const bool ok = w.sim.update_layered_window(w.window, Point{5, 6}, Size{8, 4}, w.dc, std::nullopt);
    return outcome(ok && w.sim.window(w.window)->position == Point{5, 6}, w.sim.window(w.window)->screen.empty());
}

template <>
int call<&User::create_icon_indirect>(World& w) {
    const auto h = w.sim.create_icon_indirect(w.mono, w.dib);
    return outcome(static_cast<bool>(h));
}

template <>
int call<&User::destroy_icon>(World& w) {
    return outcome(w.sim.destroy_icon(w.icon));
}

template <>
int call<&Shell::notify_icon>(World& w) {
    const bool ok = w.sim.notify_icon(NotifyAction::Add, w.tray);
    return outcome(ok, w.sim.shell.icons.empty());
}

#define ONDRIVEL_FAULT_CALL(area, operation, Operation) {#area "." #operation, &call<&area::operation>},
const std::map<std::string_view, Call>& calls_by_name() {
    static const std::map<std::string_view, Call> table{ONDRIVEL_PORT_OPERATIONS(ONDRIVEL_FAULT_CALL)};
    return table;
}
#undef ONDRIVEL_FAULT_CALL

TEST(FaultMatrix, EveryOperationFailsCleanlyOnceThenWorks) {
    const auto& table = calls_by_name();
    EXPECT_EQ(table.size(), SimWindows::operation_names().size());
    for (const std::string_view name : SimWindows::operation_names()) {
        SCOPED_TRACE(std::string(name));
        const auto call = table.find(name);
        if (call == table.end()) {
            ADD_FAILURE() << "no fault-matrix call for " << name;
            continue;
        }
        World world;
        world.sim.fail(name, FaultMode::once());
        EXPECT_EQ(call->second(world), 0) << "the failing call";
        EXPECT_EQ(call->second(world), 1) << "the call after the fault";
        const auto records = world.sim.calls(name);
        ASSERT_GE(records.size(), 2u);
        EXPECT_TRUE(records[0].injected);
        EXPECT_FALSE(records[1].injected);
        EXPECT_TRUE(world.sim.errors.empty()) << world.sim.handle_report();
    }
}

}  // namespace
}  // namespace ondrivel::sim
