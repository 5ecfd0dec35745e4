#pragma once
// A running program on the simulated Windows without its message loop: both windows, the
// App in this thread's holder after the first showing, and the display-state registration.
// Messages are delivered with sim.send_message; posted ones wait in sim.user.queue.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <functional>
#include <vector>

#include "app/app_state.hpp"
#include "app/startup.hpp"
#include "app/window_procs.hpp"
#include "platform/constants.hpp"
#include "support/sim_fixture.hpp"

namespace ondrivel {

class AppTest : public sim::SimTest {
protected:
    ~AppTest() override {
        if (std::optional<App> app = take_app()) teardown(*app);
        if (control && sim.window(control) != nullptr && sim.window(control)->alive) {
            (void)platform().user.destroy_window(control);
        }
    }

    // What start-up does from the window classes to the display-state registration, with the
    // fixture's own window context. Works on any thread: only the App's holder is per thread.
    void start() {
        User& user = platform().user;
        (void)user.register_class(CONTROL_CLASS, control_window_proc, &context);
        (void)user.register_class(OVERLAY_CLASS, overlay_window_proc, &context);
        context.taskbar_created_msg = user.register_window_message(TASKBAR_CREATED_MESSAGE);
        control = user.create_window(0, CONTROL_CLASS, WINDOW_TITLE, WS_POPUP_STYLE);
        strip_window = user.create_window(STRIP_EX_STYLE, OVERLAY_CLASS, WINDOW_TITLE, WS_POPUP_STYLE);
        context.control_window = control;
        put_app(build_app(platform(), control, strip_window));
        (void)with_app(show_first);
        const PowerNotifyHandle notification = user.register_display_state_notification(control);
        (void)with_app([&](App& app) { app.power_notify = UniquePowerNotify(user, notification); });
    }

    // Runs `look` on the App; fails the test when the holder is in use or empty.
    void inspect(const std::function<void(App&)>& look) {
        const bool ran = with_app(look);
        ASSERT_TRUE(ran) << "no App in the holder";
    }
    [[nodiscard]] bool app_visible() {
        bool visible = false;
        inspect([&](App& app) { visible = app.visible; });
        return visible;
    }
    [[nodiscard]] bool timer_running() {
        bool running = false;
        inspect([&](App& app) { running = app.timer_running; });
        return running;
    }

    std::intptr_t send(std::uint32_t message, std::uintptr_t wparam = 0, std::intptr_t lparam = 0) {
        return sim.send_message(control, message, wparam, lparam);
    }

    // The timer and the strip window as the sim sees them.
    [[nodiscard]] bool timer_armed() const {
        for (const sim::SimTimer& timer : sim.user.timers) {
            if (timer.window == control && timer.id == 1) return true;  // the refresh timer's id
        }
        return false;
    }
    [[nodiscard]] bool strip_shown() { return sim.window(strip_window) != nullptr && sim.window(strip_window)->visible; }

    // WM_POWERBROADCAST for a power setting, sent by the system with its own record.
    std::intptr_t send_power_setting(const Guid& setting, std::uint32_t data_length, std::uint32_t value) {
        std::vector<std::uint8_t> data(data_length, 0);
        std::memcpy(data.data(), &value, std::min<std::size_t>(data_length, sizeof value));
        return sim.send_power_setting(control, setting, data);
    }
    std::intptr_t send_display_state(std::uint32_t value) { return send_power_setting(GUID_SESSION_DISPLAY_STATUS_ID, 4, value); }

    // Delivers what waits in the queue, as the message loop would.
    void dispatch_posted() {
        Message message;
        while (!sim.user.queue.empty() && platform().user.get_message(message) > 0) {
            (void)platform().user.dispatch_message(message);
        }
    }

    // Reference samples restarted so far (the processor sampler reads the system times
    // for each, with the time method the sim's default counters leave it).
    [[nodiscard]] std::size_t baseline_restarts() const { return sim.count("Kernel.system_times"); }

    // Declared first: it outlives the windows the destructor destroys.
    WindowContext context{.platform = platform()};
    WindowHandle control;
    WindowHandle strip_window;
};

}  // namespace ondrivel
