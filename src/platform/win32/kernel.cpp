// Kernel (kernel32, plus CommandLineToArgvW from shell32, loaded from the system folder).
#include "platform/win32/areas.hpp"

#include <algorithm>
#include <limits>
#include <vector>

#include "common/text.hpp"

namespace ondrivel::win32 {

namespace {

// Not in the MinGW-w64 headers; documented for CreateWaitableTimerExW since Windows 10 1803.
constexpr DWORD CREATE_WAITABLE_TIMER_HIGH_RESOLUTION_FLAG = 0x00000002;

static_assert(sizeof(MEMORYSTATUSEX) == 64);
static_assert(sizeof(PROCESS_POWER_THROTTLING_STATE) == 12);

[[nodiscard]] std::uint64_t filetime_count(const FILETIME& time) {
    return (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

// Console handles take UTF-16, which shows the report's Japanese whatever the console's
// code page; pipes and files get the UTF-8 bytes as they are.
bool write_console(HANDLE console, std::string_view utf8) {
    const std::u16string text = to_utf16(utf8);
    std::size_t done = 0;
    while (done < text.size()) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(text.size() - done, 16384));
        DWORD written = 0;
        if (!WriteConsoleW(console, text.data() + done, chunk, &written, nullptr) || written == 0) return false;
        done += written;
    }
    return true;
}

bool write_file(HANDLE file, std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 20));
        DWORD written = 0;
        if (!WriteFile(file, bytes.data() + done, chunk, &written, nullptr) || written == 0) return false;
        done += written;
    }
    return true;
}

}  // namespace

Win32Kernel::Win32Kernel() {
    LARGE_INTEGER frequency{};
    if (QueryPerformanceFrequency(&frequency) && frequency.QuadPart > 0) {
        frequency_ = static_cast<std::uint64_t>(frequency.QuadPart);
    }
    // kernel32 is always loaded; these two are looked up so that a system or Wine without
    // them fails the call instead of the start.
    const HMODULE kernel32 = GetModuleHandleW(L"kernel32.dll");
    set_process_information_ = entry_point<SetProcessInformationFn>(kernel32, "SetProcessInformation");
    query_thread_cycle_time_ = entry_point<QueryThreadCycleTimeFn>(kernel32, "QueryThreadCycleTime");
    command_line_to_argv_ = entry_point<CommandLineToArgvWFn>(shell32_.module(), "CommandLineToArgvW");
}

std::vector<std::string> Win32Kernel::command_line_arguments() {
    std::vector<std::string> arguments;
    int count = 0;
    LPWSTR* argv = command_line_to_argv_ == nullptr ? nullptr : command_line_to_argv_(GetCommandLineW(), &count);
    if (argv == nullptr) return arguments;
    arguments.reserve(static_cast<std::size_t>(std::max(count, 0)));
    for (int i = 0; i < count; ++i) arguments.push_back(to_utf8(view(argv[i])));
    LocalFree(argv);
    return arguments;
}

TimePoint Win32Kernel::monotonic_now() {
    LARGE_INTEGER counter{};
    QueryPerformanceCounter(&counter);  // cannot fail on any supported system
    if (frequency_ == 0 || counter.QuadPart < 0) return TimePoint{};
    const std::uint64_t ticks = static_cast<std::uint64_t>(counter.QuadPart);
    const std::uint64_t whole = ticks / frequency_;
    const std::uint64_t rest = ticks % frequency_;
    // rest < frequency, so rest * 10^9 fits in 64 bits for any frequency below 18 GHz.
    const std::uint64_t nanoseconds =
        frequency_ < 18'000'000'000ULL
            ? rest * 1'000'000'000ULL / frequency_
            : static_cast<std::uint64_t>(static_cast<long double>(rest) * 1e9L / static_cast<long double>(frequency_));
    return TimePoint{static_cast<std::int64_t>(whole),
                     static_cast<std::uint32_t>(std::min<std::uint64_t>(nanoseconds, 999'999'999))};
}

std::optional<MemoryStatus> Win32Kernel::global_memory_status() {
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof(status);
    if (!GlobalMemoryStatusEx(&status)) return std::nullopt;
    return MemoryStatus{status.ullTotalPhys, status.ullAvailPhys};
}

std::optional<SystemTimes> Win32Kernel::system_times() {
    FILETIME idle{};
    FILETIME kernel{};
    FILETIME user{};
    if (!GetSystemTimes(&idle, &kernel, &user)) return std::nullopt;
    return SystemTimes{filetime_count(idle), filetime_count(kernel), filetime_count(user)};
}

MutexResult Win32Kernel::create_mutex(std::u16string_view name, bool initial_owner) {
    const std::wstring terminated_name = terminated(name);
    const HANDLE mutex = CreateMutexW(nullptr, initial_owner ? TRUE : FALSE, terminated_name.c_str());
    const DWORD error = GetLastError();  // right after the call, before anything else can set it
    return MutexResult{to_handle<MutexHandle>(mutex), error == ERROR_ALREADY_EXISTS};
}

MutexWait Win32Kernel::wait_for_mutex(MutexHandle mutex, std::uint32_t timeout_ms) {
    if (!mutex) return MutexWait::Failed;
    switch (WaitForSingleObject(native<HANDLE>(mutex), timeout_ms)) {
        case WAIT_OBJECT_0:
            return MutexWait::Acquired;
        case WAIT_ABANDONED:
            return MutexWait::Abandoned;
        case WAIT_TIMEOUT:
            return MutexWait::TimedOut;
        default:
            return MutexWait::Failed;
    }
}

