// The sim's machinery: operation table, fault injection, call log, handle tracking, clock,
// lookups and script steps.
#include <algorithm>
#include <array>

#include "common/clock.hpp"
#include "platform/sim/sim_internal.hpp"

namespace ondrivel::sim {

namespace {

#define ONDRIVEL_OPERATION_NAME(area, operation, Operation) #area "." #operation,
constexpr std::array<std::string_view, OP_COUNT> OPERATION_NAMES{ONDRIVEL_PORT_OPERATIONS(ONDRIVEL_OPERATION_NAME)};
#undef ONDRIVEL_OPERATION_NAME

// The operations that release a handle: release() takes no other.
using Op = SimWindows::Op;
constexpr Op RELEASE_OPERATIONS[] = {
    Op::KernelCloseMutex,  Op::KernelCloseTimer, Op::PdhCloseQuery,
    Op::KmtCloseAdapter,   Op::GdiDeleteDc,      Op::GdiDeleteObject,
    Op::UserDestroyWindow, Op::UserDestroyMenu,  Op::UserUnregisterPowerNotification,
    Op::UserDestroyIcon,
};
constexpr auto RELEASE_OPERATION_NAMES = [] {
    std::array<std::string_view, std::size(RELEASE_OPERATIONS)> names{};
    for (std::size_t i = 0; i < names.size(); ++i) names[i] = OPERATION_NAMES[static_cast<std::size_t>(RELEASE_OPERATIONS[i])];
    return names;
}();

std::optional<std::size_t> op_index(std::string_view name) {
    const auto it = std::find(OPERATION_NAMES.begin(), OPERATION_NAMES.end(), name);
    if (it == OPERATION_NAMES.end()) return std::nullopt;
    return static_cast<std::size_t>(it - OPERATION_NAMES.begin());
}

char16_t fold(char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c - u'A' + u'a') : c; }

std::string hex(std::uintptr_t value) {
    char buffer[24];
    std::snprintf(buffer, sizeof buffer, "#%llx", static_cast<unsigned long long>(value));
    return buffer;
}

}  // namespace

std::string_view op_name(SimWindows::Op op) { return OPERATION_NAMES[static_cast<std::size_t>(op)]; }

std::int32_t glyph_advance(std::int32_t height, std::int32_t weight) {
    const std::int32_t h = height == 0 ? 16 : (height < 0 ? -height : height);
    return (h + 1) / 2 + (weight >= FW_SEMIBOLD_WEIGHT ? 1 : 0);
}

std::int32_t font_ascent(std::int32_t height) {
    const std::int32_t h = height == 0 ? 16 : (height < 0 ? -height : height);
    return (4 * h + 2) / 5;
}

std::string_view kind_name(HandleKind kind) {
    switch (kind) {
        case HandleKind::Window:
            return "window";
        case HandleKind::Dc:
            return "DC";
        case HandleKind::Font:
            return "font";
        case HandleKind::Bitmap:
            return "bitmap";
        case HandleKind::Icon:
            return "icon";
        case HandleKind::Menu:
            return "menu";
        case HandleKind::PdhQuery:
            return "PDH query";
        case HandleKind::PdhCounter:
            return "PDH counter";
        case HandleKind::Mutex:
            return "mutex";
        case HandleKind::PowerNotify:
            return "power notification";
        case HandleKind::WaitableTimer:
            return "waitable timer";
        case HandleKind::Adapter:
            return "adapter";
    }
    return "handle";
}

bool NoCaseLess::operator()(std::u16string_view a, std::u16string_view b) const {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [](char16_t x, char16_t y) { return fold(x) < fold(y); });
}

// ---------------------------------------------------------------------------------------

SimWindows::SimWindows() : platform_{*this, *this, *this, *this, *this, *this, *this}, faults_(OP_COUNT), counts_(OP_COUNT, 0) {
    register_live_sim(this);
    gdi.fonts[STOCK_DEFAULT_GUI_FONT_VALUE] = SimFont{-11, FW_NORMAL_WEIGHT, u"MS Shell Dlg", true};
    gdi.fonts[STOCK_SYSTEM_FONT_VALUE] = SimFont{16, 700, u"System", true};
    SimBitmap stock_bitmap;
    stock_bitmap.width = 1;
    stock_bitmap.height = 1;
    stock_bitmap.stock = true;
    stock_bitmap.pixels.assign(2, 0);
    gdi.bitmaps[STOCK_DEFAULT_BITMAP_VALUE] = stock_bitmap;
}

