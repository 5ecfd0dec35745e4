// User interface (user32, plus GetDpiForMonitor from shcore).
//
// Threads and re-entrance: every operation is called on the main thread, which owns both of
// the program's windows and pumps their messages. create_window, destroy_window,
// show_window, set_topmost, track_popup_menu (its modal loop), default_window_proc and
// dispatch_message call the window procedures before they return, on this same thread;
// the procedures themselves guard against that re-entrance (the App holder's access rule).
#include "platform/win32/areas.hpp"

#include <utility>

#include "platform/constants.hpp"

namespace ondrivel::win32 {

namespace {

static_assert(sizeof(WNDCLASSEXW) == 80);
static_assert(sizeof(MONITORINFO) == 40);
static_assert(sizeof(UPDATELAYEREDWINDOWINFO) == 80);
static_assert(sizeof(ICONINFO) == 32);

// The program's window procedures with their contexts, one slot per registered class,
// reached from Windows through the fixed thunks below. The thunk itself names the slot, so
// the context is there from the first message CreateWindowExW sends, before any per-window
// data could be set. Written by register_class and read by the thunks, both on the main
// thread only; this table is the backend's only global state.
struct ProcedureSlot {
    WindowProc procedure = nullptr;
    void* context = nullptr;
};
constexpr std::size_t PROCEDURE_SLOTS = 4;
std::array<ProcedureSlot, PROCEDURE_SLOTS> procedures{};

template <std::size_t Slot>
LRESULT CALLBACK thunk(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    const ProcedureSlot& slot = procedures[Slot];
    if (slot.procedure == nullptr) return DefWindowProcW(window, message, wparam, lparam);
    return slot.procedure(slot.context, to_handle<WindowHandle>(window), message, wparam, lparam);
}

template <std::size_t... Slot>
constexpr std::array<WNDPROC, sizeof...(Slot)> make_thunks(std::index_sequence<Slot...>) {
    return {&thunk<Slot>...};
}
constexpr std::array<WNDPROC, PROCEDURE_SLOTS> THUNKS = make_thunks(std::make_index_sequence<PROCEDURE_SLOTS>{});

[[nodiscard]] HMENU hmenu(MenuHandle h) { return native<HMENU>(h); }

[[nodiscard]] MSG to_msg(const Message& message) {
    MSG msg{};
    msg.hwnd = hwnd(message.window);
    msg.message = message.message;
    msg.wParam = message.wparam;
    msg.lParam = message.lparam;
    // The time and cursor position of the message last taken from the queue: the one the
    // caller is handing back.
    msg.time = static_cast<DWORD>(GetMessageTime());
    const DWORD position = GetMessagePos();
    msg.pt.x = static_cast<short>(LOWORD(position));
    msg.pt.y = static_cast<short>(HIWORD(position));
    return msg;
}

}  // namespace

Win32User::Win32User() {
    // user32 is one of the program's imports; these entry points are newer than some
    // systems it may meet (and than parts of Wine).
    const HMODULE user32 = GetModuleHandleW(L"user32.dll");
    set_process_dpi_awareness_context_ = entry_point<SetProcessDpiAwarenessContextFn>(user32, "SetProcessDpiAwarenessContext");
    get_system_metrics_for_dpi_ = entry_point<GetSystemMetricsForDpiFn>(user32, "GetSystemMetricsForDpi");
    set_coalescable_timer_ = entry_point<SetCoalescableTimerFn>(user32, "SetCoalescableTimer");
    change_window_message_filter_ex_ = entry_point<ChangeWindowMessageFilterExFn>(user32, "ChangeWindowMessageFilterEx");
}

bool Win32User::set_dpi_awareness_per_monitor_v2() {
    if (set_process_dpi_awareness_context_ == nullptr) return false;
    return set_process_dpi_awareness_context_(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2) != FALSE;
}

bool Win32User::register_class(std::u16string_view class_name, WindowProc procedure, void* context) {
    if (procedure == nullptr) return false;
    // A slot already holding this procedure with this context serves another class as well.
    std::size_t slot = PROCEDURE_SLOTS;
    for (std::size_t i = 0; i < PROCEDURE_SLOTS && slot == PROCEDURE_SLOTS; ++i) {
        if (procedures[i].procedure == procedure && procedures[i].context == context) slot = i;
    }
    for (std::size_t i = 0; i < PROCEDURE_SLOTS && slot == PROCEDURE_SLOTS; ++i) {
        if (procedures[i].procedure == nullptr) slot = i;
    }
    if (slot == PROCEDURE_SLOTS) return false;  // more procedures than thunks
    const bool fresh = procedures[slot].procedure == nullptr;
    procedures[slot] = ProcedureSlot{.procedure = procedure, .context = context};

    const std::wstring name = terminated(class_name);
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof(window_class);
    window_class.style = 0;
    window_class.lpfnWndProc = THUNKS[slot];
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = name.c_str();
    if (RegisterClassExW(&window_class) == 0) {
        if (fresh) procedures[slot] = ProcedureSlot{};
        return false;
    }
    return true;
}

std::uint32_t Win32User::register_window_message(std::u16string_view name) {
    const std::wstring terminated_name = terminated(name);
    return RegisterWindowMessageW(terminated_name.c_str());
}

WindowHandle Win32User::create_window(std::uint32_t ex_style, std::u16string_view class_name, std::u16string_view title,
                                      std::uint32_t style) {
    const std::wstring name = terminated(class_name);
    const std::wstring text = terminated(title);
    return to_handle<WindowHandle>(CreateWindowExW(ex_style, name.c_str(), text.c_str(), style, 0, 0, 0, 0, nullptr, nullptr,
                                                   GetModuleHandleW(nullptr), nullptr));
}

bool Win32User::destroy_window(WindowHandle window) { return DestroyWindow(hwnd(window)) != FALSE; }

WindowHandle Win32User::find_window(std::u16string_view class_name) {
    const std::wstring name = terminated(class_name);
    return to_handle<WindowHandle>(FindWindowW(name.c_str(), nullptr));
}

// ShowWindow's result is whether the window was visible before, not success.
bool Win32User::show_window(WindowHandle window, std::int32_t command) { return ShowWindow(hwnd(window), command) != FALSE; }

bool Win32User::post_message(WindowHandle window, std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam) {
    return PostMessageW(hwnd(window), message, wparam, lparam) != FALSE;
}

bool Win32User::allow_message_from_lower_integrity(WindowHandle window, std::uint32_t message) {
    if (change_window_message_filter_ex_ == nullptr) return false;
    return change_window_message_filter_ex_(hwnd(window), message, MSGFLT_ALLOW, nullptr) != FALSE;
}

std::intptr_t Win32User::default_window_proc(WindowHandle window, std::uint32_t message, std::uintptr_t wparam,
                                             std::intptr_t lparam) {
    return DefWindowProcW(hwnd(window), message, wparam, lparam);
}

std::int32_t Win32User::get_message(Message& out) {
    MSG msg{};
    const BOOL result = GetMessageW(&msg, nullptr, 0, 0);
    if (result != -1) out = Message{to_handle<WindowHandle>(msg.hwnd), msg.message, msg.wParam, msg.lParam};
    return result;
}

void Win32User::translate_message(const Message& message) {
    const MSG msg = to_msg(message);
    TranslateMessage(&msg);
}

std::intptr_t Win32User::dispatch_message(const Message& message) {
    const MSG msg = to_msg(message);
    return DispatchMessageW(&msg);
}

void Win32User::post_quit_message(std::int32_t exit_code) { PostQuitMessage(exit_code); }

bool Win32User::set_coalescable_timer(WindowHandle window, std::uintptr_t id, std::uint32_t period_ms,
                                      std::uint32_t tolerance_ms) {
    if (set_coalescable_timer_ != nullptr) {
        return set_coalescable_timer_(hwnd(window), id, period_ms, nullptr, tolerance_ms) != 0;
    }
    return SetTimer(hwnd(window), id, period_ms, nullptr) != 0;
}

bool Win32User::kill_timer(WindowHandle window, std::uintptr_t id) { return KillTimer(hwnd(window), id) != FALSE; }

PowerNotifyHandle Win32User::register_display_state_notification(WindowHandle window) {
    // The session's display, not the console's: under Remote Desktop the console's monitor may
    // be off while the remote user watches the strip.
    GUID display_status{};
    display_status.Data1 = GUID_SESSION_DISPLAY_STATUS_ID.data1;
    display_status.Data2 = GUID_SESSION_DISPLAY_STATUS_ID.data2;
    display_status.Data3 = GUID_SESSION_DISPLAY_STATUS_ID.data3;
    for (std::size_t i = 0; i < 8; ++i) display_status.Data4[i] = GUID_SESSION_DISPLAY_STATUS_ID.data4[i];
    return to_handle<PowerNotifyHandle>(
        RegisterPowerSettingNotification(hwnd(window), &display_status, DEVICE_NOTIFY_WINDOW_HANDLE));
}

bool Win32User::unregister_power_notification(PowerNotifyHandle notification) {
    return UnregisterPowerSettingNotification(native<HPOWERNOTIFY>(notification)) != FALSE;
}

// Only a message sent from another thread counts: the system's notifications arrive that way,
// and a record behind their lParam is then the system's. Posted ones come back ISMEX_NOSEND.
bool Win32User::in_send_message() { return InSendMessageEx(nullptr) != ISMEX_NOSEND; }

std::optional<Point> Win32User::cursor_position() {
    POINT point{};
    if (!GetCursorPos(&point)) return std::nullopt;
    return Point{point.x, point.y};
}

MenuHandle Win32User::create_popup_menu() { return to_handle<MenuHandle>(CreatePopupMenu()); }

bool Win32User::append_menu(MenuHandle menu, std::uint32_t flags, std::uintptr_t id, std::u16string_view text) {
    const std::wstring terminated_text = terminated(text);
    return AppendMenuW(hmenu(menu), flags, id, text.empty() ? nullptr : terminated_text.c_str()) != FALSE;
}

bool Win32User::append_submenu(MenuHandle menu, std::uint32_t flags, MenuHandle submenu, std::u16string_view text) {
    const std::wstring terminated_text = terminated(text);
    return AppendMenuW(hmenu(menu), flags | MF_POPUP, reinterpret_cast<UINT_PTR>(hmenu(submenu)), terminated_text.c_str()) !=
           FALSE;
}

bool Win32User::check_menu_radio_item(MenuHandle menu, std::uint32_t first, std::uint32_t last, std::uint32_t check) {
    return CheckMenuRadioItem(hmenu(menu), first, last, check, MF_BYCOMMAND) != FALSE;
}

bool Win32User::set_foreground_window(WindowHandle window) { return SetForegroundWindow(hwnd(window)) != FALSE; }

std::int32_t Win32User::get_system_metrics(std::int32_t index) { return GetSystemMetrics(index); }

std::int32_t Win32User::get_system_metrics_for_dpi(std::int32_t index, std::uint32_t dpi) {
    if (get_system_metrics_for_dpi_ != nullptr) return get_system_metrics_for_dpi_(index, dpi);
    return GetSystemMetrics(index);
}

std::uint32_t Win32User::track_popup_menu(MenuHandle menu, std::uint32_t flags, std::int32_t x, std::int32_t y,
                                          WindowHandle owner) {
    const BOOL result = TrackPopupMenu(hmenu(menu), flags, x, y, 0, hwnd(owner), nullptr);
    return result > 0 ? static_cast<std::uint32_t>(result) : 0;
}

bool Win32User::destroy_menu(MenuHandle menu) { return DestroyMenu(hmenu(menu)) != FALSE; }

MonitorHandle Win32User::primary_monitor() {
    return to_handle<MonitorHandle>(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY));
}

