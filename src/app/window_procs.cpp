#include "app/window_procs.hpp"

#include <cstddef>

#include "adapters/adapters.hpp"
#include "app/app_actions.hpp"
#include "app/menu.hpp"
#include "app/run_state.hpp"
#include "engines/readings.hpp"
#include "platform/constants.hpp"
#include "platform/power_broadcast.hpp"
#include "tray/tray.hpp"

namespace ondrivel {

void refresh_tick(App& app) {
    if (update_readings(app.platform, app.samplers, app.readings) == ReadingsChange::Relayout) {
        relayout(app);
    } else {
        redraw(app);
    }
}

void display_changed(App& app) {
    GpuSampler& gpu = app.samplers.gpu_sampler;
    if (rediscover_adapters(app.platform.kmt, gpu) == AdapterListChange::Replaced) reset_gpu_readings(gpu, app.readings);
    relayout(app);
}

std::optional<std::uint32_t> session_display_state(std::intptr_t lparam) {
    if (lparam == 0) return std::nullopt;
    const auto* record = reinterpret_cast<const std::uint8_t*>(lparam);
    if (!(power_setting_guid(record) == GUID_SESSION_DISPLAY_STATUS_ID)) return std::nullopt;
    return power_setting_dword(record);
}

std::optional<std::uint32_t> delivered_display_state(const Platform& platform, std::intptr_t lparam) {
    // Any program can post WM_POWERBROADCAST, or send it with an lParam of its own: only a
    // sent message can carry a record from the system, and it is read only once its memory,
    // the header and then the DataLength bytes it announces, is known to be readable.
    if (lparam == 0 || !platform.user.in_send_message()) return std::nullopt;
    const auto address = static_cast<std::uintptr_t>(lparam);
    if (!platform.kernel.memory_readable(address, POWER_SETTING_HEADER_SIZE)) return std::nullopt;
    const std::uint32_t data_length = power_setting_data_length(reinterpret_cast<const std::uint8_t*>(address));
    if (!platform.kernel.memory_readable(address, POWER_SETTING_HEADER_SIZE + std::size_t{data_length})) return std::nullopt;
    return session_display_state(lparam);
}

namespace {

constexpr std::intptr_t TRUE_RESULT = 1;

// Applies a display state the system sent. Whatever was kept is older and goes with it.
void apply_display_state(WindowContext& context, App& app, std::uint32_t state) {
    context.pending_display_state.reset();
    set_display_on(app, state);
}

// The kept display state, if there is one and the App is free.
void apply_kept_display_state(WindowContext& context) {
    if (!context.pending_display_state) return;
    const std::uint32_t state = *context.pending_display_state;
    (void)with_app([&](App& app) { apply_display_state(context, app, state); });
}

std::intptr_t on_power_broadcast(WindowContext& context, WindowHandle window, std::uintptr_t wparam, std::intptr_t lparam) {
    const Platform& platform = context.platform;
    if (wparam == PBT_POWERSETTINGCHANGE_EVENT) {
        if (const std::optional<std::uint32_t> state = delivered_display_state(platform, lparam)) {
            // The system sends this while a handler may hold the App (it can come in through a
            // call that handler makes). The state is only told again when it changes, so it is
            // kept, to be applied once the App is free, instead of being dropped: at the end of
            // the handler that holds it, or from the queue when no handler does.
            if (!with_app([&](App& app) { apply_display_state(context, app, *state); })) {
                context.pending_display_state = *state;
                (void)platform.user.post_message(window, WM_APP_DISPLAY_STATE, 0, 0);
            }
        }
    } else if (wparam == PBT_APMRESUMEAUTOMATIC_EVENT) {
        // After sleep, a reading must not span the time asleep; the timer stays as it is.
        (void)with_app([](App& app) { reset_baselines(app.platform, app.samplers); });
    }
    return TRUE_RESULT;
}

void on_tray_event(WindowContext& context, WindowHandle window, std::uintptr_t wparam, std::intptr_t lparam) {
    const Platform& platform = context.platform;
    // The message's format depends on whether the shell took version 4, which the App knows.
    IconEvent event;
    (void)with_app([&](App& app) {
        event = decode_icon_event(app.tray.version_4, wparam, lparam);
        if (event.action == IconAction::Toggle) {
            app.visible = !app.visible;
            apply_run_state(app);
        }
    });
    // One menu at a time: requests that the open menu's modal loop dispatches (a burst of
    // clicks) do nothing, whether or not the system would show a menu within a menu.
    if (event.action != IconAction::Menu || context.menu_open) return;
    // The old format carries no anchor: the menu opens where the mouse is.
    const std::optional<Point> at = event.anchor ? event.anchor : platform.user.cursor_position();
    if (!at) return;
    context.menu_open = true;
    show_tray_menu(platform, window, at->x, at->y);
    context.menu_open = false;
}

std::intptr_t dispatch_control_message(WindowContext& window_context, WindowHandle window, std::uint32_t message,
                                       std::uintptr_t wparam, std::intptr_t lparam) {
    const Platform& platform = window_context.platform;
    User& user = platform.user;

    switch (message) {
        case WM_NULL_MSG:
            return user.default_window_proc(window, message, wparam, lparam);
        case WM_DESTROY_MSG:
            // Only a free holder gives the App up; one in use is torn down when run_program ends.
            if (std::optional<App> app = take_app()) teardown(*app);
            window_context.control_window_destroyed = true;
            user.post_quit_message(0);
            return 0;
        case WM_SETTINGCHANGE_MSG:
            if (wparam != SPI_SETWORKAREA_ACTION) return user.default_window_proc(window, message, wparam, lparam);
            (void)with_app([](App& app) { relayout(app); });
            return 0;
        case WM_APP_RELAYOUT:
            (void)with_app([](App& app) { relayout(app); });
            return 0;
        case WM_DISPLAYCHANGE_MSG:
            (void)with_app([](App& app) { display_changed(app); });
            return 0;
        case WM_COMMAND_MSG:
            (void)with_app([&](App& app) { run_command(app, static_cast<std::uint16_t>(wparam & 0xFFFF)); });
            return 0;
        case WM_TIMER_MSG:
            if (wparam == ICON_RETRY_TIMER_ID) {
                (void)with_app([](App& app) { retry_icon(app); });
                return 0;
            }
            if (wparam != REFRESH_TIMER_ID) return user.default_window_proc(window, message, wparam, lparam);
            (void)with_app([](App& app) { refresh_tick(app); });
            return 0;
        case WM_POWERBROADCAST_MSG:
            return on_power_broadcast(window_context, window, wparam, lparam);
        case WM_APP_TRAY:
            on_tray_event(window_context, window, wparam, lparam);
            return 0;
        case WM_APP_DISPLAY_STATE:
            // Only a state the system sent counts; the message itself carries nothing. The kept
            // state is applied after this message as after every other.
            return 0;
        case WM_APP_SHOW:
            (void)with_app([](App& app) {
                app.visible = true;
                apply_run_state(app);
            });
            return 0;
        default:
            break;
    }
    if (window_context.taskbar_created_msg != 0 && message == window_context.taskbar_created_msg) {
        // The shell restarted and lost every icon.
        (void)with_app([](App& app) { add_icon(app); });
        return 0;
    }
    return user.default_window_proc(window, message, wparam, lparam);
}

}  // namespace

std::intptr_t control_window_proc(void* context, WindowHandle window, std::uint32_t message, std::uintptr_t wparam,
                                  std::intptr_t lparam) {
    if (context == nullptr) return 0;
    WindowContext& window_context = *static_cast<WindowContext*>(context);
    const std::intptr_t result = dispatch_control_message(window_context, window, message, wparam, lparam);
    // A display state kept while the App was in use waits for nothing else: it is applied as
    // soon as the App is free, which may be now that this message's handler let it go.
    apply_kept_display_state(window_context);
    return result;
}

std::intptr_t overlay_window_proc(void* context, WindowHandle window, std::uint32_t message, std::uintptr_t wparam,
                                  std::intptr_t lparam) {
    if (context == nullptr) return 0;
    const WindowContext& window_context = *static_cast<const WindowContext*>(context);
    User& user = window_context.platform.user;
    switch (message) {
        case WM_MOUSEACTIVATE_MSG:
            return MA_NOACTIVATE_RESULT;
        case WM_NCHITTEST_MSG:
            return HTTRANSPARENT_RESULT;
        case WM_CLOSE_MSG:
            // Anyone can send the strip WM_CLOSE; its default handling would destroy the window.
            // Only the program's teardown does that.
            return 0;
        case WM_SYSCOMMAND_MSG:
            // Nor is the strip ever moved, sized or closed through its system menu: the default
            // handling of SC_MOVE or SC_SIZE, which anyone can send, runs a modal loop of the
            // system's that need not hand back the quit message.
            return 0;
        case WM_DPICHANGED_MSG:
            // The strip always follows the primary monitor's DPI; the suggested rectangle is not
            // ours to apply. The control window re-lays out when it gets to the request.
            (void)user.post_message(window_context.control_window, WM_APP_RELAYOUT, 0, 0);
            return 0;
        default:
            return user.default_window_proc(window, message, wparam, lparam);
    }
}

}  // namespace ondrivel