SimWindows::~SimWindows() { unregister_live_sim(this); }

void SimWindows::advance_ns(std::uint64_t ns) { clock = advanced_by_ns(clock, ns); }
void SimWindows::advance_ms(std::uint64_t ms) { advance_ns(ms * 1'000'000ULL); }
void SimWindows::advance_to(TimePoint t) {
    if (clock < t) clock = t;
}

void SimWindows::fail(std::string_view operation, FaultMode mode) {
    const auto index = op_index(operation);
    if (!index) {
        errors.push_back("fail: no operation named \"" + std::string(operation) + "\"");
        return;
    }
    faults_[*index] = Fault{true, mode};
}

void SimWindows::during(std::string_view operation, IdleStep step) {
    const auto index = op_index(operation);
    if (!index) {
        errors.push_back("during: no operation named \"" + std::string(operation) + "\"");
        return;
    }
    during_[*index].push_back(std::move(step));
}

void SimWindows::run_during(std::size_t index) {
    const auto it = during_.find(index);
    if (it == during_.end()) return;
    IdleStep step = std::move(it->second.front());
    it->second.pop_front();
    if (it->second.empty()) during_.erase(it);
    if (step) step(*this);
}

void SimWindows::before_each(std::string_view operation, CallHook hook) {
    const auto index = op_index(operation);
    if (!index) {
        errors.push_back("before_each: no operation named \"" + std::string(operation) + "\"");
        return;
    }
    if (hook) {
        before_each_[*index] = std::move(hook);
    } else {
        before_each_.erase(*index);
    }
}

void SimWindows::run_before_each(std::size_t index) {
    const auto it = before_each_.find(index);
    if (it == before_each_.end()) return;
    // A copy: the hook may replace or remove itself.
    const CallHook hook = it->second;
    hook(*this, counts_[index] + 1);
}

void SimWindows::clear_faults() {
    for (auto& fault : faults_) fault = Fault{};
}

std::span<const std::string_view> SimWindows::operation_names() { return OPERATION_NAMES; }
std::span<const std::string_view> SimWindows::release_operation_names() { return RELEASE_OPERATION_NAMES; }

std::size_t SimWindows::count(std::string_view operation) const {
    const auto index = op_index(operation);
    return index ? counts_[*index] : 0;
}

std::vector<CallRecord> SimWindows::calls(std::string_view operation) const {
    std::vector<CallRecord> out;
    for (const auto& record : log_)
        if (record.name == operation) out.push_back(record);
    return out;
}

void SimWindows::clear_log() {
    log_.clear();
    std::fill(counts_.begin(), counts_.end(), 0);
}

std::uintptr_t SimWindows::issue(HandleKind kind, std::string label) {
    const std::uintptr_t value = next_handle_;
    next_handle_ += 4;
    handles_[value] = HandleEntry{kind, true, std::move(label)};
    return value;
}

bool SimWindows::check_live(std::uintptr_t value, HandleKind kind) const {
    const auto it = handles_.find(value);
    return it != handles_.end() && it->second.live && it->second.kind == kind;
}

bool SimWindows::release(std::uintptr_t value, HandleKind kind, Op op) {
    const auto it = handles_.find(value);
    std::string problem;
    if (std::find(std::begin(RELEASE_OPERATIONS), std::end(RELEASE_OPERATIONS), op) == std::end(RELEASE_OPERATIONS)) {
        problem = "not an operation that releases";
    } else if (it == handles_.end()) {
        problem = "never issued";
    } else if (it->second.kind != kind) {
        problem = "it is a " + std::string(kind_name(it->second.kind)) + ", expected: " + std::string(kind_name(kind));
    } else if (!it->second.live) {
        problem = "already released";
    } else {
        it->second.live = false;
        return true;
    }
    errors.push_back(std::string(op_name(op)) + ": bad release of " + hex(value) + " (" + problem + ")");
    return false;
}

bool SimWindows::is_live(std::uintptr_t value, HandleKind kind) const { return check_live(value, kind); }

std::size_t SimWindows::live_count(HandleKind kind) const {
    return static_cast<std::size_t>(std::count_if(
        handles_.begin(), handles_.end(), [kind](const auto& entry) { return entry.second.live && entry.second.kind == kind; }));
}

