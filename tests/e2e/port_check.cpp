// Runs operations of the win32 backend against the real system (Windows, or Wine in the
// end-to-end harness) and prints one line per check that a script can assert on:
//
//   ok - <name>
//   not ok - <name>: <what went wrong>
//   # <name>: <information that is not a pass or fail, such as a status code>
//
// and exits 0 only when every check passed.
//
//   port_check.exe                 every check
//   port_check.exe <name>...       the named checks
//   port_check.exe --list          the names
//   port_check.exe --print-args <arguments>...
//                                  prints command_line_arguments, one "arg[i]=<utf-8>" a line
//   port_check.exe --read-corner   prints "corner=<n>" from read_corner
//   port_check.exe --autostart on|off
//                                  set_autostart, then "path=<executable_path>" and
//                                  "autostart=<0|1>" from autostart_enabled
//   port_check.exe --ui-texts      the UI language and the menu texts and tooltip the
//                                  program would use under it, "key=<utf-8>" a line
//   port_check.exe --write-stdout  writes a fixed UTF-8 text through write_standard_output;
//                                  exit code 0 when it reported success, 3 when not
//
// To add a check: write a `void check_x(const Platform&, Check&)` below and list it in
// CHECKS. `c.expect(condition, "what")` records the first failure; `c.info("...")` prints
// a "# " line.
#include "platform/win32/win32_platform.hpp"  // first: the port before the Windows headers

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/menu.hpp"
#include "app/settings.hpp"
#include "common/clock.hpp"
#include "common/text.hpp"
#include "platform/constants.hpp"

namespace {

using namespace ondrivel;

class Check {
public:
    explicit Check(const char* name) : name_(name) {}
    bool expect(bool condition, const std::string& what) {
        if (!condition && failure_.empty()) failure_ = what;
        return condition;
    }
    void info(const std::string& text) { std::printf("# %s: %s\n", name_, text.c_str()); }
    [[nodiscard]] bool passed() const { return failure_.empty(); }
    void report() const {
        if (passed()) std::printf("ok - %s\n", name_);
        else std::printf("not ok - %s: %s\n", name_, failure_.c_str());
    }

private:
    const char* name_;
    std::string failure_;
};

std::string hex(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof(text), "0x%08X", value);
    return text;
}
std::string num(long long value) { return std::to_string(value); }

// A scratch key of the checks' own, away from the program's settings.
constexpr std::u16string_view SCRATCH_KEY = u"Software\\KESTRO\\OndrivelPortCheck";

