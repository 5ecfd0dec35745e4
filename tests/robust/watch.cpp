#include "robust/watch.hpp"

#include <algorithm>
#include <cstdio>

#include "app/app_state.hpp"
#include "app/startup.hpp"
#include "platform/constants.hpp"
#include "tray/tray.hpp"

namespace ondrivel::robust {

namespace {
constexpr std::size_t KEPT_VIOLATIONS = 12;
}  // namespace

Watch::Watch(sim::SimWindows& sim) : sim_(sim) {
    sim_.user.after_dispatch = [this](const Message& message) { after_dispatch(message); };
}

Watch::~Watch() { sim_.user.after_dispatch = nullptr; }

void Watch::violation(std::string text) {
    ++violation_count;
    if (violations.size() < KEPT_VIOLATIONS) violations.push_back(std::move(text));
}

WindowHandle Watch::last_of_class(std::u16string_view class_name) const {
    WindowHandle found;
    for (const auto& [value, window] : sim_.user.windows)
        if (window.class_name == class_name) found = WindowHandle{value};
    return found;
}

WindowHandle Watch::control() const { return last_of_class(CONTROL_CLASS); }
WindowHandle Watch::strip_window() const { return last_of_class(OVERLAY_CLASS); }

const sim::SimTimer* Watch::refresh_timer() const {
    const WindowHandle window = control();
    const auto it = std::find_if(sim_.user.timers.begin(), sim_.user.timers.end(), [window](const sim::SimTimer& timer) {
        return timer.window == window && timer.id == REFRESH_TIMER_ID;
    });
    return it == sim_.user.timers.end() ? nullptr : &*it;
}

bool Watch::icon_present() const {
    const WindowHandle window = control();
    return window && sim_.shell.find(window, TRAY_ICON_UID) != nullptr;
}

bool Watch::icon_delete_refused() const {
    const WindowHandle window = control();
    const sim::ShellIcon* icon = window ? sim_.shell.find(window, TRAY_ICON_UID) : nullptr;
    return icon != nullptr && icon->delete_refused;
}

bool Watch::strip_visible() const {
    const sim::SimWindow* strip = sim_.window(strip_window());
    return strip != nullptr && strip->alive && strip->visible;
}

bool Watch::strip_destroy_refused() const {
    const sim::SimWindow* strip = sim_.window(strip_window());
    return strip != nullptr && strip->destroy_refused;
}

bool Watch::loop_entered() const { return dispatched_ || sim_.count("User.get_message") > 0; }

void Watch::after_dispatch(const Message& message) {
    dispatched_ = true;
    ++messages;
    if (message.window == control() && message.message == WM_TIMER_MSG && message.wparam == REFRESH_TIMER_ID) ++ticks;
    char what[64];
    std::snprintf(what, sizeof what, "message 0x%X (#%zu)", message.message, messages);
    check(what);
}

void Watch::check(std::string_view after) {
    const auto broken = [&](std::string_view what) { violation("after " + std::string(after) + ": " + std::string(what)); };
    if (icon_present()) icon_lost_ = false;
    const sim::SimTimer* timer = refresh_timer();
    const bool armed = timer != nullptr;
    const bool kill_refused = timer != nullptr && timer->kill_refused;
    const sim::SimWindow* strip = sim_.window(strip_window());
    const bool show_ignored = strip != nullptr && strip->show_ignored;
    const bool had_app = with_app([&](App& app) {
        if (app.readings.gpu.size() != app.samplers.gpu_sampler.adapters.size()) {
            broken("readings.gpu has " + std::to_string(app.readings.gpu.size()) + " entries for " +
                   std::to_string(app.samplers.gpu_sampler.adapters.size()) + " adapters");
        }
        if (app.timer_running != armed && !(armed && kill_refused)) {
            broken(app.timer_running ? "timer_running set but no refresh timer armed"
                                     : "a refresh timer armed but timer_running clear");
        }
        const bool present = icon_present();
        if (present != app.tray.added && !(app.tray.added && icon_lost_)) {
            broken(app.tray.added ? "tray.added set but no icon in the notification area"
                                  : "an icon in the notification area but tray.added clear");
        }
        if (strip_visible() != app.visible && !show_ignored) {
            broken(app.visible ? "visible set but the strip window hidden" : "visible clear but the strip window shown");
        }
    });
    if (had_app) return;
    const sim::SimWindow* window = sim_.window(control());
    if (window != nullptr && window->alive) broken("the control window lives but the App is not in the holder");
    if (armed && !kill_refused) broken("a refresh timer armed with no App");
    if (icon_present() && !icon_delete_refused()) broken("an icon in the notification area with no App");
    if (strip_visible() && !strip_destroy_refused()) broken("the strip window shown with no App");
}

}  // namespace ondrivel::robust
