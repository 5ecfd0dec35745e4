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
#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/types.hpp"
#include "platform/constants.hpp"
#include "platform/handles.hpp"
#include "platform/gdi.hpp"
#include "platform/kernel.hpp"
#include "platform/kmt.hpp"
#include "platform/pdh.hpp"
#include "platform/platform.hpp"
#include "platform/registry.hpp"
#include "platform/shell.hpp"
#include "platform/user.hpp"

namespace ondrivel::sim {

class SimWindows;

// ---------------------------------------------------------------------------------------
// Results the sim gives besides those the port already names.
inline constexpr std::int32_t STATUS_INVALID_PARAMETER_CODE = static_cast<std::int32_t>(0xC000000D);
inline constexpr std::int32_t STATUS_NOT_SUPPORTED_CODE = static_cast<std::int32_t>(0xC00000BB);
inline constexpr std::int32_t STATUS_BUFFER_TOO_SMALL_CODE = static_cast<std::int32_t>(0xC0000023);
inline constexpr std::uint32_t PDH_MEMORY_ALLOCATION_FAILURE_CODE = 0xC0000BBB;
inline constexpr std::uint32_t PDH_INVALID_HANDLE_CODE = 0xC0000BBC;
inline constexpr std::uint32_t PDH_INVALID_DATA_CODE = 0xC0000BC6;
inline constexpr std::int32_t ERROR_ACCESS_DENIED_CODE = 5;
inline constexpr std::int32_t ERROR_INVALID_PARAMETER_CODE = 87;
inline constexpr std::int32_t ERROR_DATATYPE_MISMATCH_CODE = 1629;

// Registry types and RegGetValueW restrictions beyond those in platform/registry.hpp.
inline constexpr std::uint32_t REG_NONE_TYPE = 0;
inline constexpr std::uint32_t REG_EXPAND_SZ_TYPE = 2;
inline constexpr std::uint32_t REG_BINARY_TYPE = 3;
inline constexpr std::uint32_t REG_MULTI_SZ_TYPE = 7;
inline constexpr std::uint32_t RRF_RT_REG_NONE_FLAG = 0x00000001;
inline constexpr std::uint32_t RRF_RT_REG_EXPAND_SZ_FLAG = 0x00000004;
inline constexpr std::uint32_t RRF_RT_REG_BINARY_FLAG = 0x00000008;
inline constexpr std::uint32_t RRF_RT_REG_MULTI_SZ_FLAG = 0x00000020;
inline constexpr std::uint32_t RRF_RT_REG_QWORD_FLAG = 0x00000040;
inline constexpr std::uint32_t RRF_RT_ANY_FLAG = 0x0000FFFF;

// Fixed values of objects that are never created nor released (not tracked).
inline constexpr std::uintptr_t PRIMARY_MONITOR_VALUE = 0x7FFF0001;
inline constexpr std::uintptr_t STOCK_DEFAULT_GUI_FONT_VALUE = 0x7FFF0010;
inline constexpr std::uintptr_t STOCK_SYSTEM_FONT_VALUE = 0x7FFF0011;      // a new DC's font
inline constexpr std::uintptr_t STOCK_DEFAULT_BITMAP_VALUE = 0x7FFF0012;   // a new DC's 1x1 bitmap

// Deterministic font metrics (see the top of this file).
[[nodiscard]] std::int32_t glyph_advance(std::int32_t height, std::int32_t weight);
[[nodiscard]] std::int32_t font_ascent(std::int32_t height);
// Antialiasing coverage of a glyph pixel at bitmap column x, row y: a fixed pattern that
// takes every value 0..255 along any 256 consecutive columns of a row.
[[nodiscard]] constexpr std::uint8_t glyph_coverage(std::int32_t x, std::int32_t y) {
    return static_cast<std::uint8_t>((static_cast<std::uint32_t>(x) * 167u + static_cast<std::uint32_t>(y) * 73u + 255u) & 0xFFu);
}

// ---------------------------------------------------------------------------------------
// Fault injection. Every port operation has a stable name "Area.operation" (see
// operation_names()). A failing call returns the operation's failure result (status code,
// none handle, false, nullopt, 0; void operations do nothing) and leaves outputs untouched.
struct FaultMode {
    std::uint32_t failures = 1;          // how many calls fail; ignored when `forever`
    bool forever = false;                // every call fails from the first failing one on
    std::uint32_t skip = 0;              // calls that still succeed before the first failure
    std::optional<std::int64_t> status;  // for status-code operations: the code to return instead of the default

