// Placeholder bodies while the simulated areas are written.
#include "platform/sim/sim.hpp"

#pragma GCC diagnostic ignored "-Wunused-parameter"

namespace ondrivel::sim {

enum class SimWindows::Op : std::uint16_t { None };

std::int32_t glyph_advance(std::int32_t height, std::int32_t weight) { return 0; }
std::int32_t font_ascent(std::int32_t height) { return 0; }
std::string_view kind_name(HandleKind kind) { return {}; }
bool NoCaseLess::operator()(std::u16string_view a, std::u16string_view b) const { return a < b; }
void RegistryState::put(std::u16string_view key, std::u16string_view name, std::uint32_t type, std::span<const std::byte> data) {}
void RegistryState::put_dword(std::u16string_view key, std::u16string_view name, std::uint32_t value) {}
void RegistryState::put_string(std::u16string_view key, std::u16string_view name, std::u16string_view text, bool terminate) {}
const RegistryValue* RegistryState::find(std::u16string_view key, std::u16string_view name) const { return nullptr; }
std::optional<std::uint32_t> RegistryState::dword(std::u16string_view key, std::u16string_view name) const { return {}; }
std::optional<std::u16string> RegistryState::string(std::u16string_view key, std::u16string_view name) const { return {}; }
CounterDefinition& PdhState::add_formatted(std::u16string_view path, std::deque<FormattedSample> samples) { return paths[std::u16string(path)]; }
CounterDefinition& PdhState::add_raw(std::u16string_view path, std::vector<RawInstance> instances) { return paths[std::u16string(path)]; }
SimAdapter make_adapter(std::uint32_t luid_low, std::u16string description, std::uint32_t nodes, std::uint64_t dedicated_memory) { return {}; }
SimAdapter* KmtState::find(Luid luid) { return nullptr; }
const ShellIcon* ShellState::find(WindowHandle window, std::uint32_t uid) const { return nullptr; }
IdleStep step_advance_ms(std::uint64_t ms) { return {}; }
IdleStep step_to_next_timer() { return {}; }
IdleStep step_run_for_ms(std::uint64_t ms) { return {}; }
IdleStep step_post(std::u16string class_name, std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam) { return {}; }
IdleStep step_icon_event(std::uint32_t event, Point at) { return {}; }
IdleStep step_do(std::function<void(SimWindows&)> action) { return action; }

SimWindows::SimWindows() : platform_{*this, *this, *this, *this, *this, *this, *this} {}
SimWindows::~SimWindows() = default;
void SimWindows::advance_ns(std::uint64_t ns) {}
void SimWindows::advance_ms(std::uint64_t ms) {}
void SimWindows::advance_to(TimePoint t) {}
void SimWindows::fail(std::string_view operation, FaultMode mode) {}
void SimWindows::clear_faults() {}
std::span<const std::string_view> SimWindows::operation_names() { return {}; }
std::size_t SimWindows::count(std::string_view operation) const { return 0; }
std::vector<CallRecord> SimWindows::calls(std::string_view operation) const { return {}; }
void SimWindows::clear_log() {}
std::string SimWindows::handle_report() const { return {}; }
bool SimWindows::is_live(std::uintptr_t value, HandleKind kind) const { return false; }
std::size_t SimWindows::live_count(HandleKind kind) const { return 0; }
SimWindow* SimWindows::window(WindowHandle handle) { return nullptr; }
WindowHandle SimWindows::window_of_class(std::u16string_view class_name) const { return {}; }
std::intptr_t SimWindows::send_message(WindowHandle window, std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam) { return 0; }
void SimWindows::script(std::initializer_list<IdleStep> steps) {}
std::optional<TimePoint> SimWindows::next_timer_due() const { return {}; }
bool SimWindows::post_icon_event(std::uint32_t event, Point at) { return false; }
void SimWindows::hold_foreign_mutex(std::u16string_view name) {}
void SimWindows::shell_restart() {}
const SimBitmap* SimWindows::bitmap(BitmapHandle handle) const { return nullptr; }

std::vector<std::string> SimWindows::command_line_arguments() { return {}; }
TimePoint SimWindows::monotonic_now() { return {}; }
std::optional<MemoryStatus> SimWindows::global_memory_status() { return {}; }
std::optional<SystemTimes> SimWindows::system_times() { return {}; }
MutexResult SimWindows::create_mutex(std::u16string_view name) { return {}; }
void SimWindows::close_mutex(MutexHandle mutex) {  }
bool SimWindows::set_power_throttling_execution_speed() { return {}; }
std::uint32_t SimWindows::module_file_name(std::span<char16_t> buffer) { return {}; }
std::uint16_t SimWindows::user_default_ui_language() { return {}; }
bool SimWindows::attach_parent_console() { return {}; }
bool SimWindows::write_standard_output(std::string_view utf8) { return {}; }
WaitableTimerHandle SimWindows::create_high_resolution_timer() { return {}; }
bool SimWindows::set_waitable_timer(WaitableTimerHandle timer, std::int64_t due_time_100ns) { return {}; }
bool SimWindows::wait_for_timer(WaitableTimerHandle timer) { return {}; }
void SimWindows::close_timer(WaitableTimerHandle timer) {  }
void SimWindows::sleep_ms(std::uint32_t milliseconds) {  }
std::optional<std::uint64_t> SimWindows::thread_cycle_time() { return {}; }
std::int32_t SimWindows::get_value(std::u16string_view subkey, std::u16string_view value_name, std::uint32_t type_restriction, std::span<std::byte> buffer, std::uint32_t& size_bytes) { return {}; }
std::int32_t SimWindows::set_key_value(std::u16string_view subkey, std::u16string_view value_name, std::uint32_t type, std::span<const std::byte> data) { return {}; }
std::int32_t SimWindows::delete_key_value(std::u16string_view subkey, std::u16string_view value_name) { return {}; }
PdhQueryResult SimWindows::open_query() { return {}; }
PdhCounterResult SimWindows::add_english_counter(PdhQueryHandle query, std::u16string_view path) { return {}; }
std::uint32_t SimWindows::collect_query_data(PdhQueryHandle query) { return {}; }
PdhFormattedDouble SimWindows::formatted_double(PdhCounterHandle counter, std::uint32_t format) { return {}; }
std::uint32_t SimWindows::raw_counter_array(PdhCounterHandle counter, std::uint32_t& buffer_size_bytes, std::uint32_t& item_count, std::uint64_t* buffer) { return {}; }
std::uint32_t SimWindows::close_query(PdhQueryHandle query) { return {}; }
std::int32_t SimWindows::enum_adapters2(std::uint32_t& num_adapters, std::span<KmtAdapterEntry> entries) { return {}; }
std::int32_t SimWindows::query_adapter_type(AdapterHandle adapter, std::uint32_t& value) { return {}; }
std::int32_t SimWindows::query_adapter_string(AdapterHandle adapter, std::array<char16_t, ADAPTER_STRING_UNITS>& adapter_string) { return {}; }
std::int32_t SimWindows::query_dedicated_memory(AdapterHandle adapter, std::uint64_t& dedicated_video_memory) { return {}; }
std::int32_t SimWindows::close_adapter(AdapterHandle adapter) { return {}; }
std::int32_t SimWindows::query_adapter_statistics(Luid luid, AdapterStatistics& out) { return {}; }
std::int32_t SimWindows::query_node_running_time(Luid luid, std::uint32_t node_id, std::int64_t& running_time) { return {}; }
std::int32_t SimWindows::query_segment_statistics(Luid luid, std::uint32_t segment_id, SegmentStatistics& out) { return {}; }
DcHandle SimWindows::create_compatible_dc() { return {}; }
bool SimWindows::delete_dc(DcHandle dc) { return {}; }
GdiObjectHandle SimWindows::select_object(DcHandle dc, GdiObjectHandle object) { return {}; }
bool SimWindows::delete_object(GdiObjectHandle object) { return {}; }
GdiObjectHandle SimWindows::stock_default_gui_font() { return {}; }
FontHandle SimWindows::create_font(std::int32_t height, std::int32_t weight, std::u16string_view face) { return {}; }
std::optional<Size> SimWindows::text_extent(DcHandle dc, std::u16string_view text) { return {}; }
std::optional<std::int32_t> SimWindows::text_ascent(DcHandle dc) { return {}; }
DibSection SimWindows::create_dib_section(DcHandle dc, std::int32_t width, std::int32_t height) { return {}; }
BitmapHandle SimWindows::create_monochrome_bitmap(std::int32_t width, std::int32_t height, std::span<const std::uint8_t> bits) { return {}; }
bool SimWindows::set_background_transparent(DcHandle dc) { return {}; }
bool SimWindows::set_text_color(DcHandle dc, std::uint32_t colorref) { return {}; }
bool SimWindows::ext_text_out_clipped(DcHandle dc, std::int32_t x, std::int32_t y, Rect clip, std::u16string_view text) { return {}; }
bool SimWindows::flush() { return {}; }
bool SimWindows::set_dpi_awareness_per_monitor_v2() { return {}; }
bool SimWindows::register_class(std::u16string_view class_name, WindowProc procedure) { return {}; }
std::uint32_t SimWindows::register_window_message(std::u16string_view name) { return {}; }
WindowHandle SimWindows::create_window(std::uint32_t ex_style, std::u16string_view class_name, std::u16string_view title, std::uint32_t style) { return {}; }
bool SimWindows::destroy_window(WindowHandle window) { return {}; }
WindowHandle SimWindows::find_window(std::u16string_view class_name) { return {}; }
bool SimWindows::show_window(WindowHandle window, std::int32_t command) { return {}; }
bool SimWindows::post_message(WindowHandle window, std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam) { return {}; }
std::intptr_t SimWindows::default_window_proc(WindowHandle window, std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam) { return {}; }
std::int32_t SimWindows::get_message(Message& out) { return {}; }
void SimWindows::translate_message(const Message& message) {  }
std::intptr_t SimWindows::dispatch_message(const Message& message) { return {}; }
void SimWindows::post_quit_message(std::int32_t exit_code) {  }
bool SimWindows::set_coalescable_timer(WindowHandle window, std::uintptr_t id, std::uint32_t period_ms, std::uint32_t tolerance_ms) { return {}; }
bool SimWindows::kill_timer(WindowHandle window, std::uintptr_t id) { return {}; }
PowerNotifyHandle SimWindows::register_display_state_notification(WindowHandle window) { return {}; }
bool SimWindows::unregister_power_notification(PowerNotifyHandle notification) { return {}; }
MenuHandle SimWindows::create_popup_menu() { return {}; }
bool SimWindows::append_menu(MenuHandle menu, std::uint32_t flags, std::uintptr_t id, std::u16string_view text) { return {}; }
bool SimWindows::append_submenu(MenuHandle menu, std::uint32_t flags, MenuHandle submenu, std::u16string_view text) { return {}; }
bool SimWindows::check_menu_radio_item(MenuHandle menu, std::uint32_t first, std::uint32_t last, std::uint32_t check) { return {}; }
bool SimWindows::set_foreground_window(WindowHandle window) { return {}; }
std::int32_t SimWindows::get_system_metrics(std::int32_t index) { return {}; }
std::int32_t SimWindows::get_system_metrics_for_dpi(std::int32_t index, std::uint32_t dpi) { return {}; }
std::uint32_t SimWindows::track_popup_menu(MenuHandle menu, std::uint32_t flags, std::int32_t x, std::int32_t y, WindowHandle owner) { return {}; }
bool SimWindows::destroy_menu(MenuHandle menu) { return {}; }
MonitorHandle SimWindows::primary_monitor() { return {}; }
std::optional<Rect> SimWindows::monitor_work_area(MonitorHandle monitor) { return {}; }
std::optional<std::uint32_t> SimWindows::monitor_effective_dpi(MonitorHandle monitor) { return {}; }
bool SimWindows::set_topmost(WindowHandle window) { return {}; }
bool SimWindows::update_layered_window(WindowHandle window, Point position, Size size, DcHandle source, std::optional<Rect> dirty) { return {}; }
IconHandle SimWindows::create_icon_indirect(BitmapHandle mask, BitmapHandle color) { return {}; }
bool SimWindows::destroy_icon(IconHandle icon) { return {}; }
bool SimWindows::notify_icon(NotifyAction action, const NotifyIconRecord& record) { return {}; }

}  // namespace ondrivel::sim