std::optional<Rect> Win32User::monitor_work_area(MonitorHandle monitor) {
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    if (!GetMonitorInfoW(native<HMONITOR>(monitor), &info)) return std::nullopt;
    return Rect{info.rcWork.left, info.rcWork.top, info.rcWork.right, info.rcWork.bottom};
}

std::optional<std::uint32_t> Win32User::monitor_effective_dpi(MonitorHandle monitor) {
    if (!shcore_)
        get_dpi_for_monitor_ = entry_point<GetDpiForMonitorFn>(shcore_.emplace(L"shcore.dll").module(), "GetDpiForMonitor");
    if (get_dpi_for_monitor_ == nullptr) return std::nullopt;
    constexpr int MDT_EFFECTIVE_DPI_TYPE = 0;
    // Both preset to the default DPI, so a success that writes nothing still means 96.
    UINT dpi_x = 96;
    UINT dpi_y = 96;
    if (get_dpi_for_monitor_(native<HMONITOR>(monitor), MDT_EFFECTIVE_DPI_TYPE, &dpi_x, &dpi_y) != S_OK) {
        return std::nullopt;
    }
    return dpi_x;
}

bool Win32User::set_topmost(WindowHandle window) {
    return SetWindowPos(hwnd(window), HWND_TOPMOST, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE) != FALSE;
}