    [[nodiscard]] static FaultMode once() { return {}; }
    [[nodiscard]] static FaultMode times(std::uint32_t n) { return {n, false, 0, std::nullopt}; }
    [[nodiscard]] static FaultMode always() { return {0, true, 0, std::nullopt}; }
    [[nodiscard]] FaultMode after(std::uint32_t successful_calls) const {
        FaultMode m = *this;
        m.skip = successful_calls;
        return m;
    }
    [[nodiscard]] FaultMode with_status(std::int64_t code) const {
        FaultMode m = *this;
        m.status = code;
        return m;
    }
};

// Default failure results of status-code operations:
//   Registry.get_value ERROR_FILE_NOT_FOUND; set_key_value, delete_key_value ERROR_ACCESS_DENIED;
//   Pdh.open_query PDH_MEMORY_ALLOCATION_FAILURE; add_english_counter PDH_CSTATUS_NO_OBJECT_CODE;
//   collect_query_data PDH_NO_DATA_CODE; formatted_double PDH_INVALID_DATA (cstatus
//   PDH_CSTATUS_INVALID_DATA_CODE); raw_counter_array PDH_INVALID_DATA; close_query PDH_INVALID_HANDLE;
//   every Kmt operation STATUS_UNSUCCESSFUL_CODE.

// ---------------------------------------------------------------------------------------
// Call log.
struct CallRecord {
    std::string_view name;  // "Area.operation"
    std::string args;       // short text of the arguments (empty while logging is off)
    bool injected = false;  // failed by fault injection
};

// ---------------------------------------------------------------------------------------
// Handles.
enum class HandleKind : std::uint8_t {
    Window,
    Dc,
    Font,
    Bitmap,
    Icon,
    Menu,
    PdhQuery,
    PdhCounter,
    Mutex,
    PowerNotify,
    WaitableTimer,
    Adapter,
};
[[nodiscard]] std::string_view kind_name(HandleKind kind);

struct HandleEntry {
    HandleKind kind = HandleKind::Window;
    bool live = true;
    std::string label;  // what it is, for the report
};

// Case-insensitive (ASCII) ordering, as the registry, PDH paths and class names compare.
struct NoCaseLess {
    using is_transparent = void;
    [[nodiscard]] bool operator()(std::u16string_view a, std::u16string_view b) const;
};

// ---------------------------------------------------------------------------------------
// Kernel.
enum class OutputState : std::uint8_t { Available, Missing, Failing };

struct SimMutex {
    std::u16string name;
};
struct SimWaitableTimer {
    bool armed = false;
    std::int64_t due_time_100ns = 0;  // as set (negative: relative)
};

struct KernelState {
    // Scripted.
    std::vector<std::string> arguments{"ondrivel.exe"};
    std::optional<MemoryStatus> memory = MemoryStatus{16ULL << 30, 8ULL << 30};  // absent: the call fails
    std::deque<std::optional<SystemTimes>> system_times{SystemTimes{}};  // one per call, the last repeats; absent: fails
    std::u16string module_path = u"C:\\Program Files\\KESTRO\\Ondrivel\\ondrivel.exe";
    std::uint16_t ui_language = 0x0409;
    bool parent_console = true;  // attach_parent_console succeeds
    OutputState output_state = OutputState::Available;
    std::deque<std::optional<std::uint64_t>> cycle_times;  // one per call first; absent: fails
    std::uint64_t cycle_time = 1'000'000;  // then: this value, advancing by cycle_step each call
    std::uint64_t cycle_step = 1'000;
    // Recorded.
    std::string standard_output;  // everything written to standard output
    bool console_attached = false;
    std::uint32_t power_throttling_calls = 0;
    std::uint64_t slept_ms = 0;
    std::map<std::u16string, std::uint32_t> mutex_owners;  // name -> open handles (ours and foreign)
    // Names held by objects of another kind (an event, a section): CreateMutexW on one of them
    // fails with ERROR_INVALID_HANDLE.
    std::set<std::u16string> foreign_objects;
    // Memory a pointer handed to the program may be read through: the sim's own genuine
    // records while they are delivered, and what a test adds. Everything else is unreadable.
    struct ReadableRange {
        std::uintptr_t address = 0;
        std::size_t bytes = 0;
    };
    std::vector<ReadableRange> readable;
    std::map<std::uintptr_t, SimMutex> mutexes;            // our open mutex handles
    std::map<std::uintptr_t, SimWaitableTimer> waitable_timers;
};

// ---------------------------------------------------------------------------------------
// Registry (HKEY_CURRENT_USER).
struct RegistryValue {
    std::uint32_t type = REG_NONE_TYPE;
    std::vector<std::byte> data;
};
struct RegistryKey {
    std::map<std::u16string, RegistryValue, NoCaseLess> values;
};
struct RegistryState {
    std::map<std::u16string, RegistryKey, NoCaseLess> keys;  // full subkey path -> key
    // RegGetValueW hands strings back terminated, counting the terminator in the size, and
    // answers ERROR_MORE_DATA with the size needed when the buffer has no room for it. Whether
    // a size query (no buffer) already counts a terminator the stored data lacks is not
    // documented: true counts it, false answers the stored size.
    bool size_query_counts_missing_nul = true;

