#pragma once
// The two window procedures. The control window is the program's message hub; the strip
// window only stays inert to the mouse and activation and hands DPI changes on.
#include <cstdint>
#include <optional>

#include "app/app_state.hpp"
#include "platform/handles.hpp"

namespace ondrivel {

// What the window procedures work with besides the App, registered with both window classes
// as their context. Its owner (run_program) keeps it for as long as the windows get messages:
// the procedures need it before the App exists and after it is gone.
struct WindowContext {
    const Platform& platform;
    WindowHandle control_window{};
    std::uint32_t taskbar_created_msg = 0;
    // The latest display state the system sent while the App was in use, not yet applied.
    // Cleared whenever a state is applied, so that an older one never overrules it.
    std::optional<std::uint32_t> pending_display_state{};
    // Set by the control window's WM_DESTROY: the message loop ends with it, also when a modal
    // loop that ran meanwhile took the quit message.
    bool control_window_destroyed = false;
    // The icon's menu is open (its modal loop runs further down the stack).
    bool menu_open = false;
};

// Both take a WindowContext as `context`; with none they answer 0 and do nothing.
std::intptr_t control_window_proc(void* context, WindowHandle window, std::uint32_t message, std::uintptr_t wparam,
                                  std::intptr_t lparam);
std::intptr_t overlay_window_proc(void* context, WindowHandle window, std::uint32_t message, std::uintptr_t wparam,
                                  std::intptr_t lparam);

// One refresh: a sampling cycle, then a re-layout or only a redraw, as the cycle asks.
void refresh_tick(App& app);
// After WM_DISPLAYCHANGE: find the adapters again, rebuild the GPU readings if the list
// changed, and re-lay out the strip in any case.
void display_changed(App& app);

// The display state carried by a WM_POWERBROADCAST lParam, when it is a
// GUID_SESSION_DISPLAY_STATUS setting with at least 4 bytes of data. Reads the record as it is.
[[nodiscard]] std::optional<std::uint32_t> session_display_state(std::intptr_t lparam);
// The same for the message being handled, but only when the system can have delivered it: the
// message was sent, not posted, and the whole record (DataLength included) is readable.
[[nodiscard]] std::optional<std::uint32_t> delivered_display_state(const Platform& platform, std::intptr_t lparam);

}  // namespace ondrivel
