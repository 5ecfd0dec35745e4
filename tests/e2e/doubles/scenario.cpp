// The scenario file, the call counts and the log shared by both graphics test doubles.
#include "scenario.hpp"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

namespace doubles {

namespace {

constexpr wchar_t SCENARIO_VARIABLE[] = L"ONDRIVEL_DOUBLES_SCENARIO";
constexpr wchar_t LOG_VARIABLE[] = L"ONDRIVEL_DOUBLES_LOG";
// How often the scenario file is looked at for a change, in 100-ns units: 0.2 s.
constexpr std::int64_t RECHECK_100NS = 2'000'000;
// Running times start as if the system had been busy for a while: 3.4 hours of work.
constexpr std::int64_t EARLIER_WORK_100NS = 123'456'789'000;

// A running time so far: where it stood when last asked for, and when that was.
struct Accumulated {
    std::int64_t at = 0;
    std::int64_t value = EARLIER_WORK_100NS;
};

struct State {
    bool started = false;
    LARGE_INTEGER frequency{};
    LARGE_INTEGER start{};
    std::wstring path;
    std::wstring log_path;
    Scenario scenario;
    std::map<std::string, std::uint64_t> calls;
    // The file as last read (its last write time and size), and when it was last looked at.
    WIN32_FILE_ATTRIBUTE_DATA read_as{};
    std::int64_t checked_at = 0;
    std::map<std::string, Accumulated> running_times;
};

State& state() {
    static State instance;
    return instance;
}

std::wstring widen(const std::string& utf8) {
    if (utf8.empty()) return {};
    const int units = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(units), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), units);
    return wide;
}

bool read_file(const std::wstring& path, std::string& text) {
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(file, buffer, sizeof(buffer), &got, nullptr) && got > 0) text.append(buffer, got);
    CloseHandle(file);
    return true;
}

// A number: decimal, 0x hexadecimal, or a size with a KiB, MiB or GiB suffix (fractions allowed).
bool parse_number(const std::string& text, double& value) {
    if (text.empty()) return false;
    char* end = nullptr;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        value = static_cast<double>(std::strtoull(text.c_str() + 2, &end, 16));
        return *end == '\0';
    }
    value = std::strtod(text.c_str(), &end);
    const std::string suffix(end);
    if (suffix.empty()) return true;
    if (suffix == "KiB")
        value *= 1024.0;
    else if (suffix == "MiB")
        value *= 1024.0 * 1024.0;
    else if (suffix == "GiB")
        value *= 1024.0 * 1024.0 * 1024.0;
    else
        return false;
    return true;
}

template <class T>
bool parse_integer(const std::string& text, T& out) {
    double value = 0.0;
    if (!parse_number(text, value) || value < 0.0) return false;
    out = static_cast<T>(value);
    return true;
}

// One line's words, with the key=value pairs looked up by key.
struct Statement {
    std::vector<std::string> words;
    std::map<std::string, std::string> values;
    std::string name;  // the text after "name=", to the end of the line

    [[nodiscard]] bool has(const char* key) const { return values.count(key) != 0; }
    [[nodiscard]] const std::string& value(const char* key) const {
        static const std::string none;
        const auto found = values.find(key);
        return found == values.end() ? none : found->second;
    }
};

// The non-empty runs of a text between any of the separators. (No iostreams here: their
// set-up would run in the DLL's initialisation, under the loader lock.)
std::vector<std::string> pieces(const std::string& text, const char* separators) {
    std::vector<std::string> found;
    std::size_t at = 0;
    while ((at = text.find_first_not_of(separators, at)) != std::string::npos) {
        const std::size_t end = text.find_first_of(separators, at);
        found.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
        at = end;
    }
    return found;
}

Statement split(std::string line) {
    Statement statement;
    if (const std::size_t name_at = line.find(" name="); name_at != std::string::npos) {
        statement.name = line.substr(name_at + 6);
        line.erase(name_at);
    }
    for (const std::string& word : pieces(line, " \t")) {
        if (const std::size_t equals = word.find('='); equals != std::string::npos)
            statement.values[word.substr(0, equals)] = word.substr(equals + 1);
        else
            statement.words.push_back(word);
    }
    return statement;
}

bool parse_activity(const Statement& statement, Activity& activity) {
    bool good = true;
    if (statement.has("busy")) good = parse_number(statement.value("busy"), activity.busy_percent) && good;
    if (statement.has("step")) good = parse_integer(statement.value("step"), activity.step) && good;
    return good;
}

// Every adapter line with that label.
std::vector<AdapterPlan*> labelled(Scenario& scenario, const std::string& label) {
    std::vector<AdapterPlan*> found;
    for (AdapterPlan& adapter : scenario.adapters)
        if (adapter.label == label) found.push_back(&adapter);
    return found;
}