    // Seeding and reading, for tests.
    void put(std::u16string_view key, std::u16string_view name, std::uint32_t type, std::span<const std::byte> data);
    void put_dword(std::u16string_view key, std::u16string_view name, std::uint32_t value);
    // REG_SZ data: the units, plus a terminating NUL when `terminate`.
    void put_string(std::u16string_view key, std::u16string_view name, std::u16string_view text, bool terminate = true);
    [[nodiscard]] const RegistryValue* find(std::u16string_view key, std::u16string_view name) const;
    [[nodiscard]] std::optional<std::uint32_t> dword(std::u16string_view key, std::u16string_view name) const;
    // REG_SZ data as units, up to the first NUL.
    [[nodiscard]] std::optional<std::u16string> string(std::u16string_view key, std::u16string_view name) const;
};

// ---------------------------------------------------------------------------------------
// PDH.
struct FormattedSample {
    std::uint32_t status = PDH_OK;
    std::uint32_t cstatus = PDH_CSTATUS_VALID_DATA_CODE;
    double value = 0.0;
};

struct RawInstance {
    std::u16string name;  // any units, even unpaired surrogates; the NUL is added
    std::uint32_t cstatus = PDH_CSTATUS_VALID_DATA_CODE;
    std::int64_t first_value = 0;
    std::int64_t second_value = 0;
};

// Fills the instances of collection number `collection` (1 for the first) into `out` (cleared).
using RawGenerator = std::function<void(std::uint64_t collection, std::vector<RawInstance>& out)>;

// A counter path the system knows. Formatted counters: each collection takes the next sample
// (the last one repeats); before the first collection formatted_double gives PDH_INVALID_DATA.
// Raw (wildcard) counters: each collection takes `instances` as they are then, or asks
// `generator` when set.
struct CounterDefinition {
    bool raw = false;
    std::deque<FormattedSample> formatted{FormattedSample{}};
    std::vector<RawInstance> instances;
    RawGenerator generator;
    // Per collection, a status raw_counter_array returns instead of the data
    // (e.g. PDH_CSTATUS_NO_INSTANCE_CODE, PDH_NO_DATA_CODE); 0 or an empty queue: the data.
    std::deque<std::uint32_t> raw_status;
    // The first `grow_calls` PDH_MORE_DATA_CODE answers of each collection each raise the needed
    // size by `growth_bytes` (instances appearing between the two calls).
    std::uint32_t grow_calls = 0;
    std::uint32_t growth_bytes = 0;
    // Recorded.
    std::uint64_t collections = 0;
};

struct SimQuery {
    std::vector<std::uintptr_t> counters;
    std::uint64_t collections = 0;
};

// What one counter holds from its query's last collection.
struct SimCounter {
    std::uintptr_t query = 0;
    std::u16string path;
    std::uint64_t collections = 0;
    FormattedSample formatted;
    std::uint32_t raw_status = 0;
    std::vector<char16_t> names;       // every instance name with its NUL, back to back
    std::vector<std::size_t> name_at;  // offset of each instance's name in `names`
    std::vector<RawCounterItem> items;  // name pointers unset
    std::uint32_t grown = 0;            // MORE_DATA answers that grew the size this collection
    std::uint32_t extra_bytes = 0;
};

// How PdhGetRawCounterArrayW answers a buffer that is not empty but too small. Its
// documentation says that the size it then returns must not be relied on, and that some
// releases answer PDH_INVALID_ARGUMENT_CODE; asked with a size of 0 it always answers
// PDH_MORE_DATA_CODE with the size needed.
enum class ShortBufferAnswer {
    MoreDataWithSize,   // PDH_MORE_DATA_CODE and the size needed
    MoreDataStaleSize,  // PDH_MORE_DATA_CODE, the size left as it was passed in
    InvalidArgument,    // PDH_INVALID_ARGUMENT_CODE, the size left as it was passed in
};

// What PdhGetRawCounterArrayW answers for a counter without instances; its documentation
// does not say.
enum class EmptyArrayAnswer {
    NoItems,     // the usual sizing (PDH_MORE_DATA_CODE and 0 bytes for a size of 0), then success with no items
    NoInstance,  // PDH_CSTATUS_NO_INSTANCE_CODE
    NoData,      // PDH_NO_DATA_CODE
};

struct PdhState {
    std::map<std::u16string, CounterDefinition, NoCaseLess> paths;  // the counters the system knows
    ShortBufferAnswer short_buffer = ShortBufferAnswer::MoreDataWithSize;
    EmptyArrayAnswer empty_array = EmptyArrayAnswer::NoItems;
    // Recorded.
    std::map<std::uintptr_t, SimQuery> queries;
    std::map<std::uintptr_t, SimCounter> counters;

