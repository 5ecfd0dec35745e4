#pragma once
// Every operation of the port, once, in the order of the areas in platform.hpp:
// X(Area, operation, Operation) names the interface, its member function and the same name
// in MixedCase (for enumerations). The sim's operation enumeration, its names
// ("Area.operation") and the fault tests' tables are made from this list; the checks below
// keep it equal to the interfaces, so an operation cannot be added in one place only.
#include <string_view>
#include <type_traits>

#include "platform/gdi.hpp"
#include "platform/kernel.hpp"
#include "platform/kmt.hpp"
#include "platform/pdh.hpp"
#include "platform/registry.hpp"
#include "platform/shell.hpp"
#include "platform/user.hpp"

// clang-format off
#define ONDRIVEL_PORT_OPERATIONS(X) \
    X(Kernel, command_line_arguments, CommandLineArguments) \
    X(Kernel, monotonic_now, MonotonicNow) \
    X(Kernel, global_memory_status, GlobalMemoryStatus) \
    X(Kernel, system_times, SystemTimes) \
    X(Kernel, create_mutex, CreateMutex) \
    X(Kernel, wait_for_mutex, WaitForMutex) \
    X(Kernel, release_mutex, ReleaseMutex) \
    X(Kernel, close_mutex, CloseMutex) \
    X(Kernel, set_power_throttling_execution_speed, SetPowerThrottlingExecutionSpeed) \
    X(Kernel, module_file_name, ModuleFileName) \
    X(Kernel, user_default_ui_language, UserDefaultUiLanguage) \
    X(Kernel, attach_parent_console, AttachParentConsole) \
    X(Kernel, write_standard_output, WriteStandardOutput) \
    X(Kernel, create_high_resolution_timer, CreateHighResolutionTimer) \
    X(Kernel, set_waitable_timer, SetWaitableTimer) \
    X(Kernel, wait_for_timer, WaitForTimer) \
    X(Kernel, close_timer, CloseTimer) \
    X(Kernel, sleep_ms, SleepMs) \
    X(Kernel, thread_cycle_time, ThreadCycleTime) \
    X(Kernel, memory_readable, MemoryReadable) \
    X(Registry, get_value, GetValue) \
    X(Registry, set_key_value, SetKeyValue) \
    X(Registry, delete_key_value, DeleteKeyValue) \
    X(Pdh, open_query, OpenQuery) \
    X(Pdh, add_english_counter, AddEnglishCounter) \
    X(Pdh, collect_query_data, CollectQueryData) \
    X(Pdh, formatted_double, FormattedDouble) \
    X(Pdh, raw_counter_array, RawCounterArray) \
    X(Pdh, close_query, CloseQuery) \
    X(Kmt, enum_adapters2, EnumAdapters2) \
    X(Kmt, query_adapter_type, QueryAdapterType) \
    X(Kmt, query_adapter_string, QueryAdapterString) \
    X(Kmt, query_dedicated_memory, QueryDedicatedMemory) \
    X(Kmt, close_adapter, CloseAdapter) \
    X(Kmt, query_adapter_statistics, QueryAdapterStatistics) \
    X(Kmt, query_node_running_time, QueryNodeRunningTime) \
    X(Kmt, query_segment_statistics, QuerySegmentStatistics) \
    X(Gdi, create_compatible_dc, CreateCompatibleDc) \
    X(Gdi, delete_dc, DeleteDc) \
    X(Gdi, select_object, SelectObject) \
    X(Gdi, delete_object, DeleteObject) \
    X(Gdi, stock_default_gui_font, StockDefaultGuiFont) \
    X(Gdi, create_font, CreateFont) \
    X(Gdi, text_extent, TextExtent) \
    X(Gdi, text_ascent, TextAscent) \
    X(Gdi, create_dib_section, CreateDibSection) \
    X(Gdi, create_monochrome_bitmap, CreateMonochromeBitmap) \
    X(Gdi, set_background_transparent, SetBackgroundTransparent) \
    X(Gdi, set_text_color, SetTextColor) \
    X(Gdi, ext_text_out_clipped, ExtTextOutClipped) \
    X(Gdi, flush, Flush) \
    X(User, set_dpi_awareness_per_monitor_v2, SetDpiAwarenessPerMonitorV2) \
    X(User, register_class, RegisterClass) \
    X(User, register_window_message, RegisterWindowMessage) \
    X(User, create_window, CreateWindow) \
    X(User, destroy_window, DestroyWindow) \
    X(User, find_window, FindWindow) \
    X(User, show_window, ShowWindow) \
    X(User, post_message, PostMessage) \
    X(User, allow_message_from_lower_integrity, AllowMessageFromLowerIntegrity) \
    X(User, default_window_proc, DefaultWindowProc) \
    X(User, get_message, GetMessage) \
    X(User, translate_message, TranslateMessage) \
    X(User, dispatch_message, DispatchMessage) \
    X(User, post_quit_message, PostQuitMessage) \
    X(User, set_coalescable_timer, SetCoalescableTimer) \
    X(User, kill_timer, KillTimer) \
    X(User, register_display_state_notification, RegisterDisplayStateNotification) \
    X(User, unregister_power_notification, UnregisterPowerNotification) \
    X(User, in_send_message, InSendMessage) \
    X(User, cursor_position, CursorPosition) \
    X(User, create_popup_menu, CreatePopupMenu) \
    X(User, append_menu, AppendMenu) \
    X(User, append_submenu, AppendSubmenu) \
    X(User, check_menu_radio_item, CheckMenuRadioItem) \
    X(User, set_foreground_window, SetForegroundWindow) \
    X(User, get_system_metrics, GetSystemMetrics) \
    X(User, get_system_metrics_for_dpi, GetSystemMetricsForDpi) \
    X(User, track_popup_menu, TrackPopupMenu) \
    X(User, destroy_menu, DestroyMenu) \
    X(User, primary_monitor, PrimaryMonitor) \
    X(User, monitor_work_area, MonitorWorkArea) \
    X(User, monitor_effective_dpi, MonitorEffectiveDpi) \
    X(User, set_topmost, SetTopmost) \
    X(User, update_layered_window, UpdateLayeredWindow) \
    X(User, create_icon_indirect, CreateIconIndirect) \
    X(User, destroy_icon, DestroyIcon) \
    X(Shell, notify_icon, NotifyIcon)
