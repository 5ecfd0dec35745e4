#pragma once
// User interface (user32, plus GetDpiForMonitor from shcore).
// The rules every backend keeps are in platform/platform.hpp.
#include <cstdint>
#include <optional>
#include <string_view>

#include "common/types.hpp"
#include "platform/handles.hpp"

namespace ondrivel {

// A window procedure of the program: (context, window, message, wParam, lParam) -> result.
// `context` is the pointer the window's class was registered with, for every message of the
// window, those that arrive while CreateWindowExW runs included.
using WindowProc = std::intptr_t (*)(void* context, WindowHandle window, std::uint32_t message, std::uintptr_t wparam,
                                     std::intptr_t lparam);

struct Message {
    WindowHandle window;
    std::uint32_t message = 0;
    std::uintptr_t wparam = 0;
    std::intptr_t lparam = 0;
};

class User {
public:
    virtual ~User() = default;
    // SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2).
    virtual bool set_dpi_awareness_per_monitor_v2() = 0;
    // RegisterClassExW: cbSize 80, style 0, no extra bytes, icon, cursor, brush or menu;
    // the module handle of GetModuleHandleW(NULL). `context` (null allowed) is handed to
    // `procedure` with each message; it must outlive the class's windows.
    virtual bool register_class(std::u16string_view class_name, WindowProc procedure, void* context) = 0;
    [[nodiscard]] virtual std::uint32_t register_window_message(std::u16string_view name) = 0;
    // CreateWindowExW(ex_style, class, title, style, 0, 0, 0, 0, NULL, NULL, module, NULL).
    [[nodiscard]] virtual WindowHandle create_window(std::uint32_t ex_style, std::u16string_view class_name,
                                                     std::u16string_view title, std::uint32_t style) = 0;
    virtual bool destroy_window(WindowHandle window) = 0;
    // FindWindowW(class, NULL).
    [[nodiscard]] virtual WindowHandle find_window(std::u16string_view class_name) = 0;
    virtual bool show_window(WindowHandle window, std::int32_t command) = 0;
    virtual bool post_message(WindowHandle window, std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam) = 0;
    // ChangeWindowMessageFilterEx(window, message, MSGFLT_ALLOW, NULL), resolved at run time:
    // `message` reaches `window` even from a process of lower integrity (User Interface
    // Privilege Isolation drops messages above WM_USER from those otherwise). False when the
    // call fails or the system lacks it.
    virtual bool allow_message_from_lower_integrity(WindowHandle window, std::uint32_t message) = 0;
    virtual std::intptr_t default_window_proc(WindowHandle window, std::uint32_t message, std::uintptr_t wparam,
                                              std::intptr_t lparam) = 0;
    // GetMessageW(&msg, NULL, 0, 0): > 0 a message, 0 WM_QUIT, -1 an error.
    [[nodiscard]] virtual std::int32_t get_message(Message& out) = 0;
    virtual void translate_message(const Message& message) = 0;
    virtual std::intptr_t dispatch_message(const Message& message) = 0;
    virtual void post_quit_message(std::int32_t exit_code) = 0;
    // SetCoalescableTimer(window, id, period, NULL, tolerance).
    virtual bool set_coalescable_timer(WindowHandle window, std::uintptr_t id, std::uint32_t period_ms,
                                       std::uint32_t tolerance_ms) = 0;
    virtual bool kill_timer(WindowHandle window, std::uintptr_t id) = 0;
    // RegisterPowerSettingNotification(window, &GUID_SESSION_DISPLAY_STATUS, DEVICE_NOTIFY_WINDOW_HANDLE).
    [[nodiscard]] virtual PowerNotifyHandle register_display_state_notification(WindowHandle window) = 0;
    virtual bool unregister_power_notification(PowerNotifyHandle notification) = 0;
    // InSendMessageEx(NULL) != ISMEX_NOSEND: the message being handled was sent from another
    // thread (as the system sends its notifications), not posted nor sent by this thread.
    [[nodiscard]] virtual bool in_send_message() = 0;
    // GetCursorPos, in screen coordinates.
    [[nodiscard]] virtual std::optional<Point> cursor_position() = 0;