    CounterDefinition& add_formatted(std::u16string_view path, std::deque<FormattedSample> samples);
    CounterDefinition& add_raw(std::u16string_view path, std::vector<RawInstance> instances = {});
};

// ---------------------------------------------------------------------------------------
// Kernel graphics.
struct SimAdapter {
    Luid luid;
    std::optional<std::uint32_t> type = 0x3;        // D3DKMT_ADAPTERTYPE.Value; absent: the query fails
    std::optional<std::u16string> description;      // first 260 units copied, the rest zero; absent: fails
    std::optional<std::uint64_t> dedicated_memory;  // absent: fails
    std::optional<AdapterStatistics> statistics;    // absent: fails
    std::vector<std::optional<std::int64_t>> node_running_times;  // by node id (100 ns); absent: that query fails
    std::vector<std::optional<SegmentStatistics>> segments;       // by segment id; absent: that query fails
    bool enumerated = true;                                       // listed by enum_adapters2
};

// An adapter with a description, `nodes` nodes at running time 0, one segment whose commit
// limit is `dedicated_memory`, and statistics that match.
[[nodiscard]] SimAdapter make_adapter(std::uint32_t luid_low, std::u16string description, std::uint32_t nodes,
                                      std::uint64_t dedicated_memory);

// What NumAdapters holds after D3DKMTEnumAdapters2 answered STATUS_BUFFER_TOO_SMALL. The
// documentation calls it undefined after any error, so the sim can answer either way.
enum class ShortArrayCount : std::uint8_t {
    Needed,     // the number of adapters there are
    Unchanged,  // the array length the caller passed in
};

struct KmtState {
    std::vector<SimAdapter> adapters;
    std::uint32_t fill_fewer = 0;   // each filling enumeration fills this many entries fewer than there are
    std::uint32_t count_fewer = 0;  // each counting enumeration reports this many fewer (adapters arriving in between)
    ShortArrayCount short_array_count = ShortArrayCount::Needed;
    // Recorded.
    std::uint32_t enumerations = 0;
    std::map<std::uintptr_t, std::size_t> open_adapters;  // handle -> index in `adapters`

