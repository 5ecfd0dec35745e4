#include "app/app_actions.hpp"

#include "render/cells.hpp"
#include "render/draw.hpp"
#include "render/layout.hpp"
#include "tray/tray.hpp"

namespace ondrivel {

namespace {
// The cells from the readings as they are now, for one layout or draw.
StripInputs strip_inputs(const App& app) {
    return StripInputs{build_cells(app.readings, app.samplers.gpu_sampler.adapters), app.overlay_hwnd.get(), app.corner};
}
}  // namespace

void relayout(App& app) {
    app.dpi = relayout_strip(app.platform, app.strip, strip_inputs(app));
    refresh_tray_icon(app.platform, app.tray, app.dpi);
    keep_strip_on_top(app.platform, app.overlay_hwnd.get());
}

void redraw(App& app) {
    draw_overlay(app.platform, app.strip, strip_inputs(app));
    if (app.strip.relayout_wanted) relayout(app);  // a detail text outgrew its box
}

namespace {
constexpr std::uint32_t ICON_RETRY_TOLERANCE_MS = 500;
}  // namespace

void add_icon(App& app) {
    add_tray_icon(app.platform, app.tray, app.dpi);
    const std::optional<std::uint32_t> delay = icon_retry_delay_ms(app.tray);
    if (!delay) {
        app.icon_retry_running = stop_timer(app, ICON_RETRY_TIMER_ID, app.icon_retry_running);
        return;
    }
    // Setting the timer again replaces it with the new interval. One that cannot be armed is
    // not running; the next "TaskbarCreated" still tries.
    app.icon_retry_running =
        app.platform.user.set_coalescable_timer(app.control_hwnd, ICON_RETRY_TIMER_ID, *delay, ICON_RETRY_TOLERANCE_MS);
}

void retry_icon(App& app) {
    // The icon came meanwhile (with "TaskbarCreated", whose add stopped the timer): a tick
    // still queued changes nothing.
    if (app.tray.added) return;
    add_icon(app);
}

}  // namespace ondrivel