    // Menus.
    [[nodiscard]] virtual MenuHandle create_popup_menu() = 0;
    // AppendMenuW(menu, flags, id, text); an empty text passes NULL (separators).
    virtual bool append_menu(MenuHandle menu, std::uint32_t flags, std::uintptr_t id, std::u16string_view text) = 0;
    // AppendMenuW(menu, flags | MF_POPUP, submenu, text).
    virtual bool append_submenu(MenuHandle menu, std::uint32_t flags, MenuHandle submenu, std::u16string_view text) = 0;
    // CheckMenuRadioItem(menu, first, last, check, MF_BYCOMMAND).
    virtual bool check_menu_radio_item(MenuHandle menu, std::uint32_t first, std::uint32_t last, std::uint32_t check) = 0;
    virtual bool set_foreground_window(WindowHandle window) = 0;
    [[nodiscard]] virtual std::int32_t get_system_metrics(std::int32_t index) = 0;
    // GetSystemMetricsForDpi (resolved at run time; GetSystemMetrics when missing).
    [[nodiscard]] virtual std::int32_t get_system_metrics_for_dpi(std::int32_t index, std::uint32_t dpi) = 0;
    // TrackPopupMenu(menu, flags, x, y, 0, owner, NULL): with TPM_RETURNCMD the chosen id or 0.
    [[nodiscard]] virtual std::uint32_t track_popup_menu(MenuHandle menu, std::uint32_t flags, std::int32_t x, std::int32_t y,
                                                         WindowHandle owner) = 0;
    // DestroyMenu: also destroys the submenus attached to it.
    virtual bool destroy_menu(MenuHandle menu) = 0;

    // Monitors, DPI and the layered strip.
    // MonitorFromPoint({0, 0}, MONITOR_DEFAULTTOPRIMARY).
    [[nodiscard]] virtual MonitorHandle primary_monitor() = 0;
    // GetMonitorInfoW with cbSize 40: rcWork.
    [[nodiscard]] virtual std::optional<Rect> monitor_work_area(MonitorHandle monitor) = 0;
    // GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI): the x DPI when it returns S_OK.
    [[nodiscard]] virtual std::optional<std::uint32_t> monitor_effective_dpi(MonitorHandle monitor) = 0;
    // SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE).
    virtual bool set_topmost(WindowHandle window) = 0;
    // UpdateLayeredWindowIndirect with ULW_ALPHA, per-pixel alpha (AC_SRC_OVER, 255, AC_SRC_ALPHA),
    // source point (0, 0) in `source`, and `dirty` as prcDirty (NULL when absent).
    virtual bool update_layered_window(WindowHandle window, Point position, Size size, DcHandle source,
                                       std::optional<Rect> dirty) = 0;

    // Icons.
    // CreateIconIndirect({fIcon TRUE, 0, 0, mask, color}).
    [[nodiscard]] virtual IconHandle create_icon_indirect(BitmapHandle mask, BitmapHandle color) = 0;
    virtual bool destroy_icon(IconHandle icon) = 0;
};

// Owners of the handles the program keeps beyond one call.
namespace detail {
inline void destroy_icon(User& user, IconHandle h) { (void)user.destroy_icon(h); }
inline void destroy_menu(User& user, MenuHandle h) { (void)user.destroy_menu(h); }
inline void destroy_window(User& user, WindowHandle h) { (void)user.destroy_window(h); }
inline void unregister_power(User& user, PowerNotifyHandle h) { (void)user.unregister_power_notification(h); }
}  // namespace detail

using UniqueIcon = Unique<IconHandle, User, &detail::destroy_icon>;
using UniqueMenu = Unique<MenuHandle, User, &detail::destroy_menu>;
using UniqueWindow = Unique<WindowHandle, User, &detail::destroy_window>;
using UniquePowerNotify = Unique<PowerNotifyHandle, User, &detail::unregister_power>;

}  // namespace ondrivel