    [[nodiscard]] SimAdapter* find(Luid luid);
};

// ---------------------------------------------------------------------------------------
// GDI.
struct SimFont {
    std::int32_t height = 0;
    std::int32_t weight = FW_NORMAL_WEIGHT;
    std::u16string face;
    bool stock = false;
};

struct SimBitmap {
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool dib = false;                 // 32-bit BGRA top-down
    bool stock = false;
    std::vector<std::uint8_t> pixels; // DIB: width * height * 4 bytes; monochrome: the bits as given
    std::uintptr_t selected_in = 0;   // the DC it is selected into, 0 when none
};

struct SimDc {
    std::uintptr_t font = STOCK_SYSTEM_FONT_VALUE;
    std::uintptr_t bitmap = STOCK_DEFAULT_BITMAP_VALUE;
    bool transparent = false;
    std::uint32_t text_color = 0;  // COLORREF 0x00BBGGRR
};

struct TextOutRecord {
    DcHandle dc;
    std::int32_t x = 0;
    std::int32_t y = 0;
    Rect clip;
    std::string text;  // UTF-8
    std::uint32_t text_color = 0;
    bool ok = false;
};

// When queued text output (and its opaque-background fill) reaches the bitmap's memory.
// GDI batches drawing calls that return a Boolean and runs the batch on GdiFlush, on a GDI
// call that returns anything else (SelectObject, CreateFontW, SetTextColor, SetBkMode...),
// when the batch limit or buffer is reached, and here also when the system itself reads
// the DC (UpdateLayeredWindowIndirect, CreateIconIndirect). Until then the DIB's memory, as
// the program sees it through the CreateDIBSection pointer, still holds the old pixels.
enum class GdiBatching {
    Batched,    // as documented; the batch limit and buffers are never reached
    Immediate,  // batch limit 1 (GdiSetBatchLimit(1)): every call draws at once
};

struct QueuedTextOut {
    std::uintptr_t bitmap = 0;
    Rect bounds;  // the clip rectangle within the bitmap
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::u16string text;
    std::int32_t font_height = 0;
    std::int32_t font_weight = 0;
    std::uint32_t text_color = 0;
    bool transparent = false;
    std::vector<std::uint8_t> memory_at_call;  // the bounds' pixels when the call was queued
};

struct GdiState {
    // Scripted.
    GdiBatching batching = GdiBatching::Batched;
    // Recorded.
    std::vector<QueuedTextOut> batch;             // drawing not yet in the bitmaps' memory
    std::map<std::uintptr_t, SimDc> dcs;
    std::map<std::uintptr_t, SimFont> fonts;      // with the stock fonts
    std::map<std::uintptr_t, SimBitmap> bitmaps;  // with the stock bitmap
    std::vector<TextOutRecord> text_outs;         // only while logging
    std::uint32_t flushes = 0;
};

// ---------------------------------------------------------------------------------------
// User interface.
using IdleStep = std::function<void(SimWindows&)>;

// A registered window class: its procedure and the context handed to it with each message.
struct SimClass {
    WindowProc procedure = nullptr;
    void* context = nullptr;
};

struct SimWindow {
    std::u16string class_name;
    std::u16string title;
    std::uint32_t style = 0;
    std::uint32_t ex_style = 0;
    bool alive = true;
    bool visible = false;
    bool topmost = false;
    Point position;
    Size size;
    // What the screen shows: the pixels handed to update_layered_window, BGRA top-down,
    // screen_size.cx * screen_size.cy * 4 bytes.
    std::vector<std::uint8_t> screen;
    Size screen_size;
};

struct SimTimer {
    WindowHandle window;
    std::uintptr_t id = 0;
    std::uint32_t period_ms = 0;
    std::uint32_t tolerance_ms = 0;
    TimePoint due;
};

struct TimerSet {  // one set_coalescable_timer call
    WindowHandle window;
    std::uintptr_t id = 0;
    std::uint32_t period_ms = 0;
    std::uint32_t tolerance_ms = 0;
    bool ok = false;
};

struct LayeredUpdate {  // one update_layered_window call
    WindowHandle window;
    Point position;
    Size size;
    DcHandle source;
    std::optional<Rect> dirty;
    bool ok = false;
};

struct SimMenuItem {
    std::uint32_t flags = 0;
    std::uintptr_t id = 0;
    std::u16string text;
    std::uintptr_t submenu = 0;
    bool checked = false;
    bool radio = false;
};
struct SimMenu {
    std::vector<SimMenuItem> items;
    std::uintptr_t parent = 0;  // the menu it is attached to as a submenu
};

struct MenuItemSnapshot {
    std::uint32_t flags = 0;
    std::uintptr_t id = 0;
    std::string text;  // UTF-8
    bool checked = false;
    bool radio = false;
    bool separator = false;
    bool grayed = false;
    std::vector<MenuItemSnapshot> submenu;
};

struct PopupRecord {  // one track_popup_menu call
    std::vector<MenuItemSnapshot> items;
    std::uint32_t flags = 0;
    std::int32_t x = 0;
    std::int32_t y = 0;
    WindowHandle owner;
    WindowHandle foreground;  // the foreground window when the menu opened
    std::uint32_t result = 0;
};

struct SimIcon {
    Size mask_size;
    Size color_size;
    std::vector<std::uint8_t> mask_bits;     // the mask bitmap's bytes
    std::vector<std::uint8_t> color_pixels;  // the colour bitmap's bytes (BGRA when a DIB)
};

struct MonitorState {
    Rect work_area{0, 0, 1280, 760};
    std::uint32_t dpi = 96;
};

// When the system first tells a window registered for the console display state about it.
// The documentation promises the current value right after the registration and leaves open
// whether it arrives before the registration call returns.
enum class DisplayStateAtRegistration : std::uint8_t {
    None,        // only changes are reported
    SentInside,  // sent from inside the registration call
    SentAfter,   // sent once the program next retrieves messages
};

struct UserState {
    // Scripted.
    Point cursor{};                          // where get_cursor_position finds the mouse
    std::uint32_t display_state = 1;        // the console display now: 0 off, 1 on, 2 dimmed
    DisplayStateAtRegistration display_state_at_registration = DisplayStateAtRegistration::None;
    std::deque<IdleStep> idle_script;  // run one by one while get_message has nothing to deliver
    std::deque<std::uint32_t> menu_choices;  // track_popup_menu's answers, one per call; 0 when empty
    std::deque<IdleStep> menu_loop;          // one per track_popup_menu call: runs while the menu is open
    bool send_create = true;                 // create_window sends WM_CREATE
    MonitorState monitor;
    std::uint32_t system_dpi = 96;           // get_system_metrics scales by it
    std::map<std::int32_t, std::int32_t> metrics{{SM_CXSMICON_INDEX, 16}, {50, 16}, {SM_MENUDROPALIGNMENT_INDEX, 0}};
    std::set<std::int32_t> dpi_scaled_metrics{SM_CXSMICON_INDEX, 50};  // values at 96 DPI, scaled by MulDiv
    // Recorded.
    bool dpi_awareness_set = false;
    std::map<std::u16string, SimClass, NoCaseLess> classes;
    std::map<std::u16string, std::uint32_t, NoCaseLess> window_messages;
    std::map<std::uintptr_t, SimWindow> windows;  // destroyed ones stay, not alive
    std::deque<Message> queue;
    std::optional<std::int32_t> quit_code;  // posted by post_quit_message, not yet retrieved
    std::vector<SimTimer> timers;           // armed timers
    std::vector<TimerSet> timer_sets;
    std::vector<LayeredUpdate> layered_updates;
    std::vector<PopupRecord> popups;
    std::vector<WindowHandle> foreground_calls;
    WindowHandle foreground;
    std::vector<WindowHandle> topmost_calls;
    std::map<std::uintptr_t, SimMenu> menus;
    std::map<std::uintptr_t, WindowHandle> power_notifications;
    std::map<std::uintptr_t, SimIcon> icons;
    std::uint32_t idle_exhausted = 0;  // times get_message returned -1 for want of script
    std::deque<IdleStep> incoming_sends;  // messages sent from elsewhere, delivered by the next get_message
};

// ---------------------------------------------------------------------------------------
// Shell notification area.
struct ShellIcon {
    WindowHandle window;
    std::uint32_t uid = 0;
    std::uint32_t flags = 0;  // of the last Add or Modify
    std::uint32_t callback_message = 0;
    IconHandle icon;
    std::array<char16_t, NOTIFY_TIP_UNITS> tip{};
    std::string tip_text;  // the tip up to its NUL, as UTF-8
    std::uint32_t version = 0;
};

struct NotifyCall {
    NotifyAction action = NotifyAction::Add;
    NotifyIconRecord record;
    bool ok = false;
};

struct ShellState {
    // Scripted: an older shell, or one that will not switch, fails NIM_SETVERSION for 4 and
    // keeps reporting in the old format (the mouse message in lParam, the icon id in wParam).
    bool accepts_version_4 = true;
    // Recorded.
    std::vector<ShellIcon> icons;
    std::vector<NotifyCall> calls;

