#pragma once
// The application state, its per-thread holder with the access rule, and teardown.
#include <cstdint>
#include <optional>

#include "engines/readings.hpp"
#include "platform/platform.hpp"
#include "platform/user.hpp"
#include "render/layout.hpp"
#include "tray/tray.hpp"

namespace ondrivel {

inline constexpr std::uint32_t WM_APP_TRAY = 0x8001;
inline constexpr std::uint32_t WM_APP_SHOW = 0x8002;
inline constexpr std::uint32_t WM_APP_RELAYOUT = 0x8003;
// Posted by the control window to itself: a display state that came while the App was in use.
inline constexpr std::uint32_t WM_APP_DISPLAY_STATE = 0x8004;
inline constexpr std::uintptr_t REFRESH_TIMER_ID = 1;
// Armed while the shell has not taken the notification icon: each tick tries to add it again.
inline constexpr std::uintptr_t ICON_RETRY_TIMER_ID = 2;

struct App {
    const Platform& platform;
    Samplers samplers{};  // cpu_sampler, gpu_sampler: every sampler, opened and closed together
    Readings readings{};
    OverlaySurface strip{};
    TrayIcon tray{};
    WindowHandle control_hwnd{};  // held, not owned: its destruction starts teardown
    UniqueWindow overlay_hwnd{};  // the strip window
    UniquePowerNotify power_notify{};
    std::uint32_t dpi = 96;
    bool visible = true;
    bool display_on = true;
    bool timer_running = false;
    bool icon_retry_running = false;  // ICON_RETRY_TIMER_ID is armed
    Corner corner = Corner::BottomRight;
};

// The holder's access rule, in two halves: `acquire_app` marks the holder in exclusive use
// and returns the App, or returns null (changing nothing) when it is in use or empty;
// `release_app` clears the mark.
[[nodiscard]] App* acquire_app();
void release_app();

// Runs `action` with exclusive use of the App; skipped (returning false) when the holder
// is in use or empty.
template <class Action>
bool with_app(Action&& action) {
    App* app = acquire_app();
    if (app == nullptr) return false;
    struct Release {
        ~Release() { release_app(); }
    } release;
    action(*app);
    return true;
}
// Moves the App out of the holder if it is free; nothing when it is in use or empty.
[[nodiscard]] std::optional<App> take_app();
// Puts the App into the holder (start-up only).
void put_app(App&& app);
// Kills one of the control window's timers if `armed` (the App's flag for it) says it runs,
// and returns the flag's new value: not armed, whatever KillTimer answers (its result is
// ignored, as for every timer call; the flag follows the action taken).
[[nodiscard]] bool stop_timer(const App& app, std::uintptr_t id, bool armed);
// Releases everything the App owns, in the fixed order.
void teardown(App& app);

}  // namespace ondrivel
