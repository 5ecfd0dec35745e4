#include "robust/harness.hpp"

#include <algorithm>
#include <cstdio>
#include <thread>

#include "app/app_state.hpp"
#include "app/menu.hpp"
#include "app/settings.hpp"
#include "app/startup.hpp"
#include "engines/cpu_sampler.hpp"
#include "engines/engine_sampler.hpp"
#include "platform/constants.hpp"
#include "platform/icon_event.hpp"
#include "tray/tray.hpp"

namespace ondrivel::robust {

namespace {

constexpr std::uint64_t GIB = 1ULL << 30;
constexpr std::uint64_t MIB = 1ULL << 20;
constexpr std::size_t KEPT_VIOLATIONS = 12;

std::string hex(std::uintptr_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "#%llx", static_cast<unsigned long long>(value));
    return text;
}

bool offers(const std::vector<sim::MenuItemSnapshot>& items, std::uint32_t choice) {
    return std::any_of(items.begin(), items.end(), [choice](const sim::MenuItemSnapshot& item) {
        if ((item.flags & MF_POPUP_FLAG) != 0) return offers(item.submenu, choice);
        return !item.separator && !item.grayed && item.id == choice;
    });
}

}  // namespace

// ---------------------------------------------------------------------------------------
// The machine.

void engine_instances(std::uint64_t collection, std::vector<sim::RawInstance>& out) {
    // Busy shares per engine in 100-ns units per second (one collection a second).
    struct Engine {
        std::uint32_t pid;
        std::uint32_t luid;
        std::uint32_t eng;
        std::int64_t per_collection;
    };
    static constexpr Engine ENGINES[] = {
        {1200, DISCRETE_LUID, 0, 3'100'000},   {1200, DISCRETE_LUID, 1, 400'000}, {1200, DISCRETE_LUID, 3, 0},
        {3400, DISCRETE_LUID, 0, 2'000'000},   {3400, DISCRETE_LUID, 5, 750'000}, {1200, INTEGRATED_LUID, 0, 900'000},
        {3400, INTEGRATED_LUID, 2, 1'500'000},
    };
    for (const Engine& engine : ENGINES) {
        sim::RawInstance instance;
        instance.name = sim::engine_instance_name(engine.pid, engine.luid, engine.eng);
        instance.first_value = static_cast<std::int64_t>(collection) * engine.per_collection;
        out.push_back(std::move(instance));
    }
}

void set_up_machine(sim::SimWindows& sim) {
    sim::SimAdapter discrete = sim::make_adapter(DISCRETE_LUID, u"Example Graphics 5070 Ti", 6, 8 * GIB);
    discrete.type = 0x1;
    discrete.statistics = AdapterStatistics{2, 6};
    discrete.segments = {SegmentStatistics{8 * GIB, 2 * GIB + 300 * MIB, 0}, SegmentStatistics{16 * GIB, 200 * MIB, 1}};
    sim::SimAdapter integrated = sim::make_adapter(INTEGRATED_LUID, u"Example Integrated Graphics", 3, 128 * MIB);
    integrated.type = 0x1;
    integrated.segments = {SegmentStatistics{128 * MIB, 64 * MIB, 0}};
    sim.kmt.adapters = {discrete, integrated};

    sim.pdh.add_raw(ENGINE_COUNTER_PATH).generator = engine_instances;
    std::deque<sim::FormattedSample> cpu;
    for (const double value : {12.5, 40.0, 73.25, 99.5, 104.0, 3.0, 55.5}) {
        cpu.push_back(sim::FormattedSample{PDH_OK, PDH_CSTATUS_VALID_DATA_CODE, value});
    }
    sim.pdh.add_formatted(CPU_COUNTER_PATH, std::move(cpu));

    // The fallback's source: idle and busy time growing by a second of four processors a call.
    sim.kernel.system_times.clear();
    for (std::uint64_t call = 1; call <= 400; ++call) {
        sim.kernel.system_times.push_back(SystemTimes{call * 25'000'000, call * 31'000'000, call * 9'000'000});
    }
    sim.kernel.memory = MemoryStatus{32 * GIB, 12 * GIB};
    sim.registry.put_dword(SETTINGS_KEY, CORNER_VALUE, static_cast<std::uint32_t>(Corner::TopRight));
    sim.user.monitor = sim::MonitorState{Rect{0, 0, 2560, 1400}, 96};
}

// ---------------------------------------------------------------------------------------
// The watch.

Watch::Watch(sim::SimWindows& sim)
    : sim_(sim), user_(sim, *this), shell_(sim, *this), platform_{sim, sim, sim, sim, sim, user_, shell_} {}

void Watch::violation(std::string text) {
    ++violation_count;
    if (violations.size() < KEPT_VIOLATIONS) violations.push_back(std::move(text));
}

bool Watch::timer_armed() const {
    return std::any_of(sim_.user.timers.begin(), sim_.user.timers.end(),
                       [this](const sim::SimTimer& timer) { return timer.window == control && timer.id == REFRESH_TIMER_ID; });
}

bool Watch::icon_present() const { return control && sim_.shell.find(control, TRAY_ICON_UID) != nullptr; }

bool Watch::strip_visible() const {
    const sim::SimWindow* strip = sim_.window(overlay);
    return strip != nullptr && strip->alive && strip->visible;
}

void Watch::check(std::string_view after) {
    const auto broken = [&](std::string_view what) { violation("after " + std::string(after) + ": " + std::string(what)); };
    const bool had_app = with_app([&](App& app) {
        if (app.readings.gpu.size() != app.gpu_sampler.adapters.size()) {
            broken("readings.gpu has " + std::to_string(app.readings.gpu.size()) + " entries for " +
                   std::to_string(app.gpu_sampler.adapters.size()) + " adapters");
        }
        const bool armed = timer_armed();
        if (app.timer_running != armed && !(armed && kill_had_no_effect)) {
            broken(app.timer_running ? "timer_running set but no refresh timer armed"
                                     : "a refresh timer armed but timer_running clear");
        }
        const bool present = icon_present();
        if (present != app.tray.added && !(app.tray.added && icon_lost)) {
            broken(app.tray.added ? "tray.added set but no icon in the notification area"
                                  : "an icon in the notification area but tray.added clear");
        }
        if (strip_visible() != app.visible && !show_had_no_effect) {
            broken(app.visible ? "visible set but the strip window hidden" : "visible clear but the strip window shown");
        }
    });
    if (had_app) return;
    const sim::SimWindow* window = sim_.window(control);
    if (window != nullptr && window->alive) broken("the control window lives but the App is not in the holder");
    if (timer_armed() && !kill_had_no_effect) broken("a refresh timer armed with no App");
    if (icon_present() && !icon_delete_refused) broken("an icon in the notification area with no App");
    if (strip_visible() && !strip_destroy_refused) broken("the strip window shown with no App");
}

// ---------------------------------------------------------------------------------------
// The watched user interface: forwarding, with a look after the calls that matter.

bool WatchedUser::set_dpi_awareness_per_monitor_v2() { return sim_.set_dpi_awareness_per_monitor_v2(); }
bool WatchedUser::register_class(std::u16string_view class_name, WindowProc procedure, void* context) {
    return sim_.register_class(class_name, procedure, context);
}
std::uint32_t WatchedUser::register_window_message(std::u16string_view name) { return sim_.register_window_message(name); }

WindowHandle WatchedUser::create_window(std::uint32_t ex_style, std::u16string_view class_name, std::u16string_view title,
                                        std::uint32_t style) {
    const WindowHandle window = sim_.create_window(ex_style, class_name, title, style);
    if (window && class_name == CONTROL_CLASS) watch_.control = window;
    if (window && class_name == OVERLAY_CLASS) watch_.overlay = window;
    return window;
}

bool WatchedUser::destroy_window(WindowHandle window) {
    const bool ok = sim_.destroy_window(window);
    if (window == watch_.overlay) {
        const sim::SimWindow* strip = sim_.window(window);
        watch_.strip_destroy_refused = strip != nullptr && strip->alive;
    }
    return ok;
}

WindowHandle WatchedUser::find_window(std::u16string_view class_name) { return sim_.find_window(class_name); }

bool WatchedUser::show_window(WindowHandle window, std::int32_t command) {
    const bool was_visible = sim_.show_window(window, command);
    if (window == watch_.overlay) watch_.show_had_no_effect = watch_.strip_visible() != (command != SW_HIDE_CMD);
    return was_visible;
}

bool WatchedUser::post_message(WindowHandle window, std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam) {
    return sim_.post_message(window, message, wparam, lparam);
}
std::intptr_t WatchedUser::default_window_proc(WindowHandle window, std::uint32_t message, std::uintptr_t wparam,
                                               std::intptr_t lparam) {
    return sim_.default_window_proc(window, message, wparam, lparam);
}

std::int32_t WatchedUser::get_message(Message& out) {
    watch_.loop_entered = true;
    return sim_.get_message(out);
}

void WatchedUser::translate_message(const Message& message) { sim_.translate_message(message); }

std::intptr_t WatchedUser::dispatch_message(const Message& message) {
    ++depth_;
    const std::intptr_t result = sim_.dispatch_message(message);
    --depth_;
    if (depth_ == 0) {
        ++watch_.messages;
        if (message.window == watch_.control && message.message == WM_TIMER_MSG && message.wparam == REFRESH_TIMER_ID) {
            ++watch_.ticks;
        }
        char what[64];
        std::snprintf(what, sizeof what, "message 0x%X (#%zu)", message.message, watch_.messages);
        watch_.check(what);
    }
    return result;
}

void WatchedUser::post_quit_message(std::int32_t exit_code) { sim_.post_quit_message(exit_code); }

bool WatchedUser::set_coalescable_timer(WindowHandle window, std::uintptr_t id, std::uint32_t period_ms,
                                        std::uint32_t tolerance_ms) {
    const bool ok = sim_.set_coalescable_timer(window, id, period_ms, tolerance_ms);
    // A timer that a failed KillTimer left behind stays until one is armed over it.
    if (ok && window == watch_.control && id == REFRESH_TIMER_ID) watch_.kill_had_no_effect = false;
    return ok;
}

bool WatchedUser::kill_timer(WindowHandle window, std::uintptr_t id) {
    const bool ok = sim_.kill_timer(window, id);
    if (window == watch_.control && id == REFRESH_TIMER_ID) watch_.kill_had_no_effect = watch_.timer_armed();
    return ok;
}

PowerNotifyHandle WatchedUser::register_display_state_notification(WindowHandle window) {
    return sim_.register_display_state_notification(window);
}
bool WatchedUser::unregister_power_notification(PowerNotifyHandle notification) {
    return sim_.unregister_power_notification(notification);
}
bool WatchedUser::in_send_message() { return sim_.in_send_message(); }
std::optional<Point> WatchedUser::cursor_position() { return sim_.cursor_position(); }
MenuHandle WatchedUser::create_popup_menu() { return sim_.create_popup_menu(); }
bool WatchedUser::append_menu(MenuHandle menu, std::uint32_t flags, std::uintptr_t id, std::u16string_view text) {
    return sim_.append_menu(menu, flags, id, text);
}
bool WatchedUser::append_submenu(MenuHandle menu, std::uint32_t flags, MenuHandle submenu, std::u16string_view text) {
    return sim_.append_submenu(menu, flags, submenu, text);
}
bool WatchedUser::check_menu_radio_item(MenuHandle menu, std::uint32_t first, std::uint32_t last, std::uint32_t check) {
    return sim_.check_menu_radio_item(menu, first, last, check);
}
bool WatchedUser::set_foreground_window(WindowHandle window) { return sim_.set_foreground_window(window); }
std::int32_t WatchedUser::get_system_metrics(std::int32_t index) { return sim_.get_system_metrics(index); }
std::int32_t WatchedUser::get_system_metrics_for_dpi(std::int32_t index, std::uint32_t dpi) {
    return sim_.get_system_metrics_for_dpi(index, dpi);
}
std::uint32_t WatchedUser::track_popup_menu(MenuHandle menu, std::uint32_t flags, std::int32_t x, std::int32_t y,
                                            WindowHandle owner) {
    return sim_.track_popup_menu(menu, flags, x, y, owner);
}
bool WatchedUser::destroy_menu(MenuHandle menu) { return sim_.destroy_menu(menu); }
MonitorHandle WatchedUser::primary_monitor() { return sim_.primary_monitor(); }
std::optional<Rect> WatchedUser::monitor_work_area(MonitorHandle monitor) { return sim_.monitor_work_area(monitor); }
std::optional<std::uint32_t> WatchedUser::monitor_effective_dpi(MonitorHandle monitor) {
    return sim_.monitor_effective_dpi(monitor);
}
bool WatchedUser::set_topmost(WindowHandle window) { return sim_.set_topmost(window); }
bool WatchedUser::update_layered_window(WindowHandle window, Point position, Size size, DcHandle source,
                                        std::optional<Rect> dirty) {
    return sim_.update_layered_window(window, position, size, source, dirty);
}
IconHandle WatchedUser::create_icon_indirect(BitmapHandle mask, BitmapHandle color) {
    return sim_.create_icon_indirect(mask, color);
}
bool WatchedUser::destroy_icon(IconHandle icon) { return sim_.destroy_icon(icon); }

bool WatchedShell::notify_icon(NotifyAction action, const NotifyIconRecord& record) {
    const bool ok = sim_.notify_icon(action, record);
    if (record.window == watch_.control && record.uid == TRAY_ICON_UID) {
        const bool present = watch_.icon_present();
        if (action == NotifyAction::Delete) watch_.icon_delete_refused = present;
        if (present) watch_.icon_lost = false;
    }
    return ok;
}

// ---------------------------------------------------------------------------------------
// Releases refused.

void ReleaseLedger::absorb(sim::SimWindows& sim) {
    const std::span<const std::string_view> releasing = sim::SimWindows::release_operation_names();
    for (const sim::CallRecord& call : sim.log()) {
        if (std::find(releasing.begin(), releasing.end(), call.name) == releasing.end()) continue;
        if (call.args.size() < 2 || call.args[0] != '#') continue;
        const std::uintptr_t handle = std::stoull(call.args.substr(1), nullptr, 16);
        if (handle != 0) attempted_.insert(handle);
    }
    // A handle that is gone was released after all; keep only the ones still live.
    std::erase_if(attempted_, [&](std::uintptr_t handle) {
        const auto it = sim.handles().find(handle);
        return it == sim.handles().end() || !it->second.live;
    });
    sim.clear_log();
}

bool ReleaseLedger::refused(const sim::SimWindows& sim, std::uintptr_t handle) const {
    if (attempted_.count(handle) != 0) return true;
    // A counter goes with its query, a submenu with the menu it is attached to.
    if (const auto counter = sim.pdh.counters.find(handle); counter != sim.pdh.counters.end()) {
        return attempted_.count(counter->second.query) != 0;
    }
    if (const auto menu = sim.user.menus.find(handle); menu != sim.user.menus.end() && menu->second.parent != 0) {
        return refused(sim, menu->second.parent);
    }
    return false;
}

// ---------------------------------------------------------------------------------------
// Runs and their end.

int run_on_own_thread(const std::function<int()>& body) {
    int code = -1;
    std::thread thread([&] { code = body(); });
    thread.join();
    return code;
}

std::vector<std::string> end_of_run_problems(sim::SimWindows& sim, Watch& watch, ReleaseLedger& ledger) {
    std::vector<std::string> problems;
    sim.clear_faults();
    ledger.absorb(sim);

    // What the process exit closes.
    if (const sim::SimWindow* control = sim.window(watch.control); control != nullptr && control->alive) {
        sim.close_at_process_exit(watch.control);
    }
    if (!watch.loop_entered) {
        std::vector<std::uintptr_t> mutexes;
        for (const auto& [handle, mutex] : sim.kernel.mutexes) mutexes.push_back(handle);
        for (const std::uintptr_t handle : mutexes) sim.close_mutex(MutexHandle{handle});
    }

    for (const auto& [handle, entry] : sim.handles()) {
        if (!entry.live || ledger.refused(sim, handle)) continue;
        problems.push_back("leaked " + std::string(sim::kind_name(entry.kind)) + " " + hex(handle) + " (" + entry.label + ")");
    }
    for (const std::string& error : sim.errors) problems.push_back("misuse: " + error);
    if (!sim.shell.icons.empty() && !watch.icon_delete_refused) problems.push_back("an icon is left in the notification area");
    if (!sim.user.timers.empty()) problems.push_back("a timer is left armed");
    const sim::SimWindow* strip = sim.window(watch.overlay);
    if (strip != nullptr && strip->alive && !watch.strip_destroy_refused) problems.push_back("the strip window is left");
    sim.clear_log();
    return problems;
}

void post_icon_event(sim::SimWindows& sim, WindowHandle control, std::uint32_t event, Point anchor) {
    const IconMessage message = encode_icon_event_v4(event, TRAY_ICON_UID, anchor);
    (void)sim.post(control, WM_APP_TRAY, message.wparam, message.lparam);
}

void choose_from_menu(sim::SimWindows& sim, WindowHandle control, std::uint32_t choice) {
    // A menu that never opened leaves no answer behind for the next one.
    sim.user.menu_loop.clear();
    sim.user.menu_choices.clear();
    sim.user.menu_loop.push_back([choice](sim::SimWindows& s) {
        if (choice != 0 && !s.user.popups.empty() && offers(s.user.popups.back().items, choice)) {
            s.user.menu_choices.push_back(choice);
        }
    });
    post_icon_event(sim, control, WM_CONTEXTMENU_MSG);
}

int start_second_instance(const Platform& platform) {
    return run_on_own_thread([&] { return run_program(platform); });
}

void broadcast_taskbar_created(sim::SimWindows& sim, WindowHandle control) {
    const auto it = sim.user.window_messages.find(TASKBAR_CREATED_MESSAGE);
    if (it != sim.user.window_messages.end()) (void)sim.post(control, it->second, 0, 0);
}

}  // namespace ondrivel::robust