    [[nodiscard]] const ShellIcon* find(WindowHandle window, std::uint32_t uid) const;
};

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
    std::intptr_t send_message(WindowHandle window, std::uint32_t message, std::uintptr_t wparam = 0,
                               std::intptr_t lparam = 0);
    // Puts a message in the queue as another program or the system would (not logged, never
    // injected to fail); false when the window is not alive.
    bool post(WindowHandle window, std::uint32_t message, std::uintptr_t wparam = 0, std::intptr_t lparam = 0);
    // Appends steps to the idle script.
    void script(std::initializer_list<IdleStep> steps);
    // The earliest armed timer's due time.
    [[nodiscard]] std::optional<TimePoint> next_timer_due() const;
    // Posts a notification-icon event to the first icon's window in its version's format: with
    // version 4 `at` is the anchor; in the old format the mouse is moved to `at` (the event is
    // then a mouse message such as WM_LBUTTONUP_MSG).
    bool post_icon_event(std::uint32_t event, Point at = {});
    // The console display changed (0 off, 1 on, 2 dimmed): sends WM_POWERBROADCAST with a
    // POWERBROADCAST_SETTING for GUID_CONSOLE_DISPLAY_STATE to every window registered for it.
    // Answers how many windows it reached.
    // Also the state a later registration is told about.
    std::size_t send_display_state(std::uint32_t state);
    // Sends WM_POWERBROADCAST / PBT_POWERSETTINGCHANGE with a POWERBROADCAST_SETTING as the
    // system builds it (`setting`, DataLength = data.size(), then the data), readable only
    // while it is delivered. Answers the procedure's result (0 when the window is not alive).
    std::intptr_t send_power_setting(WindowHandle window, const Guid& setting, std::span<const std::uint8_t> data);
    // Another object holds this name (see KernelState::foreign_objects).
    void hold_foreign_object(std::u16string_view name);
    // A second instance / another process holds this mutex name.
    void hold_foreign_mutex(std::u16string_view name);
    // Explorer restarted: the notification area is empty.
    void shell_restart();
    // Pixels of a DIB section (nullptr for an unknown bitmap).
    [[nodiscard]] const SimBitmap* bitmap(BitmapHandle handle) const;