// clang-format on

namespace ondrivel::port_operations {

// The MixedCase column spells the operation's name: "enum_adapters2" is "EnumAdapters2".
[[nodiscard]] consteval bool mixed_case_of(std::string_view lower, std::string_view mixed) {
    std::size_t m = 0;
    bool word_start = true;
    for (const char c : lower) {
        if (c == '_') {
            word_start = true;
            continue;
        }
        const char expected = (word_start && c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
        if (m >= mixed.size() || mixed[m] != expected) return false;
        ++m;
        word_start = false;
    }
    return m == mixed.size();
}

#define ONDRIVEL_CHECK_MIXED_CASE(area, operation, Operation) \
    static_assert(mixed_case_of(#operation, #Operation), #area "." #operation ": the MixedCase name differs");
ONDRIVEL_PORT_OPERATIONS(ONDRIVEL_CHECK_MIXED_CASE)
#undef ONDRIVEL_CHECK_MIXED_CASE

// The function type of a member function pointer: `R(A...)` of `R (C::*)(A...)`.
template <class MemberPointer>
struct FunctionOf;
template <class R, class C, class... A>
struct FunctionOf<R (C::*)(A...)> {
    using type = R(A...);
};
template <auto member>
using function_of_t = typename FunctionOf<decltype(member)>::type;

// A class of every area that overrides exactly the listed operations, each declared through
// the interface member's own function type (never defined nor instantiated). An entry whose
// area lacks the operation does not compile; a pure virtual of an interface missing from the
// list leaves the class abstract.
#define ONDRIVEL_OVERRIDE(area, operation, Operation) function_of_t<&area::operation> operation;
struct EveryListedOperation final : Kernel, Registry, Pdh, Kmt, Gdi, User, Shell {
    ONDRIVEL_PORT_OPERATIONS(ONDRIVEL_OVERRIDE)
};
#undef ONDRIVEL_OVERRIDE
// An object of it, unevaluated: the compiler names every pure virtual left unlisted.
using EveryListedOperationIsConcrete = decltype(EveryListedOperation{});
static_assert(!std::is_abstract_v<EveryListedOperation>,
              "a port operation is missing from ONDRIVEL_PORT_OPERATIONS (the compiler names the pure virtual)");

}  // namespace ondrivel::port_operations