bool Win32User::update_layered_window(WindowHandle window, Point position, Size size, DcHandle source,
                                      std::optional<Rect> dirty) {
    const POINT destination{position.x, position.y};
    const SIZE extent{size.cx, size.cy};
    const POINT source_origin{0, 0};
    const BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    RECT dirty_rect{};
    UPDATELAYEREDWINDOWINFO info{};
    info.cbSize = sizeof(info);
    info.hdcDst = nullptr;
    info.pptDst = &destination;
    info.psize = &extent;
    info.hdcSrc = hdc(source);
    info.pptSrc = &source_origin;
    info.crKey = 0;
    info.pblend = &blend;
    info.dwFlags = ULW_ALPHA;
    if (dirty) {
        dirty_rect = RECT{dirty->left, dirty->top, dirty->right, dirty->bottom};
        info.prcDirty = &dirty_rect;
    }
    return UpdateLayeredWindowIndirect(hwnd(window), &info) != FALSE;
}

IconHandle Win32User::create_icon_indirect(BitmapHandle mask, BitmapHandle color) {
    ICONINFO info{};
    info.fIcon = TRUE;
    info.xHotspot = 0;
    info.yHotspot = 0;
    info.hbmMask = native<HBITMAP>(mask);
    info.hbmColor = native<HBITMAP>(color);
    return to_handle<IconHandle>(CreateIconIndirect(&info));
}

bool Win32User::destroy_icon(IconHandle icon) { return DestroyIcon(native<HICON>(icon)) != FALSE; }

}  // namespace ondrivel::win32
