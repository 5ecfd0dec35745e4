#include "app/run_state.hpp"

#include "engines/readings.hpp"
#include "platform/constants.hpp"

namespace ondrivel {

void apply_run_state(App& app) {
    User& user = app.platform.user;
    const bool refresh = app.visible && app.display_on;
    if (refresh && !app.timer_running) {
        // No reading after the pause may span the time the timer was stopped.
        reset_baselines(app.platform, app.samplers);
        // A timer that could not be armed is not running: the next call tries again, and
        // teardown has nothing to kill.
        app.timer_running =
            user.set_coalescable_timer(app.control_hwnd, REFRESH_TIMER_ID, REFRESH_PERIOD_MS, REFRESH_TOLERANCE_MS);
    } else if (!refresh) {
        app.timer_running = stop_timer(app, REFRESH_TIMER_ID, app.timer_running);
    }
    (void)user.show_window(app.overlay_hwnd.get(), app.visible ? SW_SHOWNOACTIVATE_CMD : SW_HIDE_CMD);
}

void set_display_on(App& app, std::uint32_t display_state) {
    app.display_on = display_state != 0;
    apply_run_state(app);
}

}  // namespace ondrivel
