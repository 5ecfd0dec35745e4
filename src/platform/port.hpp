#pragma once
// The port to the operating system: one narrow interface per area, grouped as Windows
// groups its libraries. Operations carry the program's own plain types; results are values
// or status codes, never exceptions. Two backends implement it: win32 (the real program)
// and sim (a simulated Windows for tests).
//
// Rules every backend keeps:
// - A failed call leaves its output parameters untouched (one exception, as Windows has it:
//   Registry::get_value's size on ERROR_MORE_DATA is the size needed).
// - Every operation is called on the main thread only.
// - Window procedures may re-enter: create_window, destroy_window, show_window, set_topmost,
//   track_popup_menu and default_window_proc can call the program's window procedures
//   before they return.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/types.hpp"
#include "platform/handles.hpp"

namespace ondrivel {

// ---------------------------------------------------------------------------------------
// Status codes and constants the program compares against.
inline constexpr std::int32_t STATUS_SUCCESS = 0;          // NTSTATUS
inline constexpr std::int32_t STATUS_UNSUCCESSFUL = static_cast<std::int32_t>(0xC0000001);
inline constexpr std::uint32_t PDH_OK = 0;                 // ERROR_SUCCESS
inline constexpr std::uint32_t PDH_CSTATUS_VALID_DATA = 0;
inline constexpr std::uint32_t PDH_CSTATUS_NEW_DATA = 1;
inline constexpr std::uint32_t PDH_CSTATUS_INVALID_DATA = 0xC0000BBA;
inline constexpr std::uint32_t PDH_CSTATUS_NO_INSTANCE = 0x800007D1;
inline constexpr std::uint32_t PDH_MORE_DATA = 0x800007D2;
inline constexpr std::uint32_t PDH_NO_DATA = 0x800007D5;
inline constexpr std::uint32_t PDH_CSTATUS_NO_OBJECT = 0xC0000BB8;
inline constexpr std::uint32_t PDH_CSTATUS_NO_COUNTER = 0xC0000BB9;
inline constexpr std::uint32_t PDH_INVALID_ARGUMENT = 0xC0000BBD;
inline constexpr std::uint32_t PDH_FMT_DOUBLE = 0x00000200;
inline constexpr std::uint32_t PDH_FMT_NOCAP100 = 0x00008000;
inline constexpr std::int32_t ERROR_SUCCESS_CODE = 0;      // LSTATUS
inline constexpr std::int32_t ERROR_FILE_NOT_FOUND_CODE = 2;
inline constexpr std::int32_t ERROR_MORE_DATA_CODE = 234;
inline constexpr std::int32_t ERROR_UNSUPPORTED_TYPE_CODE = 1630;

// ---------------------------------------------------------------------------------------
// Kernel (kernel32): clock, memory, system times, mutex, module path, language, console,
// waitable timer, thread cycles, process information.

struct MemoryStatus {
    std::uint64_t total_phys = 0;  // ullTotalPhys
    std::uint64_t avail_phys = 0;  // ullAvailPhys
};

struct SystemTimes {  // each FILETIME read as one unsigned count of 100-ns units
    std::uint64_t idle = 0;
    std::uint64_t kernel = 0;  // includes idle
    std::uint64_t user = 0;
};

struct MutexResult {
    MutexHandle handle;           // none when CreateMutexW returned NULL
    bool already_exists = false;  // GetLastError() == ERROR_ALREADY_EXISTS right after the call
};

class Kernel {
public:
    virtual ~Kernel() = default;
    // GetCommandLineW split by the usual Windows rules (CommandLineToArgvW), as UTF-8;
    // element 0 is the program's own name.
    [[nodiscard]] virtual std::vector<std::string> command_line_arguments() = 0;
    // QueryPerformanceCounter turned into seconds and nanoseconds.
    [[nodiscard]] virtual TimePoint monotonic_now() = 0;
    // GlobalMemoryStatusEx with dwLength 64; nothing when it returns 0.
    [[nodiscard]] virtual std::optional<MemoryStatus> global_memory_status() = 0;
    // GetSystemTimes; nothing when it returns 0.
    [[nodiscard]] virtual std::optional<SystemTimes> system_times() = 0;
    // CreateMutexW(NULL, FALSE, name).
    [[nodiscard]] virtual MutexResult create_mutex(std::u16string_view name) = 0;
    virtual void close_mutex(MutexHandle mutex) = 0;
    // SetProcessInformation(GetCurrentProcess(), ProcessPowerThrottling, {1, 1, 1}, 12).
    virtual bool set_power_throttling_execution_speed() = 0;
    // GetModuleFileNameW(NULL, buffer, size): the number of units copied (0 on failure,
    // the buffer size when the path was cut).
    [[nodiscard]] virtual std::uint32_t module_file_name(std::span<char16_t> buffer) = 0;
    // GetUserDefaultUILanguage.
    [[nodiscard]] virtual std::uint16_t user_default_ui_language() = 0;
    // AttachConsole(ATTACH_PARENT_PROCESS).
    virtual bool attach_parent_console() = 0;
    // Writes UTF-8 bytes to standard output as the process has it (after attaching).
    // Returns false when there is no standard output or it cannot be written; never blocks
    // indefinitely and never raises.
    virtual bool write_standard_output(std::string_view utf8) = 0;
    // CreateWaitableTimerExW(NULL, NULL, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, TIMER_ALL_ACCESS).
    [[nodiscard]] virtual WaitableTimerHandle create_high_resolution_timer() = 0;
    // SetWaitableTimer with a relative due time (negative, 100-ns units), period 0.
    virtual bool set_waitable_timer(WaitableTimerHandle timer, std::int64_t due_time_100ns) = 0;
    // WaitForSingleObject(timer, INFINITE); false only for WAIT_FAILED.
    virtual bool wait_for_timer(WaitableTimerHandle timer) = 0;
    virtual void close_timer(WaitableTimerHandle timer) = 0;
    virtual void sleep_ms(std::uint32_t milliseconds) = 0;
    // QueryThreadCycleTime(GetCurrentThread()); nothing when it fails.
    [[nodiscard]] virtual std::optional<std::uint64_t> thread_cycle_time() = 0;
    // VirtualQuery over [address, address + bytes): true only when every page of the range is
    // committed and readable (no guard page). False for address 0 or a range that wraps.
    [[nodiscard]] virtual bool memory_readable(std::uintptr_t address, std::size_t bytes) = 0;
};

// ---------------------------------------------------------------------------------------
// Registry (advapi32), always under HKEY_CURRENT_USER.

inline constexpr std::uint32_t REG_SZ_TYPE = 1;
inline constexpr std::uint32_t REG_DWORD_TYPE = 4;
inline constexpr std::uint32_t REG_QWORD_TYPE = 11;
inline constexpr std::uint32_t RRF_RT_REG_SZ = 0x00000002;
inline constexpr std::uint32_t RRF_RT_REG_DWORD = 0x00000010;

class Registry {
public:
    virtual ~Registry() = default;
    // RegGetValueW(HKEY_CURRENT_USER, subkey, value, type_restriction, NULL, buffer, &size).
    // `size_bytes` goes in as the buffer size and comes back as the data size, or on
    // ERROR_MORE_DATA as the size needed.
    // Returns the LSTATUS (0 on success, ERROR_MORE_DATA when the data does not fit,
    // ERROR_UNSUPPORTED_TYPE when the type is not allowed, ERROR_FILE_NOT_FOUND when missing).
    [[nodiscard]] virtual std::int32_t get_value(std::u16string_view subkey, std::u16string_view value_name,
                                                 std::uint32_t type_restriction, std::span<std::byte> buffer,
                                                 std::uint32_t& size_bytes) = 0;
    // RegSetKeyValueW(HKEY_CURRENT_USER, subkey, value, type, data, size); creates the key.
    virtual std::int32_t set_key_value(std::u16string_view subkey, std::u16string_view value_name, std::uint32_t type,
                                       std::span<const std::byte> data) = 0;
    // RegDeleteKeyValueW(HKEY_CURRENT_USER, subkey, value).
    virtual std::int32_t delete_key_value(std::u16string_view subkey, std::u16string_view value_name) = 0;
};

// ---------------------------------------------------------------------------------------
// Performance Data Helper (pdh).

// The layout of PDH_RAW_COUNTER_ITEM_W on x86-64, which PdhGetRawCounterArrayW writes at
// the start of its buffer (the names are stored in the same buffer, after the items).
struct RawCounterItem {
    const char16_t* name;        // szName
    std::uint32_t cstatus;       // RawValue.CStatus
    std::uint32_t timestamp_low;  // RawValue.TimeStamp
    std::uint32_t timestamp_high;
    std::uint32_t padding;
    std::int64_t first_value;    // RawValue.FirstValue
    std::int64_t second_value;   // RawValue.SecondValue
    std::uint32_t multi_count;   // RawValue.MultiCount
    std::uint32_t padding2;
};
static_assert(sizeof(void*) == 8, "the program is built for 64-bit targets only");
static_assert(sizeof(RawCounterItem) == 48);
static_assert(offsetof(RawCounterItem, cstatus) == 8);
static_assert(offsetof(RawCounterItem, first_value) == 24);

struct PdhQueryResult {
    std::uint32_t status = 0;
    PdhQueryHandle query;
};
struct PdhCounterResult {
    std::uint32_t status = 0;
    PdhCounterHandle counter;
};
struct PdhFormattedDouble {
    std::uint32_t status = 0;   // the function's result
    std::uint32_t cstatus = 0;  // PDH_FMT_COUNTERVALUE.CStatus
    double value = 0.0;         // PDH_FMT_COUNTERVALUE.doubleValue
};

class Pdh {
public:
    virtual ~Pdh() = default;
    // PdhOpenQueryW(NULL, 0, &query).
    [[nodiscard]] virtual PdhQueryResult open_query() = 0;
    // PdhAddEnglishCounterW(query, path, 0, &counter).
    [[nodiscard]] virtual PdhCounterResult add_english_counter(PdhQueryHandle query, std::u16string_view path) = 0;
    // PdhCollectQueryData(query).
    virtual std::uint32_t collect_query_data(PdhQueryHandle query) = 0;
    // PdhGetFormattedCounterValue(counter, format, NULL, &value).
    [[nodiscard]] virtual PdhFormattedDouble formatted_double(PdhCounterHandle counter, std::uint32_t format) = 0;
    // PdhGetRawCounterArrayW(counter, &size, &count, buffer): `buffer` is NULL when
    // `buffer_size_bytes` is 0. Asked with 0, PDH_MORE_DATA and the size needed come back;
    // a buffer that is not empty but too small gets PDH_MORE_DATA with a size not to be
    // relied on, or on some releases PDH_INVALID_ARGUMENT. On success `item_count`
    // RawCounterItem records start the buffer and `buffer_size_bytes` is the size used.
    virtual std::uint32_t raw_counter_array(PdhCounterHandle counter, std::uint32_t& buffer_size_bytes,
                                            std::uint32_t& item_count, std::uint64_t* buffer) = 0;
    // PdhCloseQuery(query): the query and its counters are released.
    virtual std::uint32_t close_query(PdhQueryHandle query) = 0;
};

// ---------------------------------------------------------------------------------------
// Kernel graphics (D3DKMT* exported by gdi32, resolved at run time). Each returns an
// NTSTATUS; only STATUS_SUCCESS (0) counts as success; outputs are written only on success.

struct KmtAdapterEntry {
    AdapterHandle handle;  // hAdapter
    Luid luid;             // AdapterLuid
};

struct AdapterStatistics {
    std::uint32_t nb_segments = 0;  // QueryResult.AdapterInformation.NbSegments
    std::uint32_t node_count = 0;   // QueryResult.AdapterInformation.NodeCount
};

struct SegmentStatistics {
    std::uint64_t commit_limit = 0;    // QueryResult.SegmentInformation.CommitLimit
    std::uint64_t bytes_resident = 0;  // QueryResult.SegmentInformation.BytesResident
    std::uint32_t aperture = 0;        // QueryResult.SegmentInformation.Aperture
};

inline constexpr std::size_t ADAPTER_STRING_UNITS = 260;  // MAX_PATH

class Kmt {
public:
    virtual ~Kmt() = default;
    // D3DKMTEnumAdapters2. With an empty `entries` (pAdapters NULL) only the count comes
    // back in `num_adapters`; otherwise `num_adapters` goes in as the array length and comes
    // back as the number filled.
    virtual std::int32_t enum_adapters2(std::uint32_t& num_adapters, std::span<KmtAdapterEntry> entries) = 0;
    // D3DKMTQueryAdapterInfo with KMTQAITYPE_ADAPTERTYPE: D3DKMT_ADAPTERTYPE.Value.
    virtual std::int32_t query_adapter_type(AdapterHandle adapter, std::uint32_t& value) = 0;
    // D3DKMTQueryAdapterInfo with KMTQAITYPE_ADAPTERREGISTRYINFO: AdapterString.
    virtual std::int32_t query_adapter_string(AdapterHandle adapter, std::array<char16_t, ADAPTER_STRING_UNITS>& adapter_string) = 0;
    // D3DKMTQueryAdapterInfo with KMTQAITYPE_GETSEGMENTSIZE: DedicatedVideoMemorySize.
    virtual std::int32_t query_dedicated_memory(AdapterHandle adapter, std::uint64_t& dedicated_video_memory) = 0;
    // D3DKMTCloseAdapter.
    virtual std::int32_t close_adapter(AdapterHandle adapter) = 0;
    // D3DKMTQueryStatistics, Type D3DKMT_QUERYSTATISTICS_ADAPTER, hProcess NULL.
    virtual std::int32_t query_adapter_statistics(Luid luid, AdapterStatistics& out) = 0;
    // D3DKMTQueryStatistics, Type D3DKMT_QUERYSTATISTICS_NODE: GlobalInformation.RunningTime (100 ns).
    virtual std::int32_t query_node_running_time(Luid luid, std::uint32_t node_id, std::int64_t& running_time) = 0;
    // D3DKMTQueryStatistics, Type D3DKMT_QUERYSTATISTICS_SEGMENT.
    virtual std::int32_t query_segment_statistics(Luid luid, std::uint32_t segment_id, SegmentStatistics& out) = 0;
};

// ---------------------------------------------------------------------------------------
// GDI (gdi32).

inline constexpr std::int32_t FW_NORMAL_WEIGHT = 400;
inline constexpr std::int32_t FW_SEMIBOLD_WEIGHT = 600;

struct DibSection {
    BitmapHandle bitmap;       // none on failure
    std::uint8_t* pixels = nullptr;  // 32-bit BGRA, top-down, zero-filled at creation
};

class Gdi {
public:
    virtual ~Gdi() = default;
    // CreateCompatibleDC(NULL).
    [[nodiscard]] virtual DcHandle create_compatible_dc() = 0;
    virtual bool delete_dc(DcHandle dc) = 0;
    // SelectObject: returns the object that was selected before (none on failure).
    virtual GdiObjectHandle select_object(DcHandle dc, GdiObjectHandle object) = 0;
    // DeleteObject (fails for an object still selected into a DC, as on Windows).
    virtual bool delete_object(GdiObjectHandle object) = 0;
    // GetStockObject(DEFAULT_GUI_FONT): never needs deleting.
    [[nodiscard]] virtual GdiObjectHandle stock_default_gui_font() = 0;
    // CreateFontW(height, 0, 0, 0, weight, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
    //             CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY, DEFAULT_PITCH | FF_DONTCARE, face).
    [[nodiscard]] virtual FontHandle create_font(std::int32_t height, std::int32_t weight, std::u16string_view face) = 0;
    // GetTextExtentPoint32W with the font selected in `dc`.
    [[nodiscard]] virtual std::optional<Size> text_extent(DcHandle dc, std::u16string_view text) = 0;
    // GetTextMetricsW: tmAscent of the selected font.
    [[nodiscard]] virtual std::optional<std::int32_t> text_ascent(DcHandle dc) = 0;
    // CreateDIBSection(dc or NULL, 32-bit top-down BI_RGB width x height, DIB_RGB_COLORS, &bits, NULL, 0).
    [[nodiscard]] virtual DibSection create_dib_section(DcHandle dc, std::int32_t width, std::int32_t height) = 0;
    // CreateBitmap(width, height, 1, 1, bits): a monochrome bitmap, rows padded to 16-bit words.
    [[nodiscard]] virtual BitmapHandle create_monochrome_bitmap(std::int32_t width, std::int32_t height,
                                                                std::span<const std::uint8_t> bits) = 0;
    // SetBkMode(dc, TRANSPARENT).
    virtual bool set_background_transparent(DcHandle dc) = 0;
    // SetTextColor(dc, colorref 0x00BBGGRR).
    virtual bool set_text_color(DcHandle dc, std::uint32_t colorref) = 0;
    // ExtTextOutW(dc, x, y, ETO_CLIPPED, &clip, text, length, NULL).
    virtual bool ext_text_out_clipped(DcHandle dc, std::int32_t x, std::int32_t y, Rect clip, std::u16string_view text) = 0;
    // GdiFlush.
    virtual bool flush() = 0;
};

// ---------------------------------------------------------------------------------------
// User interface (user32, plus GetDpiForMonitor from shcore).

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
    // RegisterPowerSettingNotification(window, &GUID_CONSOLE_DISPLAY_STATE, DEVICE_NOTIFY_WINDOW_HANDLE).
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
    [[nodiscard]] virtual std::uint32_t track_popup_menu(MenuHandle menu, std::uint32_t flags, std::int32_t x,
                                                         std::int32_t y, WindowHandle owner) = 0;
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

// ---------------------------------------------------------------------------------------
// Shell notification area (Shell_NotifyIconW).

enum class NotifyAction : std::uint32_t { Add = 0, Modify = 1, Delete = 2, SetVersion = 4 };

inline constexpr std::size_t NOTIFY_TIP_UNITS = 128;

// The fields of NOTIFYICONDATAW the program sets; the backend zeroes the rest, cbSize 976.
struct NotifyIconRecord {
    WindowHandle window;             // hWnd
    std::uint32_t uid = 0;           // uID
    std::uint32_t flags = 0;         // uFlags
    std::uint32_t callback_message = 0;
    IconHandle icon;                 // hIcon
    std::array<char16_t, NOTIFY_TIP_UNITS> tip{};  // szTip
    std::uint32_t version = 0;       // uVersion
};

class Shell {
public:
    virtual ~Shell() = default;
    virtual bool notify_icon(NotifyAction action, const NotifyIconRecord& record) = 0;
};

// ---------------------------------------------------------------------------------------
// One of each area. The App holds a reference to it; samplers and the probe receive it.
struct Platform {
    Kernel& kernel;
    Registry& registry;
    Pdh& pdh;
    Kmt& kmt;
    Gdi& gdi;
    User& user;
    Shell& shell;
};

// ---------------------------------------------------------------------------------------
// Owners of the handles the program keeps beyond one call.
namespace detail {
inline void close_pdh_query(Pdh& pdh, PdhQueryHandle h) { (void)pdh.close_query(h); }
inline void delete_font(Gdi& gdi, FontHandle h) { (void)gdi.delete_object(gdi_object(h)); }
inline void delete_bitmap(Gdi& gdi, BitmapHandle h) { (void)gdi.delete_object(gdi_object(h)); }
inline void delete_dc(Gdi& gdi, DcHandle h) { (void)gdi.delete_dc(h); }
inline void destroy_icon(User& user, IconHandle h) { (void)user.destroy_icon(h); }
inline void destroy_menu(User& user, MenuHandle h) { (void)user.destroy_menu(h); }
inline void destroy_window(User& user, WindowHandle h) { (void)user.destroy_window(h); }
inline void unregister_power(User& user, PowerNotifyHandle h) { (void)user.unregister_power_notification(h); }
inline void close_mutex(Kernel& kernel, MutexHandle h) { kernel.close_mutex(h); }
inline void close_timer(Kernel& kernel, WaitableTimerHandle h) { kernel.close_timer(h); }
}  // namespace detail

using UniquePdhQuery = Unique<PdhQueryHandle, Pdh, &detail::close_pdh_query>;
using UniqueFont = Unique<FontHandle, Gdi, &detail::delete_font>;
using UniqueBitmap = Unique<BitmapHandle, Gdi, &detail::delete_bitmap>;
using UniqueDc = Unique<DcHandle, Gdi, &detail::delete_dc>;
using UniqueIcon = Unique<IconHandle, User, &detail::destroy_icon>;
using UniqueMenu = Unique<MenuHandle, User, &detail::destroy_menu>;
using UniqueWindow = Unique<WindowHandle, User, &detail::destroy_window>;
using UniquePowerNotify = Unique<PowerNotifyHandle, User, &detail::unregister_power>;
using UniqueMutex = Unique<MutexHandle, Kernel, &detail::close_mutex>;
using UniqueWaitableTimer = Unique<WaitableTimerHandle, Kernel, &detail::close_timer>;

// The one owner of a selection: selects an object into a DC and puts the object it replaced
// back when reset, moved over or destroyed. Empty when the selection failed (SelectObject gave
// no previous object), and then it puts nothing back. Move-only: one restore per selection.
class SelectGuard {
public:
    SelectGuard() = default;
    SelectGuard(Gdi& gdi, DcHandle dc, GdiObjectHandle object) : gdi_(&gdi), dc_(dc), previous_(gdi.select_object(dc, object)) {}
    SelectGuard(SelectGuard&& other) noexcept
        : gdi_(std::exchange(other.gdi_, nullptr)), dc_(other.dc_), previous_(std::exchange(other.previous_, {})) {}
    SelectGuard& operator=(SelectGuard&& other) noexcept {
        if (this != &other) {
            reset();
            gdi_ = std::exchange(other.gdi_, nullptr);
            dc_ = other.dc_;
            previous_ = std::exchange(other.previous_, {});
        }
        return *this;
    }
    SelectGuard(const SelectGuard&) = delete;
    SelectGuard& operator=(const SelectGuard&) = delete;
    ~SelectGuard() { reset(); }

    // Puts the previous object back now; the guard is empty afterwards.
    void reset() {
        if (gdi_ != nullptr && previous_) (void)gdi_->select_object(dc_, previous_);
        gdi_ = nullptr;
        previous_ = {};
    }
    [[nodiscard]] explicit operator bool() const { return gdi_ != nullptr && static_cast<bool>(previous_); }
    // The object the selection replaced, none when empty.
    [[nodiscard]] GdiObjectHandle previous() const { return previous_; }

private:
    Gdi* gdi_ = nullptr;
    DcHandle dc_;
    GdiObjectHandle previous_;
};

}  // namespace ondrivel
