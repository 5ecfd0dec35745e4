#include "app/app_state.hpp"

#include <utility>

namespace ondrivel {

namespace {

enum class CellLifecycle : std::uint8_t { NotYetInitialised, Alive, Destroyed };

// Kept apart from the holder and trivially destructible, so it still answers while (and
// after) the holder's own thread-exit destructor runs.
thread_local CellLifecycle t_lifecycle = CellLifecycle::NotYetInitialised;

struct AppCell {
    bool in_use = false;
    std::optional<App> app;

    AppCell() = default;
    AppCell(const AppCell&) = delete;
    AppCell& operator=(const AppCell&) = delete;
    // The thread-exit action: no handler may reach the App from here on, and an App the
    // message loop left behind (GetMessage failed) is still released in order.
    ~AppCell() {
        t_lifecycle = CellLifecycle::Destroyed;
        if (app) {
            in_use = true;
            teardown(*app);
            app.reset();
        }
    }
};

// The holder of this thread; null once the thread has begun to end.
AppCell* live_cell() {
    if (t_lifecycle == CellLifecycle::Destroyed) return nullptr;
    // Constructed on the first use, which also registers its destructor for thread exit.
    thread_local AppCell app_cell;
    t_lifecycle = CellLifecycle::Alive;
    return &app_cell;
}

}  // namespace

App* acquire_app() {
    AppCell* cell = live_cell();
    if (cell == nullptr || cell->in_use) return nullptr;
    cell->in_use = true;
    if (!cell->app) {
        cell->in_use = false;
        return nullptr;
    }
    return &*cell->app;
}

void release_app() {
    if (AppCell* cell = live_cell()) cell->in_use = false;
}

std::optional<App> take_app() {
    AppCell* cell = live_cell();
    if (cell == nullptr || cell->in_use || !cell->app) return std::nullopt;
    std::optional<App> out(std::in_place, std::move(*cell->app));
    cell->app.reset();
    return out;
}

void put_app(App&& app) {
    AppCell* cell = live_cell();
    if (cell == nullptr || cell->app) {
        // Nowhere to keep it: release it now rather than leave its handles to nobody.
        teardown(app);
        return;
    }
    cell->app.emplace(std::move(app));
}

bool stop_timer(const App& app, std::uintptr_t id, bool armed) {
    if (armed) (void)app.platform.user.kill_timer(app.control_hwnd, id);
    return false;
}

void teardown(App& app) {
    const Platform& platform = app.platform;
    app.timer_running = stop_timer(app, REFRESH_TIMER_ID, app.timer_running);
    app.icon_retry_running = stop_timer(app, ICON_RETRY_TIMER_ID, app.icon_retry_running);
    app.power_notify.reset();
    remove_tray_icon(platform, app.tray);
    app.overlay_hwnd.reset();
    close_samplers(app.samplers);        // the processor's query, the adapter list, the engine sampler
    release_strip(platform, app.strip);  // drawing objects, then mask, layouts and last cells
    app.tray.icon.reset();
    app.readings = {};
}

}  // namespace ondrivel
