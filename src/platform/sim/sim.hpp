#pragma once
// A simulated Windows for tests: one object, fresh per test, that implements every area of
// the port with real state, a manual clock, fault injection, a call log and handle tracking.
//
// Scripted state lives in plain public structs (`kernel`, `registry`, `pdh`, `kmt`, `gdi`,
// `user`, `shell`); a test sets what the system should look like, runs the program against
// `platform()`, then reads what the program did. Nothing here blocks: waiting operations
// advance the clock, and an exhausted message loop returns -1.
//
// Deterministic text (for layout tests): with h = |font height| (0 counts as 16),
//   every UTF-16 unit advances glyph_advance(h, weight) = (h + 1) / 2, plus 1 when weight >= 600;
//   text_extent = (units * advance, h); text_ascent = font_ascent(h) = (4 * h + 2) / 5.
// ext_text_out_clipped draws each non-white-space unit as a box: columns
// [x0, x0 + advance - 1), rows [y, y + ascent), each pixel antialiased with the coverage
// glyph_coverage(column, row) of its bitmap position (every value 0..255 occurs), blended
// into B, G, R as (ink * a + old * (255 - a) + 127) / 255 and A left as it was; clipped to
// the clip rectangle and the bitmap selected into the DC.
// Drawing is batched as GDI may batch it: see GdiBatching.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/types.hpp"
#include "platform/constants.hpp"
#include "platform/gdi.hpp"
#include "platform/handles.hpp"
#include "platform/kernel.hpp"
#include "platform/kmt.hpp"
#include "platform/pdh.hpp"
#include "platform/platform.hpp"
#include "platform/registry.hpp"
#include "platform/shell.hpp"
#include "platform/user.hpp"
#include "platform/sim/values.hpp"
#include "platform/sim/faults.hpp"
#include "platform/sim/kernel_state.hpp"
#include "platform/sim/registry_state.hpp"
#include "platform/sim/pdh_state.hpp"
#include "platform/sim/kmt_state.hpp"
#include "platform/sim/gdi_state.hpp"
#include "platform/sim/user_state.hpp"
#include "platform/sim/shell_state.hpp"

namespace ondrivel::sim {

// ---------------------------------------------------------------------------------------
// Script steps for user.idle_script.

// Advances the clock by `ms`.
[[nodiscard]] IdleStep step_advance_ms(std::uint64_t ms);
// Advances the clock to the earliest armed timer's due time (nothing when none is armed).
[[nodiscard]] IdleStep step_to_next_timer();
// Keeps stepping to due timers until `ms` from the step's start have passed, then advances to that time.
[[nodiscard]] IdleStep step_run_for_ms(std::uint64_t ms);
// Posts a message to the live window of a class.
[[nodiscard]] IdleStep step_post(std::u16string class_name, std::uint32_t message, std::uintptr_t wparam = 0,
                                 std::intptr_t lparam = 0);
// Posts a notification-icon event (e.g. NIN_SELECT_EVENT, WM_CONTEXTMENU_MSG) for the first icon.
[[nodiscard]] IdleStep step_icon_event(std::uint32_t event, Point at = {});
// Any action.
[[nodiscard]] IdleStep step_do(std::function<void(SimWindows&)> action);

// ---------------------------------------------------------------------------------------
class SimWindows final : public Kernel, public Registry, public Pdh, public Kmt, public Gdi, public User, public Shell {
public:
    SimWindows();
    ~SimWindows() override;
    SimWindows(const SimWindows&) = delete;
    SimWindows& operator=(const SimWindows&) = delete;

    [[nodiscard]] const Platform& platform() const { return platform_; }

    // State, scripted and recorded.
    KernelState kernel;
    RegistryState registry;
    PdhState pdh;
    KmtState kmt;
    GdiState gdi;
    UserState user;
    ShellState shell;

