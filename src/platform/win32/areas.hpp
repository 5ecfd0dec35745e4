#pragma once
// One implementation of each area of the port against the real Windows API. Each operation
// only turns the program's types into the Windows call and back; a failed call leaves its
// outputs untouched. Every operation runs on the main thread (the one that pumps messages);
// the objects keep no state beyond run-time resolved entry points and the DLLs they own.
#include <optional>

#include "platform/gdi.hpp"
#include "platform/kernel.hpp"
#include "platform/kmt.hpp"
#include "platform/pdh.hpp"
#include "platform/registry.hpp"
#include "platform/shell.hpp"
#include "platform/user.hpp"
#include "platform/win32/win32_api.hpp"
#include "platform/win32/kmt_types.hpp"

namespace ondrivel::win32 {

class Win32Kernel final : public Kernel {
public:
    Win32Kernel();
    std::vector<std::string> command_line_arguments() override;
    TimePoint monotonic_now() override;
    std::optional<MemoryStatus> global_memory_status() override;
    std::optional<SystemTimes> system_times() override;
    MutexResult create_mutex(std::u16string_view name, bool initial_owner) override;
    MutexWait wait_for_mutex(MutexHandle mutex, std::uint32_t timeout_ms) override;
    bool release_mutex(MutexHandle mutex) override;
    void close_mutex(MutexHandle mutex) override;
    bool set_power_throttling_execution_speed() override;
    std::uint32_t module_file_name(std::span<char16_t> buffer) override;
    std::uint16_t user_default_ui_language() override;
    bool attach_parent_console() override;
    OutputWrite write_standard_output(std::string_view utf8) override;
    WaitableTimerHandle create_high_resolution_timer() override;
    bool set_waitable_timer(WaitableTimerHandle timer, std::int64_t due_time_100ns) override;
    bool wait_for_timer(WaitableTimerHandle timer) override;
    void close_timer(WaitableTimerHandle timer) override;
    void sleep_ms(std::uint32_t milliseconds) override;
    std::optional<std::uint64_t> thread_cycle_time() override;
    bool memory_readable(std::uintptr_t address, std::size_t bytes) override;

private:
    using SetProcessInformationFn = BOOL(WINAPI*)(HANDLE, PROCESS_INFORMATION_CLASS, LPVOID, DWORD);
    using QueryThreadCycleTimeFn = BOOL(WINAPI*)(HANDLE, PULONG64);
    using CommandLineToArgvWFn = LPWSTR*(WINAPI*)(LPCWSTR, int*);
    SystemLibrary shell32_{L"shell32.dll"};  // CommandLineToArgvW
    CommandLineToArgvWFn command_line_to_argv_ = nullptr;
    std::uint64_t frequency_ = 0;  // QueryPerformanceFrequency, fixed at boot
    SetProcessInformationFn set_process_information_ = nullptr;
    QueryThreadCycleTimeFn query_thread_cycle_time_ = nullptr;
};

class Win32Registry final : public Registry {
public:
    std::int32_t get_value(std::u16string_view subkey, std::u16string_view value_name, std::uint32_t type_restriction,
                           std::span<std::byte> buffer, std::uint32_t& size_bytes) override;
    std::int32_t set_key_value(std::u16string_view subkey, std::u16string_view value_name, std::uint32_t type,
                               std::span<const std::byte> data) override;
    std::int32_t delete_key_value(std::u16string_view subkey, std::u16string_view value_name) override;
};

// pdh.dll has no import library here on purpose: it is loaded from the system folder on
// first use and every function is looked up, so a system without it still starts.
class Win32Pdh final : public Pdh {
public:
    PdhQueryResult open_query() override;
    PdhCounterResult add_english_counter(PdhQueryHandle query, std::u16string_view path) override;
    std::uint32_t collect_query_data(PdhQueryHandle query) override;
    PdhFormattedDouble formatted_double(PdhCounterHandle counter, std::uint32_t format) override;
    std::uint32_t raw_counter_array(PdhCounterHandle counter, std::uint32_t& buffer_size_bytes, std::uint32_t& item_count,
                                    std::uint64_t* buffer) override;
    std::uint32_t close_query(PdhQueryHandle query) override;

private:
    using OpenQueryFn = PDH_STATUS(WINAPI*)(LPCWSTR, DWORD_PTR, PDH_HQUERY*);
    using AddEnglishCounterFn = PDH_STATUS(WINAPI*)(PDH_HQUERY, LPCWSTR, DWORD_PTR, PDH_HCOUNTER*);
    using CollectQueryDataFn = PDH_STATUS(WINAPI*)(PDH_HQUERY);
    using GetFormattedCounterValueFn = PDH_STATUS(WINAPI*)(PDH_HCOUNTER, DWORD, LPDWORD, PPDH_FMT_COUNTERVALUE);
    using GetRawCounterArrayWFn = PDH_STATUS(WINAPI*)(PDH_HCOUNTER, LPDWORD, LPDWORD, PPDH_RAW_COUNTER_ITEM_W);
    using CloseQueryFn = PDH_STATUS(WINAPI*)(PDH_HQUERY);
    // Loads pdh.dll once; the status to return when it or an entry point is missing.
    [[nodiscard]] std::uint32_t load();
    std::optional<SystemLibrary> pdh_;  // loaded by the first call
    OpenQueryFn open_query_ = nullptr;
    AddEnglishCounterFn add_english_counter_ = nullptr;
    CollectQueryDataFn collect_query_data_ = nullptr;
    GetFormattedCounterValueFn get_formatted_counter_value_ = nullptr;
    GetRawCounterArrayWFn get_raw_counter_array_ = nullptr;
    CloseQueryFn close_query_ = nullptr;
};

// The D3DKMT entry points of gdi32, looked up once: older systems and Wine lack some.
class Win32Kmt final : public Kmt {
public:
    Win32Kmt();
    std::int32_t enum_adapters2(std::uint32_t& num_adapters, std::span<KmtAdapterEntry> entries) override;
    std::int32_t query_adapter_type(AdapterHandle adapter, std::uint32_t& value) override;
    std::int32_t query_adapter_string(AdapterHandle adapter, std::array<char16_t, ADAPTER_STRING_UNITS>& adapter_string) override;
    std::int32_t query_dedicated_memory(AdapterHandle adapter, std::uint64_t& dedicated_video_memory) override;
    std::int32_t close_adapter(AdapterHandle adapter) override;
    std::int32_t query_adapter_statistics(Luid luid, AdapterStatistics& out) override;
    std::int32_t query_node_running_time(Luid luid, std::uint32_t node_id, std::int64_t& running_time) override;
    std::int32_t query_segment_statistics(Luid luid, std::uint32_t segment_id, SegmentStatistics& out) override;

private:
    // Zeroed record in, NTSTATUS out; the caller copies outputs only on success.
    std::int32_t query_info(AdapterHandle adapter, KMTQUERYADAPTERINFOTYPE type, void* data, UINT size);
    std::int32_t query_statistics(D3DKMT_QUERYSTATISTICS& query);
    D3DKMTEnumAdapters2Fn enum_adapters2_ = nullptr;
    D3DKMTQueryAdapterInfoFn query_adapter_info_ = nullptr;
    D3DKMTCloseAdapterFn close_adapter_ = nullptr;
    D3DKMTQueryStatisticsFn query_statistics_ = nullptr;
};

class Win32Gdi final : public Gdi {
public:
    DcHandle create_compatible_dc() override;
    bool delete_dc(DcHandle dc) override;
    GdiObjectHandle select_object(DcHandle dc, GdiObjectHandle object) override;
    bool delete_object(GdiObjectHandle object) override;
    GdiObjectHandle stock_default_gui_font() override;
    FontHandle create_font(std::int32_t height, std::int32_t weight, std::u16string_view face) override;
    std::optional<Size> text_extent(DcHandle dc, std::u16string_view text) override;
    std::optional<std::int32_t> text_ascent(DcHandle dc) override;
    DibSection create_dib_section(DcHandle dc, std::int32_t width, std::int32_t height) override;
    BitmapHandle create_monochrome_bitmap(std::int32_t width, std::int32_t height, std::span<const std::uint8_t> bits) override;
    bool set_background_transparent(DcHandle dc) override;
    bool set_text_color(DcHandle dc, std::uint32_t colorref) override;
    bool ext_text_out_clipped(DcHandle dc, std::int32_t x, std::int32_t y, Rect clip, std::u16string_view text) override;
    bool flush() override;
};

// Window procedures: the program's portable procedures are reached through a small fixed
// table of WNDPROC thunks, one slot per registered class (see user.cpp).
class Win32User final : public User {
public:
    Win32User();
    bool set_dpi_awareness_per_monitor_v2() override;
    bool register_class(std::u16string_view class_name, WindowProc procedure, void* context) override;
    std::uint32_t register_window_message(std::u16string_view name) override;
    WindowHandle create_window(std::uint32_t ex_style, std::u16string_view class_name, std::u16string_view title,
                               std::uint32_t style) override;
    bool destroy_window(WindowHandle window) override;
    WindowHandle find_window(std::u16string_view class_name) override;
    bool show_window(WindowHandle window, std::int32_t command) override;
    bool post_message(WindowHandle window, std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam) override;
    bool allow_message_from_lower_integrity(WindowHandle window, std::uint32_t message) override;
    std::intptr_t default_window_proc(WindowHandle window, std::uint32_t message, std::uintptr_t wparam,
                                      std::intptr_t lparam) override;
    std::int32_t get_message(Message& out) override;
    void translate_message(const Message& message) override;
    std::intptr_t dispatch_message(const Message& message) override;
    void post_quit_message(std::int32_t exit_code) override;
    bool set_coalescable_timer(WindowHandle window, std::uintptr_t id, std::uint32_t period_ms,
                               std::uint32_t tolerance_ms) override;
    bool kill_timer(WindowHandle window, std::uintptr_t id) override;
    PowerNotifyHandle register_display_state_notification(WindowHandle window) override;
    bool unregister_power_notification(PowerNotifyHandle notification) override;
    bool in_send_message() override;
    std::optional<Point> cursor_position() override;
    MenuHandle create_popup_menu() override;
    bool append_menu(MenuHandle menu, std::uint32_t flags, std::uintptr_t id, std::u16string_view text) override;
    bool append_submenu(MenuHandle menu, std::uint32_t flags, MenuHandle submenu, std::u16string_view text) override;
    bool check_menu_radio_item(MenuHandle menu, std::uint32_t first, std::uint32_t last, std::uint32_t check) override;
    bool set_foreground_window(WindowHandle window) override;
    std::int32_t get_system_metrics(std::int32_t index) override;
    std::int32_t get_system_metrics_for_dpi(std::int32_t index, std::uint32_t dpi) override;
    std::uint32_t track_popup_menu(MenuHandle menu, std::uint32_t flags, std::int32_t x, std::int32_t y,
                                   WindowHandle owner) override;
    bool destroy_menu(MenuHandle menu) override;
    MonitorHandle primary_monitor() override;
    std::optional<Rect> monitor_work_area(MonitorHandle monitor) override;
    std::optional<std::uint32_t> monitor_effective_dpi(MonitorHandle monitor) override;
    bool set_topmost(WindowHandle window) override;
    bool update_layered_window(WindowHandle window, Point position, Size size, DcHandle source,
                               std::optional<Rect> dirty) override;
    IconHandle create_icon_indirect(BitmapHandle mask, BitmapHandle color) override;
    bool destroy_icon(IconHandle icon) override;

private:
    using SetProcessDpiAwarenessContextFn = BOOL(WINAPI*)(DPI_AWARENESS_CONTEXT);
    using GetSystemMetricsForDpiFn = int(WINAPI*)(int, UINT);
    using SetCoalescableTimerFn = UINT_PTR(WINAPI*)(HWND, UINT_PTR, UINT, TIMERPROC, ULONG);
    using GetDpiForMonitorFn = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
    using ChangeWindowMessageFilterExFn = BOOL(WINAPI*)(HWND, UINT, DWORD, PCHANGEFILTERSTRUCT);
    SetProcessDpiAwarenessContextFn set_process_dpi_awareness_context_ = nullptr;
    ChangeWindowMessageFilterExFn change_window_message_filter_ex_ = nullptr;
    GetSystemMetricsForDpiFn get_system_metrics_for_dpi_ = nullptr;
    SetCoalescableTimerFn set_coalescable_timer_ = nullptr;
    std::optional<SystemLibrary> shcore_;  // loaded by the first DPI query
    GetDpiForMonitorFn get_dpi_for_monitor_ = nullptr;
};

// shell32.dll is not imported: under Wine its own dependencies would be looked for beside
// the executable first. It is loaded from the system folder, and a missing entry point
// fails the call.
class Win32Shell final : public Shell {
public:
    Win32Shell();
    bool notify_icon(NotifyAction action, const NotifyIconRecord& record) override;

private:
    using ShellNotifyIconWFn = BOOL(WINAPI*)(DWORD, PNOTIFYICONDATAW);
    SystemLibrary shell32_{L"shell32.dll"};
    ShellNotifyIconWFn shell_notify_icon_ = nullptr;
};

}  // namespace ondrivel::win32