std::string SimWindows::handle_report() const {
    std::string out;
    for (const auto& [value, entry] : handles_) {
        if (!entry.live) continue;
        out += "leaked " + std::string(kind_name(entry.kind)) + " " + hex(value);
        if (!entry.label.empty()) out += " (" + entry.label + ")";
        out += "\n";
    }
    for (const auto& error : errors) out += error + "\n";
    return out;
}

// ---------------------------------------------------------------------------------------
// Lookups and helpers for tests.

SimWindow* SimWindows::window(WindowHandle handle) {
    const auto it = user.windows.find(handle.value);
    return it == user.windows.end() ? nullptr : &it->second;
}

WindowHandle SimWindows::window_of_class(std::u16string_view class_name) const {
    const NoCaseLess less;
    for (const auto& [value, w] : user.windows)
        if (w.alive && !less(w.class_name, class_name) && !less(class_name, w.class_name)) return WindowHandle{value};
    return {};
}

void SimWindows::script(std::initializer_list<IdleStep> steps) {
    for (const auto& step : steps) user.idle_script.push_back(step);
}

std::optional<TimePoint> SimWindows::next_timer_due() const {
    std::optional<TimePoint> due;
    for (const auto& timer : user.timers)
        if (!due || timer.due < *due) due = timer.due;
    return due;
}

void SimWindows::hold_foreign_mutex(std::u16string_view name, ForeignMutex ownership) {
    SimMutexObject& object = kernel.mutex_objects[std::u16string(name)];
    ++object.handles;
    // The other process's thread waits for it and gets it only when nobody owns it.
    if (ownership == ForeignMutex::Owned && !object.owned()) {
        object.foreign_owner = true;
        object.recursion = 1;
        object.abandoned = false;
    }
}

void SimWindows::release_foreign_mutex(std::u16string_view name) {
    const auto object = kernel.mutex_objects.find(std::u16string(name));
    if (object == kernel.mutex_objects.end() || !object->second.foreign_owner) return;
    object->second.foreign_owner = false;
    object->second.recursion = 0;
}

void SimWindows::abandon_foreign_mutex(std::u16string_view name) {
    const auto object = kernel.mutex_objects.find(std::u16string(name));
    if (object == kernel.mutex_objects.end() || !object->second.foreign_owner) return;
    object->second.foreign_owner = false;
    object->second.recursion = 0;
    object->second.abandoned = true;
    if (--object->second.handles == 0) kernel.mutex_objects.erase(object);
}
void SimWindows::hold_foreign_object(std::u16string_view name) { kernel.foreign_objects.emplace(name); }

const SimBitmap* SimWindows::bitmap(BitmapHandle handle) const {
    const auto it = gdi.bitmaps.find(handle.value);
    return it == gdi.bitmaps.end() ? nullptr : &it->second;
}

// ---------------------------------------------------------------------------------------
// Script steps.

IdleStep step_advance_ms(std::uint64_t ms) {
    return [ms](SimWindows& sim) { sim.advance_ms(ms); };
}

IdleStep step_to_next_timer() {
    return [](SimWindows& sim) {
        if (const auto due = sim.next_timer_due()) sim.advance_to(*due);
    };
}

namespace {
// Re-queues itself in front of the script until `end` is reached, one due timer at a time.
void run_until(SimWindows& sim, TimePoint end) {
    const auto due = sim.next_timer_due();
    if (due && *due <= end && sim.now() < end) {
        sim.advance_to(*due);
        sim.user.idle_script.push_front([end](SimWindows& s) { run_until(s, end); });
        return;
    }
    sim.advance_to(end);
}
}  // namespace

IdleStep step_run_for_ms(std::uint64_t ms) {
    return [ms](SimWindows& sim) { run_until(sim, advanced_by_ns(sim.now(), ms * 1'000'000ULL)); };
}

IdleStep step_post(std::u16string class_name, std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam) {
    return [class_name = std::move(class_name), message, wparam, lparam](SimWindows& sim) {
        const WindowHandle target = sim.window_of_class(class_name);
        if (!target || !sim.post_message(target, message, wparam, lparam))
            sim.errors.push_back("step_post: no live window of class \"" + to_utf8(class_name) + "\"");
    };
}

IdleStep step_icon_event(std::uint32_t event, Point at) {
    return [event, at](SimWindows& sim) {
        if (!sim.post_icon_event(event, at)) sim.errors.push_back("step_icon_event: no notification icon to click");
    };
}

IdleStep step_do(std::function<void(SimWindows&)> action) { return action; }

}  // namespace ondrivel::sim