bool Win32Kernel::release_mutex(MutexHandle mutex) { return mutex && ReleaseMutex(native<HANDLE>(mutex)) != FALSE; }

void Win32Kernel::close_mutex(MutexHandle mutex) {
    if (mutex) CloseHandle(native<HANDLE>(mutex));
}

bool Win32Kernel::set_power_throttling_execution_speed() {
    if (set_process_information_ == nullptr) return false;
    PROCESS_POWER_THROTTLING_STATE state{};
    state.Version = PROCESS_POWER_THROTTLING_CURRENT_VERSION;
    state.ControlMask = PROCESS_POWER_THROTTLING_EXECUTION_SPEED;
    state.StateMask = PROCESS_POWER_THROTTLING_EXECUTION_SPEED;
    return set_process_information_(GetCurrentProcess(), ProcessPowerThrottling, &state, sizeof(state)) != FALSE;
}

std::uint32_t Win32Kernel::module_file_name(std::span<char16_t> buffer) {
    if (buffer.empty()) return 0;
    const DWORD size = static_cast<DWORD>(std::min<std::size_t>(buffer.size(), std::numeric_limits<DWORD>::max()));
    // Into a scratch buffer, so that a failed call leaves the caller's untouched.
    std::vector<wchar_t> scratch(size, L'\0');
    const DWORD copied = GetModuleFileNameW(nullptr, scratch.data(), size);
    if (copied == 0) return 0;
    // The path with the NUL that follows it, or, cut, the whole buffer as the call left it.
    const DWORD written = copied < size ? copied + 1 : size;
    std::copy_n(reinterpret_cast<const char16_t*>(scratch.data()), written, buffer.begin());
    return copied;
}

std::uint16_t Win32Kernel::user_default_ui_language() { return GetUserDefaultUILanguage(); }

bool Win32Kernel::attach_parent_console() { return AttachConsole(ATTACH_PARENT_PROCESS) != FALSE; }

// Standard output is whatever the process was given, or the parent's console after
// attach_parent_console. A missing or closed handle fails the write; nothing here raises.
// A pipe whose reader has gone fails too (Windows has no SIGPIPE). A pipe that is full and
// never read blocks WriteFile: Windows offers no time-out on a synchronous pipe handle that
// the process did not open itself, so the probe relies on its report (under 4 KB) fitting
// the pipe's buffer.
OutputWrite Win32Kernel::write_standard_output(std::string_view utf8) {
    const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    // NULL: started without console or redirection (from a shortcut, say); INVALID_HANDLE_VALUE:
    // GetStdHandle itself failed. Either way there is no output to write to.
    if (output == nullptr || output == INVALID_HANDLE_VALUE) return OutputWrite::NoOutput;
    if (utf8.empty()) return OutputWrite::Written;
    DWORD mode = 0;
    const bool written = GetFileType(output) == FILE_TYPE_CHAR && GetConsoleMode(output, &mode) ? write_console(output, utf8)
                                                                                                : write_file(output, utf8);
    return written ? OutputWrite::Written : OutputWrite::Failed;
}

WaitableTimerHandle Win32Kernel::create_high_resolution_timer() {
    return to_handle<WaitableTimerHandle>(
        CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION_FLAG, TIMER_ALL_ACCESS));
}

bool Win32Kernel::set_waitable_timer(WaitableTimerHandle timer, std::int64_t due_time_100ns) {
    if (!timer) return false;
    LARGE_INTEGER due{};
    due.QuadPart = due_time_100ns;
    return SetWaitableTimer(native<HANDLE>(timer), &due, 0, nullptr, nullptr, FALSE) != FALSE;
}

bool Win32Kernel::wait_for_timer(WaitableTimerHandle timer) {
    if (!timer) return false;
    return WaitForSingleObject(native<HANDLE>(timer), INFINITE) != WAIT_FAILED;
}

void Win32Kernel::close_timer(WaitableTimerHandle timer) {
    if (timer) CloseHandle(native<HANDLE>(timer));
}

void Win32Kernel::sleep_ms(std::uint32_t milliseconds) { Sleep(milliseconds); }

std::optional<std::uint64_t> Win32Kernel::thread_cycle_time() {
    if (query_thread_cycle_time_ == nullptr) return std::nullopt;
    ULONG64 cycles = 0;
    if (!query_thread_cycle_time_(GetCurrentThread(), &cycles)) return std::nullopt;
    return static_cast<std::uint64_t>(cycles);
}

// Region by region: a range is readable when each region it touches is committed memory whose
// protection allows reading and is not a guard page (touching one would raise). The program
// is single-threaded, so nothing of ours changes the answer before the caller reads.
bool Win32Kernel::memory_readable(std::uintptr_t address, std::size_t bytes) {
    if (address == 0 || bytes > std::numeric_limits<std::uintptr_t>::max() - address) return false;
    constexpr DWORD READABLE =
        PAGE_READONLY | PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READ | PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
    const std::uintptr_t end = address + bytes;
    std::uintptr_t at = address;
    do {
        MEMORY_BASIC_INFORMATION region{};
        if (VirtualQuery(reinterpret_cast<const void*>(at), &region, sizeof region) == 0) return false;
        if (region.State != MEM_COMMIT) return false;
        if ((region.Protect & (PAGE_GUARD | PAGE_NOACCESS)) != 0 || (region.Protect & READABLE) == 0) return false;
        const std::uintptr_t region_end = reinterpret_cast<std::uintptr_t>(region.BaseAddress) + region.RegionSize;
        if (region_end <= at) return false;
        at = region_end;
    } while (at < end);
    return true;
}

}  // namespace ondrivel::win32