bool parse_line(Scenario& scenario, const Statement& s) {
    const std::string& kind = s.words[0];
    if (kind == "adapter" && s.words.size() == 2) {
        AdapterPlan adapter;
        adapter.label = s.words[1];
        const std::string& luid = s.value("luid");
        const std::size_t colon = luid.find(':');
        if (colon == std::string::npos) return false;
        bool good = parse_integer(luid.substr(0, colon), adapter.luid_high) &&
                    parse_integer(luid.substr(colon + 1), adapter.luid_low) && parse_integer(s.value("type"), adapter.type) &&
                    parse_integer(s.value("dedicated"), adapter.dedicated) && parse_integer(s.value("nodes"), adapter.nodes) &&
                    parse_integer(s.value("segments"), adapter.segments);
        if (s.has("from")) good = parse_integer(s.value("from"), adapter.from) && good;
        if (s.has("until")) good = parse_integer(s.value("until"), adapter.until) && good;
        adapter.name = widen(s.name);
        adapter.node_activity.resize(adapter.nodes);
        for (std::uint32_t i = 0; i < adapter.segments; ++i) adapter.segment_plans.push_back(SegmentPlan{i, false, 0, 0, 0});
        scenario.adapters.push_back(std::move(adapter));
        return good;
    }
    if ((kind == "node" || kind == "segment") && s.words.size() == 3) {
        std::uint32_t index = 0;
        if (!parse_integer(s.words[2], index)) return false;
        const std::vector<AdapterPlan*> adapters = labelled(scenario, s.words[1]);
        if (adapters.empty()) return false;
        for (AdapterPlan* adapter : adapters) {
            if (kind == "node") {
                if (index >= adapter->nodes || !parse_activity(s, adapter->node_activity[index])) return false;
                continue;
            }
            if (index >= adapter->segments) return false;
            SegmentPlan& segment = adapter->segment_plans[index];
            segment.aperture = s.value("aperture") == "1";
            if (!parse_integer(s.value("size"), segment.size) || !parse_integer(s.value("committed"), segment.committed) ||
                !parse_integer(s.value("resident"), segment.resident))
                return false;
        }
        return true;
    }
    if (kind == "engine" && s.words.size() == 2) {
        EnginePlan engine;
        engine.label = s.words[1];
        engine.engine_type = widen(s.value("type"));
        const bool good = parse_integer(s.value("pid"), engine.pid) && parse_integer(s.value("phys"), engine.phys) &&
                          parse_integer(s.value("eng"), engine.eng) && !engine.engine_type.empty() &&
                          parse_activity(s, engine.activity) && !labelled(scenario, engine.label).empty();
        scenario.engines.push_back(std::move(engine));
        return good;
    }
    if (kind == "grow" && s.words.size() == 2) return parse_integer(s.words[1], scenario.grow);
    if (kind == "idle" && s.words.size() == 2) return parse_integer(s.words[1], scenario.idle);
    if (kind == "processors" && s.words.size() == 2) return parse_integer(s.words[1], scenario.processors);
    if (kind == "counting_max" && s.words.size() == 2) return parse_integer(s.words[1], scenario.counting_max);
    if (kind == "short_array_count" && s.words.size() == 2 && s.words[1] == "needed") {
        scenario.short_array_tells_count = true;
        return true;
    }
    if (kind == "no_engine_counter" && s.words.size() == 1) {
        scenario.no_engine_counter = true;
        return true;
    }
    if (kind == "cpu" && s.words.size() >= 2) {
        scenario.cpu.clear();
        for (std::size_t i = 1; i < s.words.size(); ++i) {
            double value = 0.0;
            if (!parse_number(s.words[i], value)) return false;
            scenario.cpu.push_back(value);
        }
        return true;
    }
    if (kind == "too_small" && s.words.size() == 2) {
        const std::string& mode = s.words[1];
        if (mode == "needed")
            scenario.too_small = TooSmall::Needed;
        else if (mode == "unreliable")
            scenario.too_small = TooSmall::Unreliable;
        else if (mode == "invalid_argument")
            scenario.too_small = TooSmall::InvalidArgument;
        else if (mode == "cycle")
            scenario.too_small = TooSmall::Cycle;
        else
            return false;
        return true;
    }
    if (kind == "fail" && s.words.size() == 2) {
        FailPlan failure;
        failure.call = s.words[1];
        bool good = true;
        if (s.has("from")) good = parse_integer(s.value("from"), failure.from) && good;
        if (s.has("count")) good = parse_integer(s.value("count"), failure.count) && good;
        if (s.has("status")) good = parse_integer(s.value("status"), failure.status) && good;
        scenario.failures.push_back(failure);
        return good && failure.from >= 1;
    }
    return false;
}

std::int64_t elapsed_since_start(const State& s) {
    LARGE_INTEGER now{};
    QueryPerformanceCounter(&now);
    const long double ticks = static_cast<long double>(now.QuadPart - s.start.QuadPart);
    return static_cast<std::int64_t>(ticks * 10'000'000.0L / static_cast<long double>(s.frequency.QuadPart));
}