    // Clock: manual and monotonic, starting at a non-zero time.
    TimePoint clock{86'400, 123'456'789};
    void advance_ns(std::uint64_t ns);
    void advance_ms(std::uint64_t ms);
    void advance_to(TimePoint t);  // never backwards
    [[nodiscard]] TimePoint now() const { return clock; }

    // Fault injection. A new fail() for an operation replaces the one before; an unknown name
    // is reported in handle_report(). A release made to fail leaves its handle live (a leak).
    void fail(std::string_view operation, FaultMode mode = FaultMode::once());
    void clear_faults();
    [[nodiscard]] static std::span<const std::string_view> operation_names();
    // The operations that release a handle, each naming it first in its log text
    // (Kernel.close_mutex, Gdi.delete_object, User.destroy_window...).
    [[nodiscard]] static std::span<const std::string_view> release_operation_names();

    // Call log. Counting never stops; `logging` off drops argument texts and typed records
    // of the busy paths (for benchmarks).
    bool logging = true;
    [[nodiscard]] std::size_t count(std::string_view operation) const;
    [[nodiscard]] std::vector<CallRecord> calls(std::string_view operation) const;
    [[nodiscard]] const std::vector<CallRecord>& log() const { return log_; }
    void clear_log();

    // Handles: every leaked (still live) handle and every misuse (bad release, bad argument
    // the sim caught), one per line; empty when all is well.
    [[nodiscard]] std::string handle_report() const;
    [[nodiscard]] const std::map<std::uintptr_t, HandleEntry>& handles() const { return handles_; }
    [[nodiscard]] bool is_live(std::uintptr_t value, HandleKind kind) const;
    [[nodiscard]] std::size_t live_count(HandleKind kind) const;
    std::vector<std::string> errors;  // misuse found, also in handle_report()

    // Windows and messages, for tests.
    [[nodiscard]] SimWindow* window(WindowHandle handle);
    [[nodiscard]] WindowHandle window_of_class(std::u16string_view class_name) const;  // a live one
    // What the system does to a window left at process exit: it goes without a message, as
    // the program's procedures (and the context they were registered with) are gone.
    void close_at_process_exit(WindowHandle window);
    // SendMessage: calls the window's procedure now; 0 when the window is not alive.
    std::intptr_t send_message(WindowHandle window, std::uint32_t message, std::uintptr_t wparam = 0, std::intptr_t lparam = 0);
    // Puts a message in the queue as another program or the system would (not logged, never
    // injected to fail); false when the window is not alive.
    bool post(WindowHandle window, std::uint32_t message, std::uintptr_t wparam = 0, std::intptr_t lparam = 0);
    // The same from a process of lower integrity than the program's (Explorer, a second start
    // from a normal prompt): while `user.elevated`, a message at or above WM_USER that the
    // window's filter does not allow is dropped and the post fails, as User Interface
    // Privilege Isolation does.
    bool post_from_lower_integrity(WindowHandle window, std::uint32_t message, std::uintptr_t wparam = 0,
                                   std::intptr_t lparam = 0);
    // Appends steps to the idle script.
    void script(std::initializer_list<IdleStep> steps);
    // Runs `step` once, the next time the program makes this call, before the call does its
    // own work: what happens while a call blocks (a message sent from another thread, a
    // message loop run inside the call). Several for one call run one per call, in order.
    void during(std::string_view operation, IdleStep step);
    // Runs `hook` before every call of this operation from now on (after a `during` step for
    // the same call), with the call's number: the system changing between calls, such as a
    // clock that each call moves on, or a device that goes away before the fifth query. A new
    // hook for the operation replaces the one before; an empty one removes it.
    void before_each(std::string_view operation, CallHook hook);
    // A modal loop of the system's, as DefWindowProc's move loop or a dialog box runs one:
    // retrieves and dispatches messages until a WM_LBUTTONUP (taken, not dispatched), the quit
    // message (posted again, or not, as `quit` says) or an empty script.
    void run_modal_loop(ModalLoopQuit quit);
    // The earliest armed timer's due time.
    [[nodiscard]] std::optional<TimePoint> next_timer_due() const;
    // Posts a notification-icon event to the first icon's window in its version's format: with
    // version 4 `at` is the anchor; in the old format the mouse is moved to `at` (the event is
    // then a mouse message such as WM_LBUTTONUP_MSG).
    bool post_icon_event(std::uint32_t event, Point at = {});
    // The session's display changed (0 off, 1 on, 2 dimmed): sends WM_POWERBROADCAST with a
    // POWERBROADCAST_SETTING for GUID_SESSION_DISPLAY_STATUS to every window registered for it.
    // Answers how many windows it reached.
    // Also the state a later registration is told about.
    std::size_t send_display_state(std::uint32_t state);
    // Sends WM_POWERBROADCAST / PBT_POWERSETTINGCHANGE with a POWERBROADCAST_SETTING as the
    // system builds it (`setting`, DataLength = data.size(), then the data), readable only
    // while it is delivered. Answers the procedure's result (0 when the window is not alive).
    std::intptr_t send_power_setting(WindowHandle window, const Guid& setting, std::span<const std::uint8_t> data);
    // Another object holds this name (see KernelState::foreign_objects).
    void hold_foreign_object(std::u16string_view name);
    // Another process opens (or makes) the mutex of this name and keeps its handle: a running
    // instance, which owns it (`Owned`), or a program that only holds the name (`NotOwned`;
    // then it takes no ownership, also of a mutex nobody owns).
    void hold_foreign_mutex(std::u16string_view name, ForeignMutex ownership = ForeignMutex::Owned);
    // The other process that owns it releases it (ReleaseMutex) and keeps its handle.
    void release_foreign_mutex(std::u16string_view name);
    // The other process that owns it ends without releasing it: the mutex is abandoned and its
    // handle closed.
    void abandon_foreign_mutex(std::u16string_view name);
    // Explorer restarted: the notification area is empty.
    void shell_restart();
    // The refused adds that were to land (ShellState::refused_adds_land) show their icons now,
    // but for one whose icon is already there.
    void land_refused_adds();
    // Pixels of a DIB section (nullptr for an unknown bitmap).
    [[nodiscard]] const SimBitmap* bitmap(BitmapHandle handle) const;

    // ----- Kernel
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

    // ----- Registry
    std::int32_t get_value(std::u16string_view subkey, std::u16string_view value_name, std::uint32_t type_restriction,
                           std::span<std::byte> buffer, std::uint32_t& size_bytes) override;
    std::int32_t set_key_value(std::u16string_view subkey, std::u16string_view value_name, std::uint32_t type,
                               std::span<const std::byte> data) override;
    std::int32_t delete_key_value(std::u16string_view subkey, std::u16string_view value_name) override;

    // ----- Pdh
    PdhQueryResult open_query() override;
    PdhCounterResult add_english_counter(PdhQueryHandle query, std::u16string_view path) override;
    std::uint32_t collect_query_data(PdhQueryHandle query) override;
    PdhFormattedDouble formatted_double(PdhCounterHandle counter, std::uint32_t format) override;
    std::uint32_t raw_counter_array(PdhCounterHandle counter, std::uint32_t& buffer_size_bytes, std::uint32_t& item_count,
                                    std::uint64_t* buffer) override;
    std::uint32_t close_query(PdhQueryHandle query) override;

    // ----- Kmt
    std::int32_t enum_adapters2(std::uint32_t& num_adapters, std::span<KmtAdapterEntry> entries) override;
    std::int32_t query_adapter_type(AdapterHandle adapter, std::uint32_t& value) override;
    std::int32_t query_adapter_string(AdapterHandle adapter, std::array<char16_t, ADAPTER_STRING_UNITS>& adapter_string) override;
    std::int32_t query_dedicated_memory(AdapterHandle adapter, std::uint64_t& dedicated_video_memory) override;
    std::int32_t close_adapter(AdapterHandle adapter) override;
    std::int32_t query_adapter_statistics(Luid luid, AdapterStatistics& out) override;
    std::int32_t query_node_running_time(Luid luid, std::uint32_t node_id, std::int64_t& running_time) override;
    std::int32_t query_segment_statistics(Luid luid, std::uint32_t segment_id, SegmentStatistics& out) override;

    // ----- Gdi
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

    // ----- User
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

    // ----- Shell
    bool notify_icon(NotifyAction action, const NotifyIconRecord& record) override;

    // Every operation, in operation_names() order.
    enum class Op : std::uint16_t;

private:
    struct Fault {
        bool armed = false;
        FaultMode mode;
    };

    // Counts and logs a call; true when fault injection makes it fail (injected_status_ set from the mode).
    template <class Describe>
    bool enter(Op op, Describe&& describe);
    std::uintptr_t issue(HandleKind kind, std::string label);
    // Marks a handle released by `op`, one of the releasing operations; records an error and
    // returns false when it is not live or of another kind.
    bool release(std::uintptr_t value, HandleKind kind, Op op);
    bool check_live(std::uintptr_t value, HandleKind kind) const;
    void destroy_menu_tree(std::uintptr_t menu);
    // The named mutex behind one of our handles, or null for a handle that is not a live mutex.
    [[nodiscard]] SimMutexObject* mutex_object(MutexHandle mutex);
    // The calling thread takes (or takes once more) the mutex; when it ends still owning it,
    // the mutex is abandoned, as Windows does.
    static void take_mutex(SimMutexObject& object);
    void run_during(std::size_t op_index);
    void run_before_each(std::size_t op_index);
    // GetMessage's work: > 0 a message, 0 the quit message, -1 when the script has run out.
    std::int32_t next_message(Message& out);
    // Calls a window's procedure; `sent` is what in_send_message answers meanwhile.
    std::intptr_t deliver(WindowHandle window, std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam, bool sent);
    // Runs the GDI batch into the bitmaps' memory; a batched call whose pixels the program
    // changed meanwhile (it used the DIB's memory before GdiFlush) is recorded as an error.
    void run_gdi_batch();
    // DestroyWindow's work, also done by default_window_proc for WM_CLOSE; `notify` sends
    // WM_DESTROY and WM_NCDESTROY.
    bool destroy_window_now(WindowHandle window, bool notify = true);
    [[nodiscard]] bool window_alive(WindowHandle window) const;
    void build_collection(SimCounter& counter, CounterDefinition& definition);
    [[nodiscard]] std::vector<MenuItemSnapshot> snapshot(std::uintptr_t menu) const;

    Platform platform_;
    std::vector<Fault> faults_;
    std::vector<std::size_t> counts_;
    std::vector<CallRecord> log_;
    std::map<std::size_t, std::deque<IdleStep>> during_;  // by operation index
    std::map<std::size_t, CallHook> before_each_;         // by operation index
    std::map<std::uintptr_t, HandleEntry> handles_;
    std::uintptr_t next_handle_ = 0x1000;
    std::optional<std::int64_t> injected_status_;  // the status override of the last injected failure
    std::vector<RawInstance> scratch_instances_;
    std::set<std::uintptr_t> destroying_;  // windows inside destroy_window
    bool delivering_sent_ = false;         // the message being handled came from send_message
    std::uint32_t dispatch_depth_ = 0;     // dispatch_message calls in progress
};

}  // namespace ondrivel::sim