bool running_under_wine() {
    return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

std::span<const std::byte> bytes_of(const void* data, std::size_t size) {
    return {static_cast<const std::byte*>(data), size};
}

// ---------------------------------------------------------------------------------------
// Registry.

void check_registry_dword(const Platform& p, Check& c) {
    const std::uint32_t seven = 7;
    c.expect(p.registry.set_key_value(SCRATCH_KEY, u"Dword", REG_DWORD_TYPE, bytes_of(&seven, 4)) == 0, "set failed");
    std::uint32_t value = 0;
    std::uint32_t size = 4;
    const std::int32_t status = p.registry.get_value(SCRATCH_KEY, u"Dword", RRF_RT_REG_DWORD,
                                                     std::as_writable_bytes(std::span(&value, 1)), size);
    c.expect(status == 0, "get returned " + num(status));
    c.expect(value == 7 && size == 4, "read back " + num(value) + " of " + num(size) + " bytes");
    // The same value asked for as a string: refused, outputs untouched.
    std::array<std::byte, 16> buffer;
    buffer.fill(std::byte{0xAB});
    std::uint32_t text_size = 16;
    const std::int32_t refused = p.registry.get_value(SCRATCH_KEY, u"Dword", RRF_RT_REG_SZ, buffer, text_size);
    c.expect(refused == ERROR_UNSUPPORTED_TYPE_CODE, "type restriction returned " + num(refused));
    c.expect(text_size == 16 && std::all_of(buffer.begin(), buffer.end(), [](std::byte b) { return b == std::byte{0xAB}; }),
             "a refused read changed the outputs");
}

void check_registry_string(const Platform& p, Check& c) {
    const std::u16string quoted = u"\"C:\\Tools\\m.exe\"";
    const std::size_t bytes = (quoted.size() + 1) * 2;  // with the terminator: 34
    c.expect(p.registry.set_key_value(SCRATCH_KEY, u"Text", REG_SZ_TYPE, bytes_of(quoted.c_str(), bytes)) == 0,
             "set failed");
    std::array<char16_t, 1024> text{};
    std::uint32_t size = sizeof(text);
    const std::int32_t status = p.registry.get_value(SCRATCH_KEY, u"Text", RRF_RT_REG_SZ,
                                                     std::as_writable_bytes(std::span(text)), size);
    c.expect(status == 0, "get returned " + num(status));
    c.expect(size == 34, "data size " + num(size));
    c.expect(std::u16string_view(text.data()) == quoted, "read back " + to_utf8(text.data()));
    // Too small a buffer: ERROR_MORE_DATA and nothing written.
    std::array<std::byte, 8> small;
    small.fill(std::byte{0xCD});
    std::uint32_t small_size = 8;
    const std::int32_t more = p.registry.get_value(SCRATCH_KEY, u"Text", RRF_RT_REG_SZ, small, small_size);
    c.expect(more == ERROR_MORE_DATA_CODE, "short buffer returned " + num(more));
    c.expect(small_size == 8 && std::all_of(small.begin(), small.end(), [](std::byte b) { return b == std::byte{0xCD}; }),
             "a failed read changed the outputs");
}

void check_registry_missing_and_delete(const Platform& p, Check& c) {
    const std::uint32_t one = 1;
    (void)p.registry.set_key_value(SCRATCH_KEY, u"Doomed", REG_DWORD_TYPE, bytes_of(&one, 4));
    c.expect(p.registry.delete_key_value(SCRATCH_KEY, u"Doomed") == 0, "delete failed");
    c.expect(p.registry.delete_key_value(SCRATCH_KEY, u"Doomed") == ERROR_FILE_NOT_FOUND_CODE, "second delete succeeded");
    std::uint32_t value = 0;
    std::uint32_t size = 4;
    const std::int32_t status = p.registry.get_value(SCRATCH_KEY, u"Doomed", RRF_RT_REG_DWORD,
                                                     std::as_writable_bytes(std::span(&value, 1)), size);
    c.expect(status == ERROR_FILE_NOT_FOUND_CODE, "reading a deleted value returned " + num(status));
    const std::int32_t no_key = p.registry.get_value(u"Software\\KESTRO\\NoSuchKey", u"X", RRF_RT_REG_DWORD,
                                                     std::as_writable_bytes(std::span(&value, 1)), size);
    c.expect(no_key == ERROR_FILE_NOT_FOUND_CODE, "reading a missing key returned " + num(no_key));
}

// The program's own settings functions on the real registry. They use the program's key;
// the check leaves it as the harness expects a fresh prefix: no Corner, no Run value.
void check_settings(const Platform& p, Check& c) {
    (void)p.registry.delete_key_value(SETTINGS_KEY, CORNER_VALUE);
    c.expect(read_corner(p) == Corner::BottomRight, "no stored corner did not read as BottomRight");
    write_corner(p, Corner::TopLeft);
    c.expect(read_corner(p) == Corner::TopLeft, "the written corner did not read back");
    const std::uint32_t seven = 7;
    (void)p.registry.set_key_value(SETTINGS_KEY, CORNER_VALUE, REG_DWORD_TYPE, bytes_of(&seven, 4));
    c.expect(read_corner(p) == Corner::BottomRight, "corner 7 did not read as BottomRight");
    (void)p.registry.delete_key_value(SETTINGS_KEY, CORNER_VALUE);

    const std::optional<std::string> path = executable_path(p);
    c.expect(path.has_value() && path->size() > 14, "no executable path");
    set_autostart(p, true);
    c.expect(autostart_enabled(p), "autostart on did not read as on");
    std::array<char16_t, 1024> run{};
    std::uint32_t size = sizeof(run);
    (void)p.registry.get_value(RUN_KEY, RUN_VALUE, RRF_RT_REG_SZ, std::as_writable_bytes(std::span(run)), size);
    if (path) c.expect(to_utf8(run.data()) == "\"" + *path + "\"", "Run value is " + to_utf8(run.data()));
    set_autostart(p, false);
    c.expect(!autostart_enabled(p), "autostart off did not read as off");
}

// Stored corners of every kind read_corner may meet; only a REG_DWORD below 4 counts.
void check_settings_corner(const Platform& p, Check& c) {
    const auto dword = [](std::uint32_t value) {
        std::vector<std::byte> data(4);
        std::memcpy(data.data(), &value, 4);
        return data;
    };
    const std::uint64_t qword = 3;
    std::vector<std::byte> qword_data(8);
    std::memcpy(qword_data.data(), &qword, 8);
    const std::u16string two = u"2";
    const std::vector<std::byte> text_data(reinterpret_cast<const std::byte*>(two.c_str()),
                                           reinterpret_cast<const std::byte*>(two.c_str()) + 4);
    struct Case {
        const char* what;
        std::uint32_t type;
        std::vector<std::byte> data;
        Corner expected;
    };
    const Case cases[] = {
        {"DWORD 0", REG_DWORD_TYPE, dword(0), Corner::BottomRight},
        {"DWORD 1", REG_DWORD_TYPE, dword(1), Corner::BottomLeft},
        {"DWORD 2", REG_DWORD_TYPE, dword(2), Corner::TopRight},
        {"DWORD 3", REG_DWORD_TYPE, dword(3), Corner::TopLeft},
        {"DWORD 4", REG_DWORD_TYPE, dword(4), Corner::BottomRight},
        {"DWORD 7", REG_DWORD_TYPE, dword(7), Corner::BottomRight},
        {"DWORD 0xFFFFFFFF", REG_DWORD_TYPE, dword(0xFFFFFFFFu), Corner::BottomRight},
        {"REG_SZ \"2\"", REG_SZ_TYPE, text_data, Corner::BottomRight},
        {"REG_QWORD 3", REG_QWORD_TYPE, qword_data, Corner::BottomRight},
        {"REG_BINARY of 4 bytes holding 3", REG_BINARY, dword(3), Corner::BottomRight},
    };
    for (const Case& test : cases) {
        (void)p.registry.delete_key_value(SETTINGS_KEY, CORNER_VALUE);
        const std::int32_t status = p.registry.set_key_value(SETTINGS_KEY, CORNER_VALUE, test.type, test.data);
        if (!c.expect(status == 0, std::string(test.what) + ": storing returned " + num(status))) continue;
        const Corner corner = read_corner(p);
        c.expect(corner == test.expected, std::string(test.what) + " read as corner " + num(static_cast<int>(corner)));
    }
    (void)p.registry.delete_key_value(SETTINGS_KEY, CORNER_VALUE);
    c.expect(read_corner(p) == Corner::BottomRight, "no value did not read as BottomRight");
}

// Run values that name this executable in the ways a user or another tool may have
// written them, and values that name something else.
void check_settings_run(const Platform& p, Check& c) {
    const std::optional<std::string> found = executable_path(p);
    if (!c.expect(found.has_value(), "no executable path")) return;
    const std::string& path = *found;
    std::string swapped = path;  // every ASCII letter in the other case
    for (char& ch : swapped) {
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
        else if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    }
    // A quoted path padded with leading quotes to a length in units: the padding is
    // stripped like any quotes, so only the length decides.
    const auto padded = [&path](std::size_t units) {
        return std::string(units - path.size() - 1, '"') + path + "\"";
    };
    struct Case {
        std::string what;
        std::string stored;
        bool expected;
    };
    const Case cases[] = {
        {"quoted path", "\"" + path + "\"", true},
        {"path without quotes", path, true},
        {"path in the other ASCII case", "\"" + swapped + "\"", true},
        {"path in doubled quotes", "\"\"" + path + "\"\"", true},
        {"1,023 units", padded(1023), true},
        {"quoted path with an argument", "\"" + path + "\" --probe", false},
        {"another program", "\"C:\\Tools\\other.exe\"", false},
        {"path with one character less", "\"" + path.substr(0, path.size() - 1) + "\"", false},
        {"empty text", "", false},
        {"1,024 units", padded(1024), false},
        {"2,000 units", padded(2000), false},
    };
    for (const Case& test : cases) {
        const std::u16string text = to_utf16(test.stored);
        const std::int32_t status = p.registry.set_key_value(
            RUN_KEY, RUN_VALUE, REG_SZ_TYPE, bytes_of(text.c_str(), (text.size() + 1) * sizeof(char16_t)));
        if (!c.expect(status == 0, test.what + ": storing returned " + num(status))) continue;
        c.expect(autostart_enabled(p) == test.expected, test.what + (test.expected ? " read as off" : " read as on"));
    }
    // Not a text at all.
    const std::uint32_t one = 1;
    (void)p.registry.set_key_value(RUN_KEY, RUN_VALUE, REG_DWORD_TYPE, bytes_of(&one, 4));
    c.expect(!autostart_enabled(p), "a DWORD Run value read as on");
    // Switching on over a value that names something else overwrites it with ours.
    (void)p.registry.set_key_value(RUN_KEY, RUN_VALUE, REG_SZ_TYPE, bytes_of(u"\"C:\\Tools\\other.exe\"", 42));
    set_autostart(p, true);
    c.expect(autostart_enabled(p), "switching on over another program's value did not take");
    set_autostart(p, false);
    c.expect(!autostart_enabled(p), "switching off left it on");
}

// ---------------------------------------------------------------------------------------
// Kernel.

void check_module_file_name(const Platform& p, Check& c) {
    std::vector<char16_t> buffer(512, u'\0');
    const std::uint32_t units = p.kernel.module_file_name(buffer);
    c.expect(units > 0 && units < buffer.size(), "returned " + num(units));
    std::string path = to_utf8(std::u16string_view(buffer.data(), std::min<std::size_t>(units, buffer.size())));
    for (char& ch : path) ch = ascii_lower(ch);
    c.expect(path.size() > 15 && path.ends_with("\\port_check.exe"), "path " + path);
    std::array<char16_t, 4> tiny{};
    c.expect(p.kernel.module_file_name(tiny) == 4, "a cut path did not return the buffer size");
    c.info("path=" + path);
}

void check_command_line(const Platform& p, Check& c) {
    const std::vector<std::string> arguments = p.kernel.command_line_arguments();
    c.expect(!arguments.empty() && !arguments[0].empty(), "no program name");
}

void check_clock(const Platform& p, Check& c) {
    const TimePoint before = p.kernel.monotonic_now();
    p.kernel.sleep_ms(50);
    const TimePoint after = p.kernel.monotonic_now();
    const std::uint64_t elapsed = elapsed_ns(before, after);
    c.expect(elapsed >= 40'000'000 && elapsed < 5'000'000'000ULL, "50 ms sleep measured " + num(static_cast<long long>(elapsed)) + " ns");
    c.expect(after.nanoseconds < 1'000'000'000, "nanoseconds out of range");
}

void check_memory_and_times(const Platform& p, Check& c) {
    const std::optional<MemoryStatus> memory = p.kernel.global_memory_status();
    c.expect(memory && memory->total_phys > 0 && memory->avail_phys <= memory->total_phys, "memory status");
    const std::optional<SystemTimes> first = p.kernel.system_times();
    c.expect(first && first->kernel >= first->idle, "system times");
    p.kernel.sleep_ms(20);
    const std::optional<SystemTimes> second = p.kernel.system_times();
    c.expect(second && first && second->idle + second->kernel + second->user >= first->idle + first->kernel + first->user,
             "system times went backwards");
}

void check_mutex(const Platform& p, Check& c) {
    const MutexResult first = p.kernel.create_mutex(u"Local\\KESTRO.Ondrivel.PortCheck");
    c.expect(first.handle && !first.already_exists, "first creation");
    const MutexResult second = p.kernel.create_mutex(u"Local\\KESTRO.Ondrivel.PortCheck");
    c.expect(second.handle && second.already_exists, "second creation did not see the first");
    p.kernel.close_mutex(second.handle);
    p.kernel.close_mutex(first.handle);
    const MutexResult third = p.kernel.create_mutex(u"Local\\KESTRO.Ondrivel.PortCheck");
    c.expect(third.handle && !third.already_exists, "the closed mutex still existed");
    p.kernel.close_mutex(third.handle);
}

void check_timers_and_cycles(const Platform& p, Check& c) {
    const WaitableTimerHandle timer = p.kernel.create_high_resolution_timer();
    c.info(std::string("high-resolution timer ") + (timer ? "created" : "not available"));
    if (timer) {
        c.expect(p.kernel.set_waitable_timer(timer, -100'000), "set failed");
        c.expect(p.kernel.wait_for_timer(timer), "wait failed");
        p.kernel.close_timer(timer);
    }
    c.expect(!p.kernel.set_waitable_timer(WaitableTimerHandle{}, -1) && !p.kernel.wait_for_timer(WaitableTimerHandle{}),
             "a missing timer reported success");
    const std::optional<std::uint64_t> first = p.kernel.thread_cycle_time();
    const std::optional<std::uint64_t> second = p.kernel.thread_cycle_time();
    c.info(std::string("thread cycle time ") + (first ? "available" : "not available"));
    c.expect(!first || (second && *second >= *first), "thread cycles went backwards");
    c.info("ui language=" + hex(p.kernel.user_default_ui_language()));
    c.info(std::string("power throttling ") + (p.kernel.set_power_throttling_execution_speed() ? "set" : "refused"));
}

// ---------------------------------------------------------------------------------------
// PDH.

void check_pdh(const Platform& p, Check& c) {
    const PdhQueryResult query = p.pdh.open_query();
    if (!c.expect(query.status == 0 && query.query, "open returned " + hex(query.status))) return;
    // The program's two paths: Wine knows neither, Windows both. Either way the status and
    // the handle must agree.
    for (const std::u16string_view path : {std::u16string_view(u"\\Processor Information(_Total)\\% Processor Utility"),
                                           std::u16string_view(u"\\GPU Engine(*)\\Running Time")}) {
        const PdhCounterResult counter = p.pdh.add_english_counter(query.query, path);
        c.expect((counter.status == 0) == static_cast<bool>(counter.counter), "status and handle disagree");
        c.info(to_utf8(path) + " -> " + hex(counter.status));
    }
    // A counter every system has, read end to end.
    const PdhCounterResult time = p.pdh.add_english_counter(query.query, u"\\Processor(_Total)\\% Processor Time");
    if (c.expect(time.status == 0 && time.counter, "processor time returned " + hex(time.status))) {
        (void)p.pdh.collect_query_data(query.query);
        p.kernel.sleep_ms(100);
        c.expect(p.pdh.collect_query_data(query.query) == 0, "collect failed");
        const PdhFormattedDouble value = p.pdh.formatted_double(time.counter, PDH_FMT_DOUBLE | PDH_FMT_NOCAP100);
        c.info("formatted status=" + hex(value.status) + " cstatus=" + hex(value.cstatus) + " value=" + std::to_string(value.value));
        c.expect(value.status == 0 && value.cstatus <= 1 && value.value >= 0.0, "formatted value");
        if (running_under_wine()) {
            // Wine exports PdhGetRawCounterArrayW as a stub that aborts the process. The
            // program reaches it only after adding the GPU engine counter, which Wine refuses.
            c.info("raw counter array not tried under Wine");
        } else {
            std::uint32_t size = 0;
            std::uint32_t count = 0;
            const std::uint32_t sizing = p.pdh.raw_counter_array(time.counter, size, count, nullptr);
            if (c.expect(sizing == PDH_MORE_DATA && size > 0, "raw array sizing returned " + hex(sizing))) {
                std::vector<std::uint64_t> words(size / 8 + 64, 0);
                std::uint32_t bytes = static_cast<std::uint32_t>(words.size() * 8);
                const std::uint32_t status = p.pdh.raw_counter_array(time.counter, bytes, count, words.data());
                c.expect(status == 0 && count >= 1, "raw array returned " + hex(status));
                if (status == 0 && count >= 1) {
                    const auto* item = reinterpret_cast<const RawCounterItem*>(words.data());
                    c.expect(item->name != nullptr && item->cstatus <= 1, "first raw item");
                }
            }
        }
    }
    c.expect(p.pdh.close_query(query.query) == 0, "close failed");
}

// ---------------------------------------------------------------------------------------
// Kernel graphics: Wine lacks the enumeration and adapter queries, Windows has them.

void check_kmt(const Platform& p, Check& c) {
    std::uint32_t count = 12345;
    const std::int32_t status = p.kmt.enum_adapters2(count, {});
    c.info("enum status=" + hex(static_cast<std::uint32_t>(status)) + " count=" + num(count));
    if (status != STATUS_SUCCESS) {
        c.expect(count == 12345, "a failed enumeration changed the count");
    } else if (count > 0) {
        std::vector<KmtAdapterEntry> entries(count);
        std::uint32_t filled = count;
        c.expect(p.kmt.enum_adapters2(filled, entries) == STATUS_SUCCESS && filled <= count, "second enumeration");
        for (std::uint32_t i = 0; i < filled && i < count; ++i) {
            std::uint32_t type = 0;
            c.info("adapter type status=" + hex(static_cast<std::uint32_t>(p.kmt.query_adapter_type(entries[i].handle, type))) +
                   " type=" + hex(type));
            (void)p.kmt.close_adapter(entries[i].handle);
        }
    }
    // Calls on no adapter fail and leave their outputs alone.
    std::uint32_t type = 0xDEADBEEF;
    c.expect(p.kmt.query_adapter_type(AdapterHandle{}, type) != STATUS_SUCCESS && type == 0xDEADBEEF, "adapter type");
    std::array<char16_t, ADAPTER_STRING_UNITS> text;
    text.fill(u'x');
    c.expect(p.kmt.query_adapter_string(AdapterHandle{}, text) != STATUS_SUCCESS && text[0] == u'x' && text[259] == u'x',
             "adapter string");
    std::uint64_t memory = 77;
    c.expect(p.kmt.query_dedicated_memory(AdapterHandle{}, memory) != STATUS_SUCCESS && memory == 77, "dedicated memory");
    c.expect(p.kmt.close_adapter(AdapterHandle{}) != STATUS_SUCCESS, "closing no adapter succeeded");
    const Luid nowhere{0xFFFFFFF0u, 0x7FFFFFF0};
    AdapterStatistics adapter{11, 22};
    const std::int32_t stats = p.kmt.query_adapter_statistics(nowhere, adapter);
    c.info("statistics status=" + hex(static_cast<std::uint32_t>(stats)) + " segments=" + num(adapter.nb_segments) +
           " nodes=" + num(adapter.node_count));
    std::int64_t running = -5;
    const std::int32_t node = p.kmt.query_node_running_time(nowhere, 0, running);
    SegmentStatistics segment{1, 2, 3};
    const std::int32_t segments = p.kmt.query_segment_statistics(nowhere, 0, segment);
    if (running_under_wine()) {
        // Wine answers every statistics query with success and writes nothing, so the
        // zeroed record comes back: no nodes, no segments, nothing resident.
        c.expect(stats == STATUS_SUCCESS && adapter.nb_segments == 0 && adapter.node_count == 0, "adapter statistics");
        c.expect(node == STATUS_SUCCESS && running == 0, "node statistics");
        c.expect(segments == STATUS_SUCCESS && segment.commit_limit == 0 && segment.bytes_resident == 0, "segment statistics");
    } else {
        c.expect(stats != STATUS_SUCCESS && adapter.nb_segments == 11 && adapter.node_count == 22, "adapter statistics");
        c.expect(node != STATUS_SUCCESS && running == -5, "node statistics");
        c.expect(segments != STATUS_SUCCESS && segment.commit_limit == 1 && segment.bytes_resident == 2 &&
                     segment.aperture == 3,
                 "segment statistics");
    }
}

// ---------------------------------------------------------------------------------------
// GDI.

void check_gdi(const Platform& p, Check& c) {
    Gdi& gdi = p.gdi;
    const DcHandle dc = gdi.create_compatible_dc();
    if (!c.expect(static_cast<bool>(dc), "no memory DC")) return;
    const FontHandle font = gdi.create_font(-16, FW_SEMIBOLD_WEIGHT, u"Segoe UI");
    c.expect(static_cast<bool>(font), "no font");
    const GdiObjectHandle previous_font = gdi.select_object(dc, gdi_object(font));
    c.expect(static_cast<bool>(previous_font), "font not selected");
    const std::optional<Size> extent = gdi.text_extent(dc, u"Ag 12%");
    c.expect(extent && extent->cx > 0 && extent->cy > 0, "text extent");
    const std::optional<std::int32_t> ascent = gdi.text_ascent(dc);
    c.expect(ascent && *ascent > 0, "ascent");
    const DibSection dib = gdi.create_dib_section(dc, 64, 24);
    if (c.expect(dib.bitmap && dib.pixels != nullptr, "no DIB section")) {
        c.expect(std::all_of(dib.pixels, dib.pixels + 64 * 24 * 4, [](std::uint8_t b) { return b == 0; }), "DIB not zeroed");
        const GdiObjectHandle previous_bitmap = gdi.select_object(dc, gdi_object(dib.bitmap));
        c.expect(static_cast<bool>(previous_bitmap), "bitmap not selected");
        c.expect(gdi.set_background_transparent(dc) && gdi.set_text_color(dc, 0x00FFFFFF), "text state");
        c.expect(gdi.ext_text_out_clipped(dc, 2, 2, Rect{0, 0, 64, 24}, u"Ag"), "text out");
        c.expect(gdi.ext_text_out_clipped(dc, 2, 2, Rect{0, 0, 64, 24}, u""), "empty text out");
        c.expect(gdi.flush(), "flush");
        c.expect(std::any_of(dib.pixels, dib.pixels + 64 * 24 * 4, [](std::uint8_t b) { return b != 0; }), "no text drawn");
        (void)gdi.select_object(dc, previous_bitmap);
        c.expect(gdi.delete_object(gdi_object(dib.bitmap)), "DIB not deleted");
    }
    (void)gdi.select_object(dc, gdi.stock_default_gui_font());
    c.expect(gdi.delete_object(gdi_object(font)), "font not deleted");
    const std::vector<std::uint8_t> mask(32, 0);
    const BitmapHandle mono = gdi.create_monochrome_bitmap(16, 16, mask);
    c.expect(static_cast<bool>(mono), "no monochrome bitmap");
    if (mono) (void)gdi.delete_object(gdi_object(mono));
    c.expect(!gdi.create_monochrome_bitmap(16, 16, std::span(mask).first(31)), "a short mask buffer was accepted");
    c.expect(!gdi.create_dib_section(dc, 0, 4).bitmap, "an empty DIB was created");
    c.expect(gdi.delete_dc(dc), "DC not deleted");
}

// ---------------------------------------------------------------------------------------
// User interface and shell.

struct Seen {
    int creates = 0;
    int destroys = 0;
    int probes = 0;
    std::uintptr_t probe_wparam = 0;
    std::intptr_t probe_lparam = 0;
    int timers = 0;
    std::uintptr_t last_timer = 0;
};
Seen seen_first;
Seen seen_second;
User* current_user = nullptr;
constexpr std::uint32_t PROBE_MSG = WM_APP_MSG + 5;
constexpr std::uint32_t TIMER_MSG = WM_TIMER_MSG;

std::intptr_t record(Seen& seen, WindowHandle window, std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam) {
    if (message == WM_CREATE_MSG) ++seen.creates;
    if (message == WM_DESTROY_MSG) ++seen.destroys;
    if (message == PROBE_MSG) {
        ++seen.probes;
        seen.probe_wparam = wparam;
        seen.probe_lparam = lparam;
        return 42;
    }
    if (message == TIMER_MSG) {
        ++seen.timers;
        seen.last_timer = wparam;
        return 0;
    }
    return current_user->default_window_proc(window, message, wparam, lparam);
}
std::intptr_t first_proc(WindowHandle w, std::uint32_t m, std::uintptr_t wp, std::intptr_t lp) { return record(seen_first, w, m, wp, lp); }
std::intptr_t second_proc(WindowHandle w, std::uint32_t m, std::uintptr_t wp, std::intptr_t lp) { return record(seen_second, w, m, wp, lp); }

// Pumps messages until `done` or a posted watchdog message arrives.
template <class Done>
bool pump_until(User& user, WindowHandle window, Done done) {
    constexpr std::uintptr_t WATCHDOG_ID = 99;
    (void)user.set_coalescable_timer(window, WATCHDOG_ID, 3000, 0);
    Message message;
    bool ok = false;
    while (!(ok = done()) && user.get_message(message) > 0) {
        user.translate_message(message);
        (void)user.dispatch_message(message);
        if (message.message == TIMER_MSG && message.wparam == WATCHDOG_ID) break;
    }
    (void)user.kill_timer(window, WATCHDOG_ID);
    return ok || done();
}

void check_windows_and_messages(const Platform& p, Check& c) {
    User& user = p.user;
    current_user = &user;
    c.expect(user.register_class(u"KESTRO.Ondrivel.PortCheck.First", &first_proc), "first class");
    c.expect(user.register_class(u"KESTRO.Ondrivel.PortCheck.Second", &second_proc), "second class");
    c.expect(!user.register_class(u"KESTRO.Ondrivel.PortCheck.First", &first_proc), "a class registered twice");
    const WindowHandle first = user.create_window(0, u"KESTRO.Ondrivel.PortCheck.First", u"KESTRO Ondrivel", WS_POPUP_STYLE);
    const WindowHandle second = user.create_window(OVERLAY_EX_STYLE, u"KESTRO.Ondrivel.PortCheck.Second", u"KESTRO Ondrivel",
                                                   WS_POPUP_STYLE);
    if (!c.expect(first && second, "window creation")) return;
    c.expect(seen_first.creates == 1 && seen_second.creates == 1, "each procedure saw its own WM_CREATE");
    c.expect(user.find_window(u"KESTRO.Ondrivel.PortCheck.First") == first, "find_window");
    c.expect(!user.find_window(u"KESTRO.Ondrivel.PortCheck.None"), "found a class that does not exist");
    c.expect(user.post_message(second, PROBE_MSG, 7, -9), "post");
    c.expect(pump_until(user, first, [] { return seen_second.probes == 1; }), "posted message not delivered");
    c.expect(seen_second.probe_wparam == 7 && seen_second.probe_lparam == -9 && seen_first.probes == 0,
             "posted message arrived changed or at the wrong window");
    c.expect(user.set_coalescable_timer(first, 1, 20, 10), "timer");
    c.expect(pump_until(user, first, [] { return seen_first.timers > 0 && seen_first.last_timer == 1; }), "no timer tick");
    c.expect(user.kill_timer(first, 1), "kill timer");
    const std::uint32_t taskbar = user.register_window_message(u"TaskbarCreated");
    c.expect(taskbar >= 0xC000 && taskbar == user.register_window_message(u"TaskbarCreated"), "registered message");
    const PowerNotifyHandle power = user.register_display_state_notification(first);
    c.info(std::string("display-state notification ") + (power ? "registered" : "refused"));
    if (power) c.expect(user.unregister_power_notification(power), "unregister");
    c.expect(user.destroy_window(second) && user.destroy_window(first), "destroy");
    c.expect(seen_first.destroys == 1 && seen_second.destroys == 1, "WM_DESTROY");
    c.expect(!user.destroy_window(first), "destroyed twice");
}

void check_monitor_and_dpi(const Platform& p, Check& c) {
    const MonitorHandle monitor = p.user.primary_monitor();
    c.expect(static_cast<bool>(monitor), "no primary monitor");
    const std::optional<Rect> work = p.user.monitor_work_area(monitor);
    c.expect(work && work->right > work->left && work->bottom > work->top, "work area");
    if (work) c.info("work area=" + num(work->left) + "," + num(work->top) + "," + num(work->right) + "," + num(work->bottom));
    const std::optional<std::uint32_t> dpi = p.user.monitor_effective_dpi(monitor);
    c.expect(dpi && *dpi >= 96, "effective DPI");
    const std::int32_t small96 = p.user.get_system_metrics_for_dpi(SM_CXSMICON_INDEX, 96);
    const std::int32_t small192 = p.user.get_system_metrics_for_dpi(SM_CXSMICON_INDEX, 192);
    c.expect(small96 >= 16 && small192 >= small96, "small icon sizes " + num(small96) + ", " + num(small192));
    c.info("dpi=" + num(dpi.value_or(0)) + " small icon=" + num(small96) + "/" + num(small192) +
           " menu drop=" + num(p.user.get_system_metrics(SM_MENUDROPALIGNMENT_INDEX)));
    c.info(std::string("per-monitor v2 ") + (p.user.set_dpi_awareness_per_monitor_v2() ? "set" : "refused"));
}

void check_layered_window(const Platform& p, Check& c) {
    User& user = p.user;
    const WindowHandle window =
        user.create_window(OVERLAY_EX_STYLE, u"KESTRO.Ondrivel.PortCheck.Second", u"KESTRO Ondrivel", WS_POPUP_STYLE);
    if (!c.expect(static_cast<bool>(window), "no window (run with the window check)")) return;
    const DcHandle dc = p.gdi.create_compatible_dc();
    const DibSection dib = p.gdi.create_dib_section(dc, 40, 20);
    if (c.expect(dc && dib.bitmap, "drawing objects")) {
        for (int i = 0; i < 40 * 20; ++i) {  // premultiplied grey at alpha 200
            dib.pixels[i * 4 + 0] = 100;
            dib.pixels[i * 4 + 1] = 100;
            dib.pixels[i * 4 + 2] = 100;
            dib.pixels[i * 4 + 3] = 200;
        }
        const GdiObjectHandle previous = p.gdi.select_object(dc, gdi_object(dib.bitmap));
        c.expect(user.update_layered_window(window, Point{30, 40}, Size{40, 20}, dc, std::nullopt), "whole update");
        c.expect(user.update_layered_window(window, Point{30, 40}, Size{40, 20}, dc, Rect{10, 0, 20, 20}), "dirty update");
        (void)user.show_window(window, SW_SHOWNOACTIVATE_CMD);
        c.expect(user.set_topmost(window), "topmost");
        (void)p.gdi.select_object(dc, previous);
        (void)p.gdi.delete_object(gdi_object(dib.bitmap));
    }
    if (dc) (void)p.gdi.delete_dc(dc);
    (void)user.destroy_window(window);
}

void check_menu_and_icon(const Platform& p, Check& c) {
    User& user = p.user;
    const MenuHandle menu = user.create_popup_menu();
    const MenuHandle submenu = user.create_popup_menu();
    if (!c.expect(menu && submenu, "menus")) return;
    c.expect(user.append_menu(menu, MF_STRING_FLAG | MF_GRAYED_FLAG, 0, u"KESTRO Ondrivel 0.1.0"), "title");
    c.expect(user.append_menu(menu, MF_SEPARATOR_FLAG, 0, u""), "separator");
    c.expect(user.append_menu(submenu, MF_STRING_FLAG, 10, u"右下") && user.append_menu(submenu, MF_STRING_FLAG, 11, u"左下"),
             "submenu items");
    c.expect(user.append_submenu(menu, MF_STRING_FLAG, submenu, u"Position"), "submenu");
    c.expect(user.check_menu_radio_item(submenu, 10, 11, 11), "radio mark");
    c.expect(user.destroy_menu(menu), "destroy menu");

    const DibSection color = p.gdi.create_dib_section(DcHandle{}, 16, 16);
    const std::vector<std::uint8_t> zeros(32, 0);
    const BitmapHandle mask = p.gdi.create_monochrome_bitmap(16, 16, zeros);
    if (c.expect(color.bitmap && mask, "icon bitmaps")) {
        const IconHandle icon = user.create_icon_indirect(mask, color.bitmap);
        c.expect(static_cast<bool>(icon), "icon");
        (void)p.gdi.delete_object(gdi_object(color.bitmap));
        (void)p.gdi.delete_object(gdi_object(mask));
        if (icon) c.expect(user.destroy_icon(icon), "destroy icon");
    }
}

void check_notify_icon(const Platform& p, Check& c) {
    User& user = p.user;
    const WindowHandle window = user.create_window(0, u"KESTRO.Ondrivel.PortCheck.First", u"KESTRO Ondrivel", WS_POPUP_STYLE);
    if (!c.expect(static_cast<bool>(window), "no window (run with the window check)")) return;
    NotifyIconRecord record;
    record.window = window;
    record.uid = 1;
    record.flags = NIF_MESSAGE_FLAG | NIF_TIP_FLAG | NIF_SHOWTIP_FLAG;
    record.callback_message = WM_APP_MSG + 1;
    const std::u16string_view tip = u"KESTRO Ondrivel";
    std::copy(tip.begin(), tip.end(), record.tip.begin());
    const bool added = p.shell.notify_icon(NotifyAction::Add, record);
    c.expect(added, "add");
    if (added) {
        record.version = NOTIFYICON_VERSION_4_VALUE;
        c.expect(p.shell.notify_icon(NotifyAction::SetVersion, record), "set version");
        c.expect(p.shell.notify_icon(NotifyAction::Delete, record), "delete");
        c.expect(!p.shell.notify_icon(NotifyAction::Delete, record), "deleted twice");
    }
    (void)user.destroy_window(window);
}

struct Entry {
    const char* name;
    void (*run)(const Platform&, Check&);
};
constexpr std::array CHECKS{
    Entry{"registry_dword", &check_registry_dword},
    Entry{"registry_string", &check_registry_string},
    Entry{"registry_missing_and_delete", &check_registry_missing_and_delete},
    Entry{"settings", &check_settings},
    Entry{"settings_corner", &check_settings_corner},
    Entry{"settings_run", &check_settings_run},
    Entry{"module_file_name", &check_module_file_name},
    Entry{"command_line", &check_command_line},
    Entry{"clock", &check_clock},
    Entry{"memory_and_times", &check_memory_and_times},
    Entry{"mutex", &check_mutex},
    Entry{"timers_and_cycles", &check_timers_and_cycles},
    Entry{"pdh", &check_pdh},
    Entry{"kmt", &check_kmt},
    Entry{"gdi", &check_gdi},
    Entry{"windows_and_messages", &check_windows_and_messages},
    Entry{"monitor_and_dpi", &check_monitor_and_dpi},
    Entry{"layered_window", &check_layered_window},
    Entry{"menu_and_icon", &check_menu_and_icon},
    Entry{"notify_icon", &check_notify_icon},
};

}  // namespace

int wmain(int argc, wchar_t** argv) {
    static Win32Platform win32;  // outlives everything, as in the program
    const Platform& platform = win32.platform();
    std::vector<std::string> names;
    for (int i = 1; i < argc; ++i) names.push_back(to_utf8(win32::view(argv[i])));

    if (!names.empty() && names[0] == "--list") {
        for (const Entry& entry : CHECKS) std::printf("%s\n", entry.name);
        return 0;
    }
    if (!names.empty() && names[0] == "--print-args") {
        const std::vector<std::string> arguments = platform.kernel.command_line_arguments();
        for (std::size_t i = 0; i < arguments.size(); ++i) std::printf("arg[%zu]=%s\n", i, arguments[i].c_str());
        return 0;
    }
    if (!names.empty() && names[0] == "--read-corner") {
        std::printf("corner=%d\n", static_cast<int>(read_corner(platform)));
        return 0;
    }
    if (names.size() == 2 && names[0] == "--autostart" && (names[1] == "on" || names[1] == "off")) {
        set_autostart(platform, names[1] == "on");
        std::printf("path=%s\n", executable_path(platform).value_or("").c_str());
        std::printf("autostart=%d\n", autostart_enabled(platform) ? 1 : 0);
        return 0;
    }
    if (!names.empty() && names[0] == "--ui-texts") {
        const UiLanguage language = ui_language(platform.kernel);
        const MenuTexts& texts = menu_texts(language);
        std::printf("ui_language=%s\n", hex(platform.kernel.user_default_ui_language()).c_str());
        std::printf("language=%s\n", language == UiLanguage::Japanese ? "Japanese" : "English");
        for (const auto& [name, text] : {std::pair{"show", texts.show}, std::pair{"position", texts.position},
                                         std::pair{"bottom_right", texts.bottom_right}, std::pair{"bottom_left", texts.bottom_left},
                                         std::pair{"top_right", texts.top_right}, std::pair{"top_left", texts.top_left},
                                         std::pair{"start_with_windows", texts.start_with_windows}, std::pair{"exit", texts.exit}}) {
            std::printf("%s=%.*s\n", name, static_cast<int>(text.size()), text.data());
        }
        // The tooltip's line feed as "\n", so that it stays one line of output.
        std::string tooltip;
        for (const char ch : tooltip_text(language)) tooltip += ch == '\n' ? std::string("\\n") : std::string(1, ch);
        std::printf("tooltip=%s\n", tooltip.c_str());
        return 0;
    }
    if (!names.empty() && names[0] == "--write-stdout") {
        std::fflush(stdout);
        return platform.kernel.write_standard_output("KESTRO Ondrivel 診断 ✓\n") ? 0 : 3;
    }

    bool all_passed = true;
    bool any_run = false;
    for (const Entry& entry : CHECKS) {
        if (!names.empty() && std::find(names.begin(), names.end(), entry.name) == names.end()) continue;
        any_run = true;
        Check check(entry.name);
        entry.run(platform, check);
        check.report();
        std::fflush(stdout);
        all_passed = all_passed && check.passed();
    }
    if (!any_run) {
        std::printf("not ok - no such check\n");
        return 1;
    }
    return all_passed ? 0 : 1;
}
