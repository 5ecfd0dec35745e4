#include "app/app_actions.hpp"

#include "render/draw.hpp"
#include "render/layout.hpp"
#include "tray/tray.hpp"

namespace ondrivel {

namespace {
StripInputs strip_inputs(const App& app) {
    return StripInputs{app.readings, app.gpu_sampler.adapters, app.overlay_hwnd.get(), app.corner};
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

ReadingsChange update_readings(App& app) { return update_readings(app.platform, app.cpu_sampler, app.gpu_sampler, app.readings); }

void reset_gpu_readings(App& app) { reset_gpu_readings(app.gpu_sampler, app.readings); }

void reset_baselines(App& app) { reset_baselines(app.platform, app.cpu_sampler, app.gpu_sampler); }

}  // namespace ondrivel
