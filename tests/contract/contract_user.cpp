// User interface and shell: window classes and lifetimes, message order and timers, the
// display-state registration, monitors and DPI, the layered strip, menus, icons and the
// notification area.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "contract/contract.hpp"
#include "platform/constants.hpp"
#include "platform/power_broadcast.hpp"

namespace ondrivel::contract {
namespace {

constexpr std::u16string_view FIRST_CLASS = u"KESTRO.Ondrivel.PortCheck.First";
constexpr std::u16string_view SECOND_CLASS = u"KESTRO.Ondrivel.PortCheck.Second";
constexpr std::uint32_t PROBE_MSG = WM_APP_MSG + 5;

// How one power-setting notification arrived, as the display-state handler would see it.
struct Delivery {
    bool sent = false;                 // in_send_message while it was handled
    std::string source;                // the backend's own words for how it was sent
    bool during_registration = false;  // inside register_display_state_notification
    std::optional<Guid> setting;       // absent: no readable record behind the lParam
    std::uint32_t data_length = 0;
    std::optional<std::uint32_t> state;
};

struct Seen {
    int creates = 0;
    int destroys = 0;
    int probes = 0;
    std::uintptr_t probe_wparam = 0;
    std::intptr_t probe_lparam = 0;
    int timers = 0;
    std::uintptr_t last_timer = 0;
    int display_states = 0;
    std::vector<Delivery> deliveries;
    int cancels = 0;
    // What in_send_message answered while the last WM_CREATE and PROBE_MSG were handled.
    bool create_in_send = true;
    bool probe_in_send = true;
};
// What each class's windows see, handed to the one procedure as its class's context.
Seen seen_first;
Seen seen_second;
User* current_user = nullptr;
// Set while a check looks at how power-setting notifications arrive.
const Platform* watching_platform = nullptr;
Environment* watching_env = nullptr;
bool registering = false;

void note_delivery(Seen& seen, std::intptr_t lparam) {
    const Platform& p = *watching_platform;
    Delivery delivery;
    delivery.sent = p.user.in_send_message();
    delivery.source = watching_env->message_source();
    delivery.during_registration = registering;
    const auto address = static_cast<std::uintptr_t>(lparam);
    if (lparam != 0 && p.kernel.memory_readable(address, POWER_SETTING_HEADER_SIZE)) {
        const auto* record = reinterpret_cast<const std::uint8_t*>(address);
        delivery.setting = power_setting_guid(record);
        delivery.data_length = power_setting_data_length(record);
        if (p.kernel.memory_readable(address, POWER_SETTING_HEADER_SIZE + std::size_t{delivery.data_length}))
            delivery.state = power_setting_dword(record);
    }
    seen.deliveries.push_back(std::move(delivery));
}

std::intptr_t record(void* context, WindowHandle window, std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam) {
    Seen& seen = *static_cast<Seen*>(context);
    if (message == WM_CREATE_MSG) {
        ++seen.creates;
        seen.create_in_send = current_user->in_send_message();
    }
    if (message == WM_DESTROY_MSG) ++seen.destroys;
    if (message == WM_CANCELMODE_MSG) ++seen.cancels;  // and on to the default handling, which ends a menu
    if (message == PROBE_MSG) {
        ++seen.probes;
        seen.probe_wparam = wparam;
        seen.probe_lparam = lparam;
        seen.probe_in_send = current_user->in_send_message();
        return 42;
    }
    if (message == WM_TIMER_MSG) {
        ++seen.timers;
        seen.last_timer = wparam;
        return 0;
    }
    if (message == WM_POWERBROADCAST_MSG && wparam == PBT_POWERSETTINGCHANGE_EVENT && watching_platform != nullptr) {
        note_delivery(seen, lparam);
        return 1;
    }
    if (message == WM_POWERBROADCAST_MSG && wparam == PBT_POWERSETTINGCHANGE_EVENT && lparam != 0) {
        Guid guid;
        std::memcpy(&guid, reinterpret_cast<const void*>(lparam), sizeof guid);
        if (guid == GUID_SESSION_DISPLAY_STATUS_ID) ++seen.display_states;
        return 1;
    }
    return current_user->default_window_proc(window, message, wparam, lparam);
}
// Both classes registered with the same procedure and a context each (again on a fresh
// backend; a second registration in one process is refused).
void use_classes(const Platform& p) {
    current_user = &p.user;
    seen_first = {};
    seen_second = {};
    (void)p.user.register_class(FIRST_CLASS, &record, &seen_first);
    (void)p.user.register_class(SECOND_CLASS, &record, &seen_second);
}

// Pumps messages until `done`, a watchdog timer of its own, or the end of the messages.
template <class Done>
bool pump_until(const Platform& p, Environment& env, WindowHandle window, Done done) {
    constexpr std::uintptr_t WATCHDOG_ID = 99;
    (void)p.user.set_coalescable_timer(window, WATCHDOG_ID, 3000, 0);
    env.let_time_pass();
    Message message;
    bool ok = false;
    while (!(ok = done()) && p.user.get_message(message) > 0) {
        p.user.translate_message(message);
        (void)p.user.dispatch_message(message);
        if (message.message == WM_TIMER_MSG && message.wparam == WATCHDOG_ID) break;
    }
    (void)p.user.kill_timer(window, WATCHDOG_ID);
    return ok || done();
}

// Each window gets WM_CREATE, sent while it is created, with its own class's context; find_window finds a class; a posted
// message reaches its window unchanged; a timer ticks with its id; registered messages are
// stable; destruction sends WM_DESTROY, and a second destruction fails.
void check_windows_and_messages(const Platform& p, Environment& env, Check& c) {
    User& user = p.user;
    use_classes(p);
    const WindowHandle first = user.create_window(0, FIRST_CLASS, u"KESTRO Ondrivel", WS_POPUP_STYLE);
    const WindowHandle second = user.create_window(STRIP_EX_STYLE, SECOND_CLASS, u"KESTRO Ondrivel", WS_POPUP_STYLE);
    if (!c.expect(first && second, "window creation")) return;
    c.expect(seen_first.creates == 1 && seen_second.creates == 1, "each class's context saw its own WM_CREATE");
    c.expect(user.find_window(FIRST_CLASS) == first, "find_window");
    c.expect(!user.find_window(u"KESTRO.Ondrivel.PortCheck.None"), "found a class that does not exist");
    c.expect(user.post_message(second, PROBE_MSG, 7, -9), "post");
    c.expect(pump_until(p, env, first, [] { return seen_second.probes == 1; }), "posted message not delivered");
    c.expect(seen_second.probe_wparam == 7 && seen_second.probe_lparam == -9 && seen_first.probes == 0,
             "posted message arrived changed or at the wrong window");
    c.expect(user.set_coalescable_timer(first, 1, 20, 10), "timer");
    c.expect(pump_until(p, env, first, [] { return seen_first.timers > 0 && seen_first.last_timer == 1; }), "no timer tick");
    c.expect(user.kill_timer(first, 1), "kill timer");
    const std::uint32_t taskbar = user.register_window_message(u"TaskbarCreated");
    c.expect(taskbar >= 0xC000 && taskbar == user.register_window_message(u"TaskbarCreated"), "registered message");
    c.expect(taskbar != user.register_window_message(u"KESTRO.Ondrivel.PortCheck.Other"), "two names, one message");
    c.expect(user.destroy_window(second) && user.destroy_window(first), "destroy");
    c.expect(seen_first.destroys == 1 && seen_second.destroys == 1, "WM_DESTROY");
    c.expect(!user.destroy_window(first), "destroyed twice");
}

void check_class_registered_twice(const Platform& p, Environment&, Check& c) {
    current_user = &p.user;
    c.expect(p.user.register_class(u"KESTRO.Ondrivel.PortCheck.Twice", &record, &seen_first), "first registration");
    c.expect(!p.user.register_class(u"KESTRO.Ondrivel.PortCheck.Twice", &record, &seen_first), "a class registered twice");
}

// GetMessage's order: posted messages first, then WM_QUIT (answer 0 with the exit code),
// then a due timer's WM_TIMER.
void check_message_order(const Platform& p, Environment&, Check& c) {
    User& user = p.user;
    use_classes(p);
    const WindowHandle window = user.create_window(0, FIRST_CLASS, u"KESTRO Ondrivel", WS_POPUP_STYLE);
    if (!c.expect(static_cast<bool>(window), "window creation")) return;
    c.expect(user.set_coalescable_timer(window, 7, 10, 0), "timer");
    p.kernel.sleep_ms(50);  // the timer is due
    (void)user.post_message(window, WM_APP_MSG + 1, 0, 0);
    user.post_quit_message(5);
    (void)user.post_message(window, WM_APP_MSG + 2, 0, 0);
    std::vector<std::string> order;
    Message message;
    for (int i = 0; i < 50; ++i) {
        const std::int32_t got = user.get_message(message);
        if (got < 0) break;
        if (got == 0) {
            order.push_back("quit " + num(static_cast<long long>(message.wparam)));
            continue;
        }
        if (message.message == WM_APP_MSG + 1 || message.message == WM_APP_MSG + 2)
            order.push_back("app " + num(message.message - WM_APP_MSG));
        if (message.message == WM_TIMER_MSG && message.wparam == 7) {
            order.push_back("timer");
            break;
        }
    }
    std::string seen;
    for (const std::string& item : order) seen += (seen.empty() ? "" : ", ") + item;
    c.expect(seen == "app 1, app 2, quit 5, timer", "order was: " + seen);
    (void)user.kill_timer(window, 7);
    (void)user.destroy_window(window);
}

// A destroyed window is gone: not found, posting to it fails, its timers went with it.
void check_window_lifetime(const Platform& p, Environment&, Check& c) {
    User& user = p.user;
    use_classes(p);
    const WindowHandle window = user.create_window(0, SECOND_CLASS, u"KESTRO Ondrivel", WS_POPUP_STYLE);
    if (!c.expect(static_cast<bool>(window), "window creation")) return;
    c.expect(user.set_coalescable_timer(window, 3, 1000, 100), "timer");
    c.expect(user.destroy_window(window), "destroy");
    c.expect(!user.find_window(SECOND_CLASS), "a destroyed window was found");
    c.expect(!user.post_message(window, PROBE_MSG, 0, 0), "posting to a destroyed window succeeded");
    c.expect(!user.kill_timer(window, 3), "a destroyed window's timer was still there");
    c.expect(!user.set_coalescable_timer(window, 3, 1000, 100), "a timer was set on a destroyed window");
}

// The display-state registration. Whether Windows sends the current state at once is not
// settled by the documentation: none or one such message are both allowed.
void check_display_state_registration(const Platform& p, Environment& env, Check& c) {
    User& user = p.user;
    use_classes(p);
    const WindowHandle window = user.create_window(0, FIRST_CLASS, u"KESTRO Ondrivel", WS_POPUP_STYLE);
    if (!c.expect(static_cast<bool>(window), "window creation")) return;
    const PowerNotifyHandle power = user.register_display_state_notification(window);
    c.expect(static_cast<bool>(power), "registration refused");
    (void)user.post_message(window, PROBE_MSG, 0, 0);
    (void)pump_until(p, env, window, [] { return seen_first.probes > 0; });
    c.expect(seen_first.display_states <= 1, num(seen_first.display_states) + " display-state messages at registration");
    c.info("display-state messages at registration: " + num(seen_first.display_states));
    if (power) c.expect(user.unregister_power_notification(power), "unregister");
    (void)user.destroy_window(window);
}

std::string guid_text(const Guid& guid) {
    char text[40];
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", guid.data1, guid.data2, guid.data3,
                  guid.data4[0], guid.data4[1], guid.data4[2], guid.data4[3], guid.data4[4], guid.data4[5], guid.data4[6],
                  guid.data4[7]);
    std::string out = text;
    if (guid == GUID_SESSION_DISPLAY_STATUS_ID) out += " (GUID_SESSION_DISPLAY_STATUS)";
    if (guid == GUID_CONSOLE_DISPLAY_STATE_ID) out += " (GUID_CONSOLE_DISPLAY_STATE)";
    return out;
}

std::string describe(const Delivery& delivery) {
    std::string text = delivery.sent ? "sent" : "not sent";
    if (!delivery.source.empty()) text += " (" + delivery.source + ")";
    text += delivery.during_registration ? ", inside the registration call" : ", after the registration call";
    if (!delivery.setting) return text + ", no readable record";
    text += ", setting " + guid_text(*delivery.setting) + ", DataLength " + num(delivery.data_length);
    if (delivery.state) {
        static const char* const NAMES[] = {"off", "on", "dimmed"};
        text +=
            ", state " + num(*delivery.state) + (*delivery.state <= 2 ? std::string(" (") + NAMES[*delivery.state] + ")" : "");
    }
    return text;
}

// Registers for the display state and waits up to 3 s for notifications, noting how each
// arrived; the registration is undone.
std::vector<Delivery> deliveries_at_registration(const Platform& p, Environment& env, Check& c) {
    User& user = p.user;
    use_classes(p);
    const WindowHandle window = user.create_window(0, FIRST_CLASS, u"KESTRO Ondrivel", WS_POPUP_STYLE);
    if (!c.expect(static_cast<bool>(window), "window creation")) return {};
    watching_platform = &p;
    watching_env = &env;
    registering = true;
    const PowerNotifyHandle power = user.register_display_state_notification(window);
    registering = false;
    if (c.expect(static_cast<bool>(power), "registration refused")) {
        (void)pump_until(p, env, window, [] { return !seen_first.deliveries.empty(); });
        // Then what was already on its way: more than one may come while the state changes.
        (void)user.post_message(window, PROBE_MSG, 0, 0);
        (void)pump_until(p, env, window, [] { return seen_first.probes > 0; });
        c.expect(user.unregister_power_notification(power), "unregister");
    }
    watching_platform = nullptr;
    watching_env = nullptr;
    (void)user.destroy_window(window);
    return seen_first.deliveries;
}

// How the system tells the display state right after registration. The program reads a
// record only from a message sent from another thread (in_send_message), so each one the
// system sends must arrive so, with the record of the state: DataLength 4, a state 0, 1 or 2.
// The documentation does not say that one comes at all; when none does, there is nothing to
// look at.
void check_display_state_delivery(const Platform& p, Environment& env, Check& c) {
    env.provide_display_state();
    const std::vector<Delivery> deliveries = deliveries_at_registration(p, env, c);
    for (std::size_t i = 0; i < deliveries.size(); ++i) {
        const Delivery& delivery = deliveries[i];
        c.info("notification " + num(static_cast<long long>(i + 1)) + ": " + describe(delivery));
        c.expect(delivery.sent,
                 "a notification came not sent: the program reads the display state only from a message "
                 "sent from another thread, so it would ignore this one");
        c.expect(delivery.setting && delivery.data_length == 4 && delivery.state && *delivery.state <= 2,
                 "a notification without a display state in its record");
    }
    if (deliveries.empty() && c.passed()) c.cannot_run("no display-state notification came within 3 s of the registration");
}
// Wine sends no power-setting notification, not even at registration.
void check_display_state_delivery_on_wine(const Platform& p, Environment& env, Check& c) {
    const std::vector<Delivery> deliveries = deliveries_at_registration(p, env, c);
    c.info("notifications at registration: " + num(static_cast<long long>(deliveries.size())));
    c.expect(deliveries.empty(), "Wine sent one: " + (deliveries.empty() ? std::string() : describe(deliveries[0])));
}

// A window of the caller's own may let a message through its filter, and still gets the
// message.
void check_message_filter(const Platform& p, Environment& env, Check& c) {
    User& user = p.user;
    use_classes(p);
    const WindowHandle window = user.create_window(0, FIRST_CLASS, u"KESTRO Ondrivel", WS_POPUP_STYLE);
    if (!c.expect(static_cast<bool>(window), "window creation")) return;
    c.expect(user.allow_message_from_lower_integrity(window, PROBE_MSG), "refused for a window of its own");
    c.expect(user.post_message(window, PROBE_MSG, 3, 4), "post");
    c.expect(pump_until(p, env, window, [] { return seen_first.probes == 1; }), "the allowed message was not delivered");
    c.expect(user.destroy_window(window), "destroy");
}

// A destroyed window has no filter to change. `answer` is what the backend says for one.
void expect_destroyed_window_filter(const Platform& p, Check& c, bool answer, const char* what) {
    use_classes(p);
    const WindowHandle window = p.user.create_window(0, FIRST_CLASS, u"KESTRO Ondrivel", WS_POPUP_STYLE);
    if (!c.expect(static_cast<bool>(window), "window creation")) return;
    (void)p.user.destroy_window(window);
    c.expect(p.user.allow_message_from_lower_integrity(window, PROBE_MSG) == answer, what);
}
void check_message_filter_destroyed_window(const Platform& p, Environment&, Check& c) {
    expect_destroyed_window_filter(p, c, false, "allowed for a destroyed window");
}
// Wine: the call is a stub that answers TRUE for any window.
void check_message_filter_destroyed_window_on_wine(const Platform& p, Environment&, Check& c) {
    expect_destroyed_window_filter(p, c, true, "Wine refused a destroyed window");
}

void check_monitor_and_dpi(const Platform& p, Environment&, Check& c) {
    const MonitorHandle monitor = p.user.primary_monitor();
    c.expect(static_cast<bool>(monitor), "no primary monitor");
    const std::optional<Rect> work = p.user.monitor_work_area(monitor);
    c.expect(work && work->right > work->left && work->bottom > work->top, "work area");
    if (work) c.info("work area=" + num(work->left) + "," + num(work->top) + "," + num(work->right) + "," + num(work->bottom));
    const std::optional<std::uint32_t> dpi = p.user.monitor_effective_dpi(monitor);
    c.expect(dpi && *dpi >= 96, "effective DPI");
    const std::int32_t small96 = p.user.get_system_metrics_for_dpi(SM_CXSMICON_INDEX, 96);
    const std::int32_t small192 = p.user.get_system_metrics_for_dpi(SM_CXSMICON_INDEX, 192);
    c.expect(small96 >= 16 && small192 >= small96, "small icon sizes " + num(small96) + ", " + num(small192));
    c.info("dpi=" + num(dpi.value_or(0)) + " small icon=" + num(small96) + "/" + num(small192) +
           " menu drop=" + num(p.user.get_system_metrics(SM_MENUDROPALIGNMENT_INDEX)));
    c.info(std::string("per-monitor v2 ") + (p.user.set_dpi_awareness_per_monitor_v2() ? "set" : "refused"));
}

// The strip's update: whole, then a dirty rectangle; then shown and made topmost.
void check_layered_window(const Platform& p, Environment&, Check& c) {
    User& user = p.user;
    use_classes(p);
    const WindowHandle window = user.create_window(STRIP_EX_STYLE, SECOND_CLASS, u"KESTRO Ondrivel", WS_POPUP_STYLE);
    if (!c.expect(static_cast<bool>(window), "no window")) return;
    const DcHandle dc = p.gdi.create_compatible_dc();
    const DibSection dib = p.gdi.create_dib_section(dc, 40, 20);
    if (c.expect(dc && dib.bitmap, "drawing objects")) {
        for (int i = 0; i < 40 * 20; ++i) {  // premultiplied grey at alpha 200
            dib.pixels[i * 4 + 0] = 100;
            dib.pixels[i * 4 + 1] = 100;
            dib.pixels[i * 4 + 2] = 100;
            dib.pixels[i * 4 + 3] = 200;
        }
        const GdiObjectHandle previous = p.gdi.select_object(dc, gdi_object(dib.bitmap));
        c.expect(user.update_layered_window(window, Point{30, 40}, Size{40, 20}, dc, std::nullopt), "whole update");
        c.expect(user.update_layered_window(window, Point{30, 40}, Size{40, 20}, dc, Rect{10, 0, 20, 20}), "dirty update");
        (void)user.show_window(window, SW_SHOWNOACTIVATE_CMD);
        c.expect(user.set_topmost(window), "topmost");
        (void)p.gdi.select_object(dc, previous);
        (void)p.gdi.delete_object(gdi_object(dib.bitmap));
    }
    if (dc) (void)p.gdi.delete_dc(dc);
    (void)user.destroy_window(window);
}

// Menus with a submenu and a radio mark; destroying the menu takes the submenu. An icon from
// a mask and a colour bitmap, which may be deleted once the icon is made.
void check_menu_and_icon(const Platform& p, Environment&, Check& c) {
    User& user = p.user;
    const MenuHandle menu = user.create_popup_menu();
    const MenuHandle submenu = user.create_popup_menu();
    if (!c.expect(menu && submenu, "menus")) return;
    c.expect(user.append_menu(menu, MF_STRING_FLAG | MF_GRAYED_FLAG, 0, u"KESTRO Ondrivel 0.1.0"), "title");
    c.expect(user.append_menu(menu, MF_SEPARATOR_FLAG, 0, u""), "separator");
    c.expect(user.append_menu(submenu, MF_STRING_FLAG, 10, u"右下") && user.append_menu(submenu, MF_STRING_FLAG, 11, u"左下"),
             "submenu items");
    c.expect(user.append_submenu(menu, MF_STRING_FLAG, submenu, u"Position"), "submenu");
    c.expect(user.check_menu_radio_item(submenu, 10, 11, 11), "radio mark");
    c.expect(user.destroy_menu(menu), "destroy menu");
    c.expect(!user.destroy_menu(submenu), "the submenu outlived its menu");

    const DibSection color = p.gdi.create_dib_section(DcHandle{}, 16, 16);
    const std::vector<std::uint8_t> zeros(32, 0);
    const BitmapHandle mask = p.gdi.create_monochrome_bitmap(16, 16, zeros);
    if (c.expect(color.bitmap && mask, "icon bitmaps")) {
        const IconHandle icon = user.create_icon_indirect(mask, color.bitmap);
        c.expect(static_cast<bool>(icon), "icon");
        c.expect(p.gdi.delete_object(gdi_object(color.bitmap)) && p.gdi.delete_object(gdi_object(mask)),
                 "the icon's bitmaps could not be deleted");
        if (icon) c.expect(user.destroy_icon(icon), "destroy icon");
        if (icon) c.expect(!user.destroy_icon(icon), "an icon destroyed twice");
    }
}

// in_send_message is true only while a message sent from another thread is handled, as
// the system sends its notifications: not for a posted message, not for one this thread
// sends itself (WM_CREATE from inside create_window), not outside any message.
void check_in_send_message(const Platform& p, Environment& env, Check& c) {
    User& user = p.user;
    use_classes(p);
    c.expect(!user.in_send_message(), "outside any message");
    const WindowHandle window = user.create_window(0, FIRST_CLASS, u"KESTRO Ondrivel", WS_POPUP_STYLE);
    if (!c.expect(static_cast<bool>(window), "window creation")) return;
    c.expect(seen_first.creates == 1 && !seen_first.create_in_send, "WM_CREATE, sent by this thread, counted as sent");
    c.expect(user.post_message(window, PROBE_MSG, 1, 2), "post");
    c.expect(pump_until(p, env, window, [] { return seen_first.probes == 1; }), "posted message not delivered");
    c.expect(!seen_first.probe_in_send, "a posted message counted as sent");
    const std::intptr_t result = env.send_from_another_thread(window, PROBE_MSG, 3, -4);
    c.expect(result == 42 && seen_first.probes == 2, "the sent message was not handled (result " + num(result) + ")");
    c.expect(seen_first.probe_in_send, "a message sent from another thread not counted as sent");
    c.expect(seen_first.probe_wparam == 3 && seen_first.probe_lparam == -4, "the sent message arrived changed");
    c.expect(!user.in_send_message(), "after the sent message");
    (void)user.destroy_window(window);
}

// The cursor is somewhere on the virtual screen, in screen coordinates.
void check_cursor_position(const Platform& p, Environment&, Check& c) {
    const std::optional<Point> at = p.user.cursor_position();
    if (!c.expect(at.has_value(), "no cursor position")) return;
    const Rect screen{p.user.get_system_metrics(SM_XVIRTUALSCREEN_INDEX), p.user.get_system_metrics(SM_YVIRTUALSCREEN_INDEX),
                      p.user.get_system_metrics(SM_XVIRTUALSCREEN_INDEX) + p.user.get_system_metrics(SM_CXVIRTUALSCREEN_INDEX),
                      p.user.get_system_metrics(SM_YVIRTUALSCREEN_INDEX) + p.user.get_system_metrics(SM_CYVIRTUALSCREEN_INDEX)};
    c.info("cursor=" + num(at->x) + "," + num(at->y) + " screen=" + num(screen.left) + "," + num(screen.top) + "," +
           num(screen.right) + "," + num(screen.bottom));
    c.expect(at->x >= screen.left && at->x < screen.right && at->y >= screen.top && at->y < screen.bottom,
             "the cursor is off the virtual screen");
}

// The popup menu as the program opens it: the foreground to its window first (which the
// system may refuse to a background process: either answer is allowed), then the menu with
// TPM_RETURNCMD. Closed without a choice (WM_CANCELMODE at its owner, whose default handling
// ends the menu), it answers 0. Neither a destroyed menu nor a destroyed window opens or
// takes anything.
void check_popup_menu(const Platform& p, Environment& env, Check& c) {
    User& user = p.user;
    use_classes(p);
    const WindowHandle window = user.create_window(0, FIRST_CLASS, u"KESTRO Ondrivel", WS_POPUP_STYLE);
    const WindowHandle gone = user.create_window(0, SECOND_CLASS, u"KESTRO Ondrivel", WS_POPUP_STYLE);
    const MenuHandle menu = user.create_popup_menu();
    if (!c.expect(window && gone && menu, "window and menu")) return;
    (void)user.destroy_window(gone);
    c.expect(user.append_menu(menu, MF_STRING_FLAG, 10, u"Ten") && user.append_menu(menu, MF_STRING_FLAG, 11, u"Eleven"),
             "items");
    c.info(std::string("set_foreground_window ") + (user.set_foreground_window(window) ? "taken" : "refused"));
    c.expect(!user.set_foreground_window(gone), "a destroyed window became the foreground");

    constexpr std::uint32_t FLAGS = TPM_RIGHTBUTTON_FLAG | TPM_NONOTIFY_FLAG | TPM_RETURNCMD_FLAG;
    c.expect(user.post_message(window, WM_CANCELMODE_MSG, 0, 0), "post");
    const std::uint32_t dismissed = user.track_popup_menu(menu, FLAGS, 100, 100, window);
    c.expect(dismissed == 0, "a menu closed without a choice answered " + num(dismissed));
    // Whether the message reaches the owner's procedure is the menu loop's business (Wine's
    // takes it itself; the sim has no loop and leaves it queued): what is left is handled.
    const int cancels_inside = seen_first.cancels;
    c.expect(user.post_message(window, PROBE_MSG, 0, 0), "post");
    c.expect(pump_until(p, env, window, [] { return seen_first.probes > 0; }), "the queue after the menu");
    c.info("WM_CANCELMODE at the owner: " + num(cancels_inside) + " inside the menu, " +
           num(seen_first.cancels - cancels_inside) + " after it");
    c.expect(seen_first.cancels <= 1, "WM_CANCELMODE handled " + num(seen_first.cancels) + " times");

    const MenuHandle destroyed = user.create_popup_menu();
    c.expect(user.destroy_menu(destroyed), "destroy menu");
    c.expect(user.track_popup_menu(destroyed, FLAGS, 100, 100, window) == 0, "a destroyed menu answered a choice");
    c.expect(user.destroy_menu(menu), "destroy menu");
    (void)user.destroy_window(window);
}

// Add, set the version, modify the tooltip, set the focus, delete; a second delete of the same
// icon fails.
void check_notify_icon(const Platform& p, Environment&, Check& c) {
    User& user = p.user;
    use_classes(p);
    const WindowHandle window = user.create_window(0, FIRST_CLASS, u"KESTRO Ondrivel", WS_POPUP_STYLE);
    if (!c.expect(static_cast<bool>(window), "no window")) return;
    NotifyIconRecord record;
    record.window = window;
    record.uid = 1;
    record.flags = NIF_MESSAGE_FLAG | NIF_TIP_FLAG | NIF_SHOWTIP_FLAG;
    record.callback_message = WM_APP_MSG + 1;
    const std::u16string_view tip = u"KESTRO Ondrivel";
    std::copy(tip.begin(), tip.end(), record.tip.begin());
    const bool added = p.shell.notify_icon(NotifyAction::Add, record);
    c.expect(added, "add");
    if (added) {
        record.version = NOTIFYICON_VERSION_4_VALUE;
        c.expect(p.shell.notify_icon(NotifyAction::SetVersion, record), "set version");
        // The tooltip sent again with NIF_SHOWTIP, as every modify does; then the focus back to
        // the notification area, whose answer the program does not use (the icon stays).
        record.flags = NIF_TIP_FLAG | NIF_SHOWTIP_FLAG;
        c.expect(p.shell.notify_icon(NotifyAction::Modify, record), "modify the tooltip");
        c.info(std::string("set focus ") + (p.shell.notify_icon(NotifyAction::SetFocus, record) ? "taken" : "refused"));
        c.expect(p.shell.notify_icon(NotifyAction::Delete, record), "delete");
        c.expect(!p.shell.notify_icon(NotifyAction::Delete, record), "deleted twice");
    }
    (void)user.destroy_window(window);
}

const ContractCheck USER[] = {
    {"windows_and_messages", &check_windows_and_messages},
    {"class_registered_twice", &check_class_registered_twice},
    {"message_order", &check_message_order},
    {"window_lifetime", &check_window_lifetime},
    {"display_state_registration", &check_display_state_registration},
    {"display_state_delivery", &check_display_state_delivery, "Wine sends no power-setting notification",
     &check_display_state_delivery_on_wine},
    {"message_filter", &check_message_filter},
    {"message_filter_destroyed_window", &check_message_filter_destroyed_window,
     "Wine's ChangeWindowMessageFilterEx is a stub that answers TRUE for any window",
     &check_message_filter_destroyed_window_on_wine},
    {"monitor_and_dpi", &check_monitor_and_dpi},
    {"layered_window", &check_layered_window},
    {"in_send_message", &check_in_send_message},
    {"cursor_position", &check_cursor_position},
    {"menu_and_icon", &check_menu_and_icon},
    {"popup_menu", &check_popup_menu},
    {"notify_icon", &check_notify_icon},
};

}  // namespace

std::span<const ContractCheck> user_checks() { return USER; }

}  // namespace ondrivel::contract
