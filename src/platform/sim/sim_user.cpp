// Simulated user32: classes and windows with their procedures, the message queue and its
// idle script, coalescable timers, power notifications, menus, metrics, monitors, the
// layered strip and icons.
#include <algorithm>
#include <cstring>

#include "platform/power_broadcast.hpp"
#include "platform/sim/sim_internal.hpp"

namespace ondrivel::sim {

namespace {
constexpr std::uint32_t WS_VISIBLE_STYLE = 0x10000000;
constexpr std::uint32_t USER_TIMER_MINIMUM_MS = 10;
constexpr std::uint32_t FIRST_REGISTERED_MESSAGE = 0xC000;
constexpr std::uint32_t LAST_REGISTERED_MESSAGE = 0xFFFF;

// MulDiv(value, numerator, denominator): rounded half away from zero.
std::int32_t mul_div(std::int32_t value, std::int64_t numerator, std::int64_t denominator) {
    const std::int64_t product = static_cast<std::int64_t>(value) * numerator;
    const std::int64_t half = denominator / 2;
    return static_cast<std::int32_t>(product >= 0 ? (product + half) / denominator : (product - half) / denominator);
}
}  // namespace

bool SimWindows::window_alive(WindowHandle window) const {
    const auto it = user.windows.find(window.value);
    return it != user.windows.end() && it->second.alive;
}

bool SimWindows::post(WindowHandle window, std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam) {
    if (window && !window_alive(window)) return false;
    user.queue.push_back(Message{window, message, wparam, lparam});
    return true;
}

bool SimWindows::post_from_lower_integrity(WindowHandle window, std::uint32_t message, std::uintptr_t wparam,
                                           std::intptr_t lparam) {
    if (user.elevated && message >= WM_USER_MSG) {
        const auto allowed = user.filter_allowed.find(window.value);
        if (allowed == user.filter_allowed.end() || allowed->second.count(message) == 0) return false;
    }
    return post(window, message, wparam, lparam);
}

std::intptr_t SimWindows::deliver(WindowHandle window, std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam,
                                  bool sent) {
    SimWindow* target = this->window(window);
    if (!target || !target->alive) return 0;
    const auto proc = user.classes.find(target->class_name);
    if (proc == user.classes.end() || !proc->second.procedure) return 0;
    const bool outer = std::exchange(delivering_sent_, sent);
    const std::intptr_t result = proc->second.procedure(proc->second.context, window, message, wparam, lparam);
    delivering_sent_ = outer;
    return result;
}

std::intptr_t SimWindows::send_message(WindowHandle window, std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam) {
    return deliver(window, message, wparam, lparam, true);
}

bool SimWindows::set_dpi_awareness_per_monitor_v2() {
    if (enter(Op::UserSetDpiAwarenessPerMonitorV2, SIM_NO_ARGS)) return false;
    if (user.dpi_awareness_set) return false;  // ERROR_ACCESS_DENIED: already set
    user.dpi_awareness_set = true;
    return true;
}

bool SimWindows::register_class(std::u16string_view class_name, WindowProc procedure, void* context) {
    if (enter(Op::UserRegisterClass, SIM_ARGS(class_name))) return false;
    if (class_name.empty() || procedure == nullptr) return false;
    // Fails for a class that exists.
    return user.classes.emplace(std::u16string(class_name), SimClass{.procedure = procedure, .context = context}).second;
}

std::uint32_t SimWindows::register_window_message(std::u16string_view name) {
    if (enter(Op::UserRegisterWindowMessage, SIM_ARGS(name))) return 0;
    if (name.empty()) return 0;
    if (const auto it = user.window_messages.find(name); it != user.window_messages.end()) return it->second;
    const auto id = FIRST_REGISTERED_MESSAGE + static_cast<std::uint32_t>(user.window_messages.size());
    if (id > LAST_REGISTERED_MESSAGE) return 0;
    user.window_messages.emplace(std::u16string(name), id);
    return id;
}

WindowHandle SimWindows::create_window(std::uint32_t ex_style, std::u16string_view class_name, std::u16string_view title,
                                       std::uint32_t style) {
    if (enter(Op::UserCreateWindow, SIM_ARGS(ex_style, class_name, title, style))) return {};
    const auto proc = user.classes.find(class_name);
    if (proc == user.classes.end()) return {};
    const WindowHandle window{issue(HandleKind::Window, to_utf8(class_name))};
    SimWindow& state = user.windows[window.value];
    state.class_name = proc->first;
    state.title = std::u16string(title);
    state.style = style;
    state.ex_style = ex_style;
    state.visible = (style & WS_VISIBLE_STYLE) != 0;
    state.topmost = (ex_style & WS_EX_TOPMOST_STYLE) != 0;
    if (user.send_create && deliver(window, WM_CREATE_MSG, 0, 0, false) == -1) {
        (void)destroy_window_now(window);  // creation refused by the procedure
        return {};
    }
    return window;
}

bool SimWindows::destroy_window_now(WindowHandle window, bool notify) {
    if (destroying_.count(window.value) != 0) return false;  // already being destroyed
    if (!window_alive(window)) {
        (void)release(window.value, HandleKind::Window, Op::UserDestroyWindow);
        return false;
    }
    destroying_.insert(window.value);
    SimWindow& state = user.windows[window.value];
    state.visible = false;
    std::erase_if(user.timers, [window](const SimTimer& t) { return t.window == window; });
    if (notify) {
        (void)deliver(window, WM_DESTROY_MSG, 0, 0, false);
        (void)deliver(window, WM_NCDESTROY_MSG, 0, 0, false);
    }
    user.windows[window.value].alive = false;
    (void)release(window.value, HandleKind::Window, Op::UserDestroyWindow);
    if (user.foreground == window) user.foreground = {};
    destroying_.erase(window.value);
    return true;
}

bool SimWindows::destroy_window(WindowHandle window) {
    const bool injected = enter(Op::UserDestroyWindow, SIM_ARGS(window));
    const bool destroyed = !injected && destroy_window_now(window);
    if (SimWindow* state = this->window(window)) state->destroy_refused = state->alive;
    return destroyed;
}

void SimWindows::close_at_process_exit(WindowHandle window) { (void)destroy_window_now(window, false); }

WindowHandle SimWindows::find_window(std::u16string_view class_name) {
    if (enter(Op::UserFindWindow, SIM_ARGS(class_name))) return {};
    return window_of_class(class_name);
}

bool SimWindows::show_window(WindowHandle window, std::int32_t command) {
    const bool injected = enter(Op::UserShowWindow, SIM_ARGS(window, command));
    SimWindow* state = this->window(window);
    if (!state) return false;
    const bool shown = command != SW_HIDE_CMD;
    state->show_ignored = injected || !state->alive ? state->visible != shown : false;
    if (injected || !state->alive) return false;
    // ShowWindow answers whether the window was visible before.
    return std::exchange(state->visible, shown);
}

bool SimWindows::post_message(WindowHandle window, std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam) {
    if (enter(Op::UserPostMessage, SIM_ARGS(window, message, wparam, lparam))) return false;
    return post(window, message, wparam, lparam);
}

bool SimWindows::allow_message_from_lower_integrity(WindowHandle window, std::uint32_t message) {
    if (enter(Op::UserAllowMessageFromLowerIntegrity, SIM_ARGS(window, message))) return false;
    if (!window_alive(window)) return false;
    user.filter_allowed[window.value].insert(message);
    return true;
}

std::intptr_t SimWindows::default_window_proc(WindowHandle window, std::uint32_t message, std::uintptr_t wparam,
                                              std::intptr_t lparam) {
    if (enter(Op::UserDefaultWindowProc, SIM_ARGS(window, message, wparam, lparam))) return 0;
    if (message == WM_CLOSE_MSG) (void)destroy_window_now(window);
    if (message == WM_SYSCOMMAND_MSG) {
        // The low four bits are the system's own (SC_MOVE | HTCAPTION is a title-bar drag).
        const std::uintptr_t command = wparam & 0xFFF0;
        const SimWindow* state = this->window(window);
        if ((command == SC_MOVE_COMMAND || command == SC_SIZE_COMMAND) && state && state->alive && state->visible) {
            ++user.move_loops;
            run_modal_loop(user.move_loop_quit);
        }
    }
    return 0;
}

void SimWindows::run_modal_loop(ModalLoopQuit quit) {
    Message message;
    for (;;) {
        const std::int32_t got = next_message(message);
        if (got < 0) return;
        if (got == 0) {
            if (quit == ModalLoopQuit::Reposted) user.quit_code = static_cast<std::int32_t>(message.wparam);
            return;
        }
        if (message.message == WM_LBUTTONUP_MSG) return;
        (void)deliver(message.window, message.message, message.wparam, message.lparam, false);
    }
}

std::int32_t SimWindows::get_message(Message& out) {
    if (enter(Op::UserGetMessage, SIM_NO_ARGS)) return -1;
    return next_message(out);
}

std::int32_t SimWindows::next_message(Message& out) {
    for (;;) {
        // Messages sent from other threads are handled inside GetMessage, before any posted one.
        while (!user.incoming_sends.empty()) {
            IdleStep send = std::move(user.incoming_sends.front());
            user.incoming_sends.pop_front();
            if (send) send(*this);
        }
        if (!user.queue.empty()) {
            out = user.queue.front();
            user.queue.pop_front();
            return out.message == WM_QUIT_MSG ? 0 : 1;
        }
        if (user.quit_code) {
            out = Message{{}, WM_QUIT_MSG, static_cast<std::uintptr_t>(*user.quit_code), 0};
            user.quit_code.reset();
            return 0;
        }
        // WM_TIMER is made up only when nothing else is waiting, one for the earliest due timer.
        SimTimer* due = nullptr;
        for (auto& timer : user.timers)
            if (timer.due <= clock && (!due || timer.due < due->due)) due = &timer;
        if (due) {
            out = Message{due->window, WM_TIMER_MSG, due->id, 0};
            due->due = advanced_by_ns(clock, std::uint64_t{due->period_ms} * 1'000'000ULL);
            return 1;
        }
        if (user.idle_script.empty()) {
            ++user.idle_exhausted;
            if (logging) log_.push_back(CallRecord{"User.get_message", "idle script exhausted", false});
            return -1;
        }
        IdleStep step = std::move(user.idle_script.front());
        user.idle_script.pop_front();
        if (step) step(*this);
    }
}

void SimWindows::translate_message(const Message& message) {
    (void)enter(Op::UserTranslateMessage, SIM_ARGS(message.window, message.message));
}

std::intptr_t SimWindows::dispatch_message(const Message& message) {
    const bool injected =
        enter(Op::UserDispatchMessage, SIM_ARGS(message.window, message.message, message.wparam, message.lparam));
    ++dispatch_depth_;
    const std::intptr_t result = injected ? 0 : deliver(message.window, message.message, message.wparam, message.lparam, false);
    --dispatch_depth_;
    if (dispatch_depth_ == 0 && user.after_dispatch) user.after_dispatch(message);
    return result;
}

void SimWindows::post_quit_message(std::int32_t exit_code) {
    if (enter(Op::UserPostQuitMessage, SIM_ARGS(exit_code))) return;
    user.quit_code = exit_code;
}

bool SimWindows::set_coalescable_timer(WindowHandle window, std::uintptr_t id, std::uint32_t period_ms,
                                       std::uint32_t tolerance_ms) {
    const bool injected = enter(Op::UserSetCoalescableTimer, SIM_ARGS(window, id, period_ms, tolerance_ms));
    const bool ok = !injected && window_alive(window);
    user.timer_sets.push_back(TimerSet{window, id, period_ms, tolerance_ms, ok});
    if (!ok) return false;
    const std::uint32_t period = std::max(period_ms, USER_TIMER_MINIMUM_MS);
    const TimePoint due = advanced_by_ns(clock, std::uint64_t{period} * 1'000'000ULL);
    // Setting an existing timer again replaces it.
    const auto it =
        std::find_if(user.timers.begin(), user.timers.end(), [&](const SimTimer& t) { return t.window == window && t.id == id; });
    if (it != user.timers.end())
        *it = SimTimer{window, id, period, tolerance_ms, due};
    else
        user.timers.push_back(SimTimer{window, id, period, tolerance_ms, due});
    return true;
}

bool SimWindows::kill_timer(WindowHandle window, std::uintptr_t id) {
    const auto matches = [&](const SimTimer& t) { return t.window == window && t.id == id; };
    if (enter(Op::UserKillTimer, SIM_ARGS(window, id))) {
        for (SimTimer& timer : user.timers)
            if (matches(timer)) timer.kill_refused = true;
        return false;
    }
    return std::erase_if(user.timers, matches) > 0;
}

PowerNotifyHandle SimWindows::register_display_state_notification(WindowHandle window) {
    if (enter(Op::UserRegisterDisplayStateNotification, SIM_ARGS(window))) return {};
    if (!window_alive(window)) return {};
    const PowerNotifyHandle handle{issue(HandleKind::PowerNotify, "display state")};
    user.power_notifications[handle.value] = window;
    const auto tell_current = [handle, window](SimWindows& sim) {
        if (!sim.check_live(handle.value, HandleKind::PowerNotify)) return;
        const std::uint32_t state = sim.user.display_state;
        (void)sim.send_power_setting(window, GUID_SESSION_DISPLAY_STATUS_ID,
                                     std::span(reinterpret_cast<const std::uint8_t*>(&state), sizeof state));
    };
    switch (user.display_state_at_registration) {
        case DisplayStateAtRegistration::None:
            break;
        case DisplayStateAtRegistration::SentInside:
            tell_current(*this);
            break;
        case DisplayStateAtRegistration::SentAfter:
            user.incoming_sends.push_back(tell_current);
            break;
    }
    return handle;
}

bool SimWindows::unregister_power_notification(PowerNotifyHandle notification) {
    if (enter(Op::UserUnregisterPowerNotification, SIM_ARGS(notification))) return false;
    if (!release(notification.value, HandleKind::PowerNotify, Op::UserUnregisterPowerNotification)) return false;
    user.power_notifications.erase(notification.value);
    return true;
}

std::intptr_t SimWindows::send_power_setting(WindowHandle window, const Guid& setting, std::span<const std::uint8_t> data) {
    // Laid out as the system lays out POWERBROADCAST_SETTING, readable only while delivered.
    const std::vector<std::uint8_t> record = encode_power_setting(setting, data);
    const auto address = reinterpret_cast<std::uintptr_t>(record.data());
    kernel.readable.push_back(KernelState::ReadableRange{address, record.size()});
    const std::intptr_t result =
        send_message(window, WM_POWERBROADCAST_MSG, PBT_POWERSETTINGCHANGE_EVENT, static_cast<std::intptr_t>(address));
    std::erase_if(kernel.readable, [address](const KernelState::ReadableRange& r) { return r.address == address; });
    return result;
}

std::size_t SimWindows::send_display_state(std::uint32_t state) {
    user.display_state = state;
    std::vector<WindowHandle> targets;
    for (const auto& [handle, window] : user.power_notifications)
        if (check_live(handle, HandleKind::PowerNotify) && window_alive(window)) targets.push_back(window);
    for (const WindowHandle target : targets)
        (void)send_power_setting(target, GUID_SESSION_DISPLAY_STATUS_ID,
                                 std::span(reinterpret_cast<const std::uint8_t*>(&state), sizeof state));
    return targets.size();
}

bool SimWindows::in_send_message() {
    if (enter(Op::UserInSendMessage, SIM_NO_ARGS)) return false;
    return delivering_sent_;
}

std::optional<Point> SimWindows::cursor_position() {
    if (enter(Op::UserCursorPosition, SIM_NO_ARGS)) return std::nullopt;
    return user.cursor;
}

// ---------------------------------------------------------------------------------------
// Menus.

MenuHandle SimWindows::create_popup_menu() {
    if (enter(Op::UserCreatePopupMenu, SIM_NO_ARGS)) return {};
    const MenuHandle menu{issue(HandleKind::Menu, "popup menu")};
    user.menus[menu.value] = SimMenu{};
    return menu;
}

bool SimWindows::append_menu(MenuHandle menu, std::uint32_t flags, std::uintptr_t id, std::u16string_view text) {
    if (enter(Op::UserAppendMenu, SIM_ARGS(menu, flags, id, text))) return false;
    if (!check_live(menu.value, HandleKind::Menu)) return false;
    if ((flags & MF_POPUP_FLAG) != 0) return false;  // submenus go through append_submenu
    SimMenuItem item;
    item.flags = flags;
    item.id = id;
    if ((flags & MF_SEPARATOR_FLAG) == 0) item.text = std::u16string(text);
    item.checked = (flags & MF_CHECKED_FLAG) != 0;
    user.menus[menu.value].items.push_back(std::move(item));
    return true;
}

bool SimWindows::append_submenu(MenuHandle menu, std::uint32_t flags, MenuHandle submenu, std::u16string_view text) {
    if (enter(Op::UserAppendSubmenu, SIM_ARGS(menu, flags, submenu, text))) return false;
    if (!check_live(menu.value, HandleKind::Menu) || !check_live(submenu.value, HandleKind::Menu)) return false;
    if (menu == submenu || user.menus[submenu.value].parent != 0) return false;
    user.menus[submenu.value].parent = menu.value;
    SimMenuItem item;
    item.flags = flags | MF_POPUP_FLAG;
    item.id = submenu.value;
    item.text = std::u16string(text);
    item.submenu = submenu.value;
    item.checked = (flags & MF_CHECKED_FLAG) != 0;
    user.menus[menu.value].items.push_back(std::move(item));
    return true;
}

bool SimWindows::check_menu_radio_item(MenuHandle menu, std::uint32_t first, std::uint32_t last, std::uint32_t check) {
    if (enter(Op::UserCheckMenuRadioItem, SIM_ARGS(menu, first, last, check))) return false;
    if (!check_live(menu.value, HandleKind::Menu) || check < first || check > last) return false;
    // By command: the menu (or submenu) that holds `check`; the range is taken in that menu.
    std::vector<std::uintptr_t> pending{menu.value};
    while (!pending.empty()) {
        const std::uintptr_t current = pending.back();
        pending.pop_back();
        auto& items = user.menus[current].items;
        const bool holds = std::any_of(items.begin(), items.end(), [check](const SimMenuItem& item) {
            return item.submenu == 0 && (item.flags & MF_SEPARATOR_FLAG) == 0 && item.id == check;
        });
        if (holds) {
            for (auto& item : items) {
                if (item.submenu != 0 || (item.flags & MF_SEPARATOR_FLAG) != 0 || item.id < first || item.id > last) continue;
                item.checked = item.id == check;
                item.radio = item.checked;
            }
            return true;
        }
        for (const auto& item : items)
            if (item.submenu != 0 && check_live(item.submenu, HandleKind::Menu)) pending.push_back(item.submenu);
    }
    return false;
}

bool SimWindows::set_foreground_window(WindowHandle window) {
    if (enter(Op::UserSetForegroundWindow, SIM_ARGS(window))) return false;
    user.foreground_calls.push_back(window);
    if (!window_alive(window)) return false;
    user.foreground = window;
    return true;
}

std::int32_t SimWindows::get_system_metrics(std::int32_t index) {
    if (enter(Op::UserGetSystemMetrics, SIM_ARGS(index))) return 0;
    const auto it = user.metrics.find(index);
    if (it == user.metrics.end()) return 0;
    return user.dpi_scaled_metrics.count(index) != 0 ? mul_div(it->second, user.system_dpi, 96) : it->second;
}

std::int32_t SimWindows::get_system_metrics_for_dpi(std::int32_t index, std::uint32_t dpi) {
    if (enter(Op::UserGetSystemMetricsForDpi, SIM_ARGS(index, dpi))) return 0;
    const auto it = user.metrics.find(index);
    if (it == user.metrics.end()) return 0;
    return user.dpi_scaled_metrics.count(index) != 0 ? mul_div(it->second, dpi, 96) : it->second;
}

std::vector<MenuItemSnapshot> SimWindows::snapshot(std::uintptr_t menu) const {
    std::vector<MenuItemSnapshot> out;
    const auto it = user.menus.find(menu);
    if (it == user.menus.end()) return out;
    for (const auto& item : it->second.items) {
        MenuItemSnapshot shot;
        shot.flags = item.flags;
        shot.id = item.id;
        shot.text = to_utf8(item.text);
        shot.checked = item.checked;
        shot.radio = item.radio;
        shot.separator = (item.flags & MF_SEPARATOR_FLAG) != 0;
        shot.grayed = (item.flags & MF_GRAYED_FLAG) != 0;
        if (item.submenu != 0 && check_live(item.submenu, HandleKind::Menu)) shot.submenu = snapshot(item.submenu);
        out.push_back(std::move(shot));
    }
    return out;
}

namespace {
bool offers(const std::vector<MenuItemSnapshot>& items, std::uint32_t choice) {
    return std::any_of(items.begin(), items.end(), [choice](const MenuItemSnapshot& item) {
        if (!item.submenu.empty() || (item.flags & MF_POPUP_FLAG) != 0) return offers(item.submenu, choice);
        return !item.separator && !item.grayed && item.id == choice;
    });
}
}  // namespace

std::uint32_t SimWindows::track_popup_menu(MenuHandle menu, std::uint32_t flags, std::int32_t x, std::int32_t y,
                                           WindowHandle owner) {
    if (enter(Op::UserTrackPopupMenu, SIM_ARGS(menu, flags, x, y, owner))) return 0;
    if (!check_live(menu.value, HandleKind::Menu) || !window_alive(owner)) return 0;
    if (user.menus_open > 0 && (flags & TPM_RECURSE_FLAG) == 0 && user.nested_menu == NestedMenu::Refused) return 0;
    const std::size_t index = user.popups.size();
    user.popups.push_back(PopupRecord{snapshot(menu.value), flags, x, y, owner, user.foreground, 0});
    // The modal loop: the test's callback may dispatch messages while the menu is open.
    ++user.menus_open;
    if (!user.menu_loop.empty()) {
        IdleStep inside = std::move(user.menu_loop.front());
        user.menu_loop.pop_front();
        if (inside) inside(*this);
    }
    --user.menus_open;
    std::uint32_t choice = 0;
    if (!user.menu_choices.empty()) {
        choice = user.menu_choices.front();
        user.menu_choices.pop_front();
    }
    if (choice != 0 && !offers(user.popups[index].items, choice)) {
        errors.push_back("User.track_popup_menu: the scripted choice " + std::to_string(choice) +
                         " is not an enabled item of the menu");
        choice = 0;
    }
    user.popups[index].result = choice;
    if ((flags & TPM_RETURNCMD_FLAG) != 0) return choice;
    if (choice != 0 && (flags & TPM_NONOTIFY_FLAG) == 0) (void)post(owner, WM_COMMAND_MSG, choice, 0);
    return 1;
}

void SimWindows::destroy_menu_tree(std::uintptr_t menu) {
    const auto it = user.menus.find(menu);
    if (it == user.menus.end()) return;
    std::vector<std::uintptr_t> children;
    for (const auto& item : it->second.items)
        if (item.submenu != 0) children.push_back(item.submenu);
    user.menus.erase(it);
    for (const std::uintptr_t child : children) {
        if (!check_live(child, HandleKind::Menu)) continue;  // destroyed on its own before
        (void)release(child, HandleKind::Menu, Op::UserDestroyMenu);
        destroy_menu_tree(child);
    }
}

bool SimWindows::destroy_menu(MenuHandle menu) {
    if (enter(Op::UserDestroyMenu, SIM_ARGS(menu))) return false;
    if (!release(menu.value, HandleKind::Menu, Op::UserDestroyMenu)) return false;
    destroy_menu_tree(menu.value);
    return true;
}

// ---------------------------------------------------------------------------------------
// Monitors and the layered strip.

MonitorHandle SimWindows::primary_monitor() {
    if (enter(Op::UserPrimaryMonitor, SIM_NO_ARGS)) return {};
    return MonitorHandle{PRIMARY_MONITOR_VALUE};
}

std::optional<Rect> SimWindows::monitor_work_area(MonitorHandle monitor) {
    if (enter(Op::UserMonitorWorkArea, SIM_ARGS(monitor))) return std::nullopt;
    if (monitor.value != PRIMARY_MONITOR_VALUE) return std::nullopt;
    return user.monitor.work_area;
}

std::optional<std::uint32_t> SimWindows::monitor_effective_dpi(MonitorHandle monitor) {
    if (enter(Op::UserMonitorEffectiveDpi, SIM_ARGS(monitor))) return std::nullopt;
    if (monitor.value != PRIMARY_MONITOR_VALUE) return std::nullopt;
    return user.monitor.dpi;
}

bool SimWindows::set_topmost(WindowHandle window) {
    if (enter(Op::UserSetTopmost, SIM_ARGS(window))) return false;
    user.topmost_calls.push_back(window);
    SimWindow* state = this->window(window);
    if (!state || !state->alive) return false;
    state->topmost = true;
    return true;
}

bool SimWindows::update_layered_window(WindowHandle window, Point position, Size size, DcHandle source,
                                       std::optional<Rect> dirty) {
    const bool injected = enter(Op::UserUpdateLayeredWindow, SIM_ARGS(window, position, size, source, dirty));
    run_gdi_batch();  // the system reads the source DC's bits
    user.layered_updates.push_back(LayeredUpdate{window, position, size, source, dirty, false});
    if (injected) return false;
    SimWindow* state = this->window(window);
    if (!state || !state->alive || (state->ex_style & WS_EX_LAYERED_STYLE) == 0) return false;
    const auto dc = gdi.dcs.find(source.value);
    if (dc == gdi.dcs.end()) return false;
    const SimBitmap& bitmap = gdi.bitmaps.at(dc->second.bitmap);
    if (!bitmap.dib || size.cx <= 0 || size.cy <= 0 || size.cx > bitmap.width || size.cy > bitmap.height) return false;

    // With an unchanged size and a dirty rectangle, only that part of the screen changes.
    Rect area{0, 0, size.cx, size.cy};
    if (dirty && state->screen_size == size) {
        area = Rect{std::max(dirty->left, 0), std::max(dirty->top, 0), std::min(dirty->right, size.cx),
                    std::min(dirty->bottom, size.cy)};
    } else {
        state->screen.assign(static_cast<std::size_t>(size.cx) * static_cast<std::size_t>(size.cy) * 4, 0);
        state->screen_size = size;
    }
    for (std::int32_t y = area.top; y < area.bottom; ++y) {
        if (area.left >= area.right) break;
        const std::uint8_t* from =
            bitmap.pixels.data() + (static_cast<std::size_t>(y) * static_cast<std::size_t>(bitmap.width) + area.left) * 4;
        std::uint8_t* to =
            state->screen.data() + (static_cast<std::size_t>(y) * static_cast<std::size_t>(size.cx) + area.left) * 4;
        std::memcpy(to, from, static_cast<std::size_t>(area.right - area.left) * 4);
    }
    state->position = position;
    state->size = size;
    user.layered_updates.back().ok = true;
    return true;
}

// ---------------------------------------------------------------------------------------
// Icons.

IconHandle SimWindows::create_icon_indirect(BitmapHandle mask, BitmapHandle color) {
    if (enter(Op::UserCreateIconIndirect, SIM_ARGS(mask, color))) return {};
    run_gdi_batch();  // the system reads the bitmaps' bits
    if (!check_live(mask.value, HandleKind::Bitmap) || !check_live(color.value, HandleKind::Bitmap)) return {};
    const SimBitmap& mask_bitmap = gdi.bitmaps.at(mask.value);
    const SimBitmap& color_bitmap = gdi.bitmaps.at(color.value);
    const IconHandle icon{
        issue(HandleKind::Icon, "icon " + std::to_string(color_bitmap.width) + "x" + std::to_string(color_bitmap.height))};
    user.icons[icon.value] = SimIcon{Size{mask_bitmap.width, mask_bitmap.height}, Size{color_bitmap.width, color_bitmap.height},
                                     mask_bitmap.pixels, color_bitmap.pixels};
    return icon;
}

bool SimWindows::destroy_icon(IconHandle icon) {
    if (enter(Op::UserDestroyIcon, SIM_ARGS(icon))) return false;
    if (!release(icon.value, HandleKind::Icon, Op::UserDestroyIcon)) return false;
    user.icons.erase(icon.value);
    return true;
}

}  // namespace ondrivel::sim