    // ----- Kernel
    std::vector<std::string> command_line_arguments() override;
    TimePoint monotonic_now() override;
    std::optional<MemoryStatus> global_memory_status() override;
    std::optional<SystemTimes> system_times() override;
    MutexResult create_mutex(std::u16string_view name) override;
    void close_mutex(MutexHandle mutex) override;
    bool set_power_throttling_execution_speed() override;
    std::uint32_t module_file_name(std::span<char16_t> buffer) override;
    std::uint16_t user_default_ui_language() override;
    bool attach_parent_console() override;
    bool write_standard_output(std::string_view utf8) override;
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
    std::int32_t query_adapter_string(AdapterHandle adapter,
                                      std::array<char16_t, ADAPTER_STRING_UNITS>& adapter_string) override;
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
    BitmapHandle create_monochrome_bitmap(std::int32_t width, std::int32_t height,
                                          std::span<const std::uint8_t> bits) override;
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
    // Marks a handle released; records an error and returns false when it is not live or of another kind.
    bool release(std::uintptr_t value, HandleKind kind, std::string_view operation);
    bool check_live(std::uintptr_t value, HandleKind kind) const;
    void destroy_menu_tree(std::uintptr_t menu);
    // Calls a window's procedure; `sent` is what in_send_message answers meanwhile.
    std::intptr_t deliver(WindowHandle window, std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam,
                          bool sent);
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
    std::map<std::uintptr_t, HandleEntry> handles_;
    std::uintptr_t next_handle_ = 0x1000;
    std::optional<std::int64_t> injected_status_;  // the status override of the last injected failure
    std::vector<RawInstance> scratch_instances_;
    std::set<std::uintptr_t> destroying_;  // windows inside destroy_window
    bool delivering_sent_ = false;         // the message being handled came from send_message
};

}  // namespace ondrivel::sim