// The scenario in the text, or the first line that makes no sense in `problem`.
Scenario parse_scenario(const std::string& text) {
    Scenario scenario;
    int number = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = text.find('\n', at);
        std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end == std::string::npos ? text.size() : end + 1;
        ++number;
        if (const std::size_t hash = line.find('#'); hash != std::string::npos) line.erase(hash);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
        const Statement statement = split(line);
        if (statement.words.empty()) continue;
        if (!parse_line(scenario, statement)) {
            scenario.problem = "line " + std::to_string(number) + " is not understood: " + line;
            return scenario;
        }
    }
    if (scenario.cpu.empty()) scenario.cpu.push_back(0.0);
    scenario.read = true;
    return scenario;
}

std::wstring environment(const wchar_t* name) {
    wchar_t value[MAX_PATH * 2];
    const DWORD length = GetEnvironmentVariableW(name, value, MAX_PATH * 2);
    if (length == 0 || length >= MAX_PATH * 2) return {};
    return std::wstring(value, length);
}

bool same_file_state(const WIN32_FILE_ATTRIBUTE_DATA& a, const WIN32_FILE_ATTRIBUTE_DATA& b) {
    return a.ftLastWriteTime.dwLowDateTime == b.ftLastWriteTime.dwLowDateTime &&
           a.ftLastWriteTime.dwHighDateTime == b.ftLastWriteTime.dwHighDateTime && a.nFileSizeLow == b.nFileSizeLow &&
           a.nFileSizeHigh == b.nFileSizeHigh;
}

void read_scenario(State& s) {
    s.path = environment(SCENARIO_VARIABLE);
    if (s.path.empty()) {
        s.scenario.problem = "ONDRIVEL_DOUBLES_SCENARIO is not set";
        return;
    }
    s.log_path = environment(LOG_VARIABLE);
    if (s.log_path.empty()) s.log_path = s.path + L".log";
    std::string text;
    if (!GetFileAttributesExW(s.path.c_str(), GetFileExInfoStandard, &s.read_as) || !read_file(s.path, text)) {
        s.scenario.problem = "the scenario file cannot be read";
        return;
    }
    s.scenario = parse_scenario(text);
}

// A scenario file written anew (replaced whole, by renaming) is read again: the new one holds
// from then on. One that makes no sense leaves the old one in force, and the log says so.
void reread_if_changed(State& s) {
    if (s.path.empty()) return;
    const std::int64_t now = elapsed_since_start(s);
    if (now - s.checked_at < RECHECK_100NS) return;
    s.checked_at = now;
    WIN32_FILE_ATTRIBUTE_DATA state{};
    if (!GetFileAttributesExW(s.path.c_str(), GetFileExInfoStandard, &state) || same_file_state(state, s.read_as)) return;
    std::string text;
    if (!read_file(s.path, text)) return;
    s.read_as = state;
    Scenario fresh = parse_scenario(text);
    if (!fresh.read) {
        log_line("scenario not read again: %s", fresh.problem.c_str());
        return;
    }
    s.scenario = std::move(fresh);
    s.calls.clear();  // a failure's "from" counts from the reading of its scenario
    log_line("scenario read again");
}

State& started_state() {
    State& s = state();
    if (!s.started) {
        s.started = true;
        QueryPerformanceFrequency(&s.frequency);
        QueryPerformanceCounter(&s.start);
        read_scenario(s);
        if (!s.scenario.read) log_line("scenario not used: %s", s.scenario.problem.c_str());
    }
    return s;
}

}  // namespace

void begin_call() {
    State& s = started_state();
    if (s.scenario.read) reread_if_changed(s);
}

const Scenario& scenario() { return started_state().scenario; }

std::uint32_t planned_failure(const char* call, std::uint32_t usual_failure) {
    State& s = started_state();
    const std::uint64_t number = ++s.calls[call];
    for (const FailPlan& failure : s.scenario.failures) {
        if (failure.call != call || number < failure.from) continue;
        if (failure.count != UINT64_MAX && number - failure.from >= failure.count) continue;
        return failure.status != 0 ? failure.status : usual_failure;
    }
    return 0;
}

std::int64_t elapsed_100ns() { return elapsed_since_start(started_state()); }

std::int64_t running_time(const std::string& key, const Activity& activity, std::int64_t now) {
    Accumulated& time = state().running_times[key];
    if (now > time.at) {
        time.value += static_cast<std::int64_t>(activity.busy_percent / 100.0 * static_cast<double>(now - time.at));
        time.at = now;
    }
    time.value += activity.step;
    return time.value;
}

void log_line(const char* format, ...) {
    State& s = state();  // not started_state(): a problem with the scenario is logged from there
    if (s.log_path.empty()) return;
    char text[1024];
    const int prefix = std::snprintf(text, sizeof(text), "%lld ", static_cast<long long>(elapsed_since_start(s) / 10'000));
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text + prefix, sizeof(text) - static_cast<std::size_t>(prefix) - 1, format, arguments);
    va_end(arguments);
    std::strcat(text, "\n");
    const HANDLE file = CreateFileW(s.log_path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteFile(file, text, static_cast<DWORD>(std::strlen(text)), &written, nullptr);
    CloseHandle(file);
}

}  // namespace doubles
