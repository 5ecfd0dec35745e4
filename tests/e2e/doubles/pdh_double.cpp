// The stand-in pdh.dll: the Performance Data Helper functions the program uses, as Microsoft
// documents them, answering from the scenario (scenario.hpp). The harness puts it in place of
// Wine's pdh.dll in the prefix's system folder, so the shipped exe loads it as it would load
// the system's.
//
// Counters: "\Processor Information(_Total)\% Processor Utility" (the scenario's values),
// "\GPU Engine(*)\Running Time" (an instance per engine and process, named as Windows names
// them: pid_<pid>_luid_0x<high>_0x<low>_phys_<n>_eng_<n>_engtype_<type>), and for the port's
// contract "\Processor(_Total)\% Processor Time" and "\Processor(*)\% Processor Time". Other
// paths are refused with PDH_CSTATUS_NO_OBJECT.
//
// PdhCollectQueryData takes a snapshot of every counter of the query; the values and the
// raw array come from the last one. A formatted value needs two collections and is capped at
// 100 unless PDH_FMT_NOCAP100. The raw array is the items followed by their names, in one
// buffer; the caller's buffer is never written unless the whole array fits.
#include "scenario.hpp"  // first: windows.h before pdh.h

#include <pdh.h>
#include <pdhmsg.h>

#include <algorithm>
#include <cstring>
#include <cwctype>
#include <deque>
#include <memory>
#include <string_view>

namespace doubles {
namespace {

enum class CounterKind { Utility, GpuEngine, ProcessorTime, ProcessorTimes };

// An instance's name is a view of text that outlives every snapshot: the counter's own names
// or the idle instances' names, made once (a collection of tens of thousands of instances
// then costs the double little besides the copy into the caller's buffer).
struct Instance {
    std::wstring_view name;
    LONGLONG first_value = 0;
    LONGLONG second_value = 0;
};

struct Query;

struct Counter {
    Query* query = nullptr;
    CounterKind kind = CounterKind::Utility;
    std::vector<std::wstring> names;  // the names of the last collection's own instances
    std::vector<Instance> snapshot;   // the last collection's
    double value = 0.0;               // the last collection's formatted value
};

struct Query {
    int id = 0;
    std::vector<std::unique_ptr<Counter>> counters;
    std::uint64_t collections = 0;
};

struct Queries {
    std::vector<std::unique_ptr<Query>> open;
    int next_id = 1;
    std::uint64_t engine_collections = 0;  // across queries: the growth and the too-small cycle go on
};

Queries& queries() {
    static Queries instance;
    return instance;
}

Query* find_query(PDH_HQUERY handle) {
    for (const std::unique_ptr<Query>& query : queries().open)
        if (query.get() == handle) return query.get();
    return nullptr;
}

Counter* find_counter(PDH_HCOUNTER handle) {
    for (const std::unique_ptr<Query>& query : queries().open)
        for (const std::unique_ptr<Counter>& counter : query->counters)
            if (counter.get() == handle) return counter.get();
    return nullptr;
}

bool same_path(const wchar_t* path, const wchar_t* known) {
    if (path == nullptr) return false;
    for (; *path != L'\0' && *known != L'\0'; ++path, ++known)
        if (std::towlower(*path) != std::towlower(*known)) return false;
    return *path == L'\0' && *known == L'\0';
}

const char* kind_name(CounterKind kind) {
    switch (kind) {
        case CounterKind::Utility:
            return "utility";
        case CounterKind::GpuEngine:
            return "engine";
        case CounterKind::ProcessorTime:
            return "processor_time";
        case CounterKind::ProcessorTimes:
            return "processor_times";
    }
    return "?";
}

std::wstring engine_name(std::uint32_t pid, const AdapterPlan& adapter, std::uint32_t phys, std::uint32_t eng,
                         const std::wstring& type) {
    wchar_t name[160];
    swprintf(name, 160, L"pid_%u_luid_0x%08X_0x%08X_phys_%u_eng_%u_engtype_%ls", pid, adapter.luid_high, adapter.luid_low, phys,
             eng, type.c_str());
    return name;
}

// The names of the first n idle instances on that adapter, made once and kept. For another
// adapter they are written anew in place (a LUID always takes the same number of digits), so
// that neither their number nor the views of them in a snapshot change with a driver reset.
const std::deque<std::wstring>& idle_names(const AdapterPlan& adapter, std::size_t n) {
    static std::deque<std::wstring> names;
    static std::pair<std::uint32_t, std::uint32_t> luid{};
    const auto name = [&](std::size_t i) {
        return engine_name(static_cast<std::uint32_t>(20000 + 4 * i), adapter, 0, static_cast<std::uint32_t>(i % 4), L"Copy");
    };
    if (luid != std::pair{adapter.luid_high, adapter.luid_low}) {
        luid = {adapter.luid_high, adapter.luid_low};
        for (std::size_t i = 0; i < names.size(); ++i) names[i].assign(name(i));
    }
    while (names.size() < n) names.push_back(name(names.size()));
    return names;
}

// The engine instances at this moment, not in key order (the program sorts them itself): the
// idle ones of other processes, each with a little work long done, then the scenario's.
void engine_instances(Counter& counter, std::uint64_t collection) {
    const Scenario& s = scenario();
    const std::int64_t now = elapsed_100ns();
    counter.snapshot.clear();
    counter.names.clear();
    for (auto engine = s.engines.rbegin(); engine != s.engines.rend(); ++engine)
        for (const AdapterPlan& adapter : s.adapters)
            if (adapter.label == engine->label)
                counter.names.push_back(engine_name(engine->pid, adapter, engine->phys, engine->eng, engine->engine_type));
    if (!s.adapters.empty()) {
        const std::size_t idle = static_cast<std::size_t>(s.grow) * collection + s.idle;
        const std::deque<std::wstring>& names = idle_names(s.adapters[0], idle);
        for (std::size_t i = 0; i < idle; ++i) counter.snapshot.push_back(Instance{names[i], static_cast<LONGLONG>(1000 + i), 0});
    }
    std::size_t next = 0;
    for (auto engine = s.engines.rbegin(); engine != s.engines.rend(); ++engine) {
        for (const AdapterPlan& adapter : s.adapters) {
            if (adapter.label != engine->label) continue;
            const std::wstring& name = counter.names[next++];
            const std::string key(name.begin(), name.end());  // ASCII
            counter.snapshot.push_back(Instance{name, running_time(key, engine->activity, now), 0});
        }
    }
}

double utility_at(std::uint64_t collection) {
    const std::vector<double>& values = scenario().cpu;
    return values[static_cast<std::size_t>((collection - 1) % values.size())];
}

// "% Processor Time" as its raw counter holds it: the idle time (100 ns) and the time base.
void processor_instances(Counter& counter, std::uint64_t collection, bool every_processor) {
    const std::int64_t now = elapsed_100ns();
    const auto idle = static_cast<LONGLONG>(static_cast<double>(now) * (100.0 - utility_at(collection)) / 100.0);
    counter.names.clear();
    if (every_processor)
        for (std::uint32_t i = 0; i < scenario().processors; ++i) counter.names.push_back(std::to_wstring(i));
    counter.names.emplace_back(L"_Total");
    counter.snapshot.clear();
    for (const std::wstring& name : counter.names) counter.snapshot.push_back(Instance{name, idle, static_cast<LONGLONG>(now)});
}

void take_snapshot(Counter& counter, std::uint64_t collection) {
    switch (counter.kind) {
        case CounterKind::Utility:
            counter.value = utility_at(collection);
            counter.snapshot = {Instance{L"_Total", static_cast<LONGLONG>(counter.value * 1000.0), 0}};
            break;
        case CounterKind::GpuEngine:
            engine_instances(counter, ++queries().engine_collections);
            break;
        case CounterKind::ProcessorTime:
        case CounterKind::ProcessorTimes:
            counter.value = std::min(utility_at(collection), 100.0);
            processor_instances(counter, collection, counter.kind == CounterKind::ProcessorTimes);
            break;
    }
}

DWORD array_bytes(const std::vector<Instance>& instances) {
    std::size_t bytes = instances.size() * sizeof(PDH_RAW_COUNTER_ITEM_W);
    for (const Instance& instance : instances) bytes += (instance.name.size() + 1) * sizeof(wchar_t);
    return static_cast<DWORD>(bytes);
}

TooSmall too_small_answer() {
    const TooSmall mode = scenario().too_small;
    if (mode != TooSmall::Cycle) return mode;
    static const TooSmall cycle[] = {TooSmall::Needed, TooSmall::Unreliable, TooSmall::InvalidArgument};
    return cycle[queries().engine_collections % 3];
}

const char* too_small_name(TooSmall mode) {
    switch (mode) {
        case TooSmall::Needed:
            return "needed";
        case TooSmall::Unreliable:
            return "unreliable";
        case TooSmall::InvalidArgument:
            return "invalid_argument";
        case TooSmall::Cycle:
            return "cycle";
    }
    return "?";
}

}  // namespace
}  // namespace doubles

using namespace doubles;

extern "C" {

PDH_STATUS WINAPI PdhOpenQueryW(LPCWSTR data_source, DWORD_PTR, PDH_HQUERY* query) {
    begin_call();
    PDH_STATUS status = ERROR_SUCCESS;
    if (query == nullptr || data_source != nullptr) {
        status = PDH_INVALID_ARGUMENT;
    } else if (const std::uint32_t failure = planned_failure("open_query", PDH_INVALID_HANDLE)) {
        status = failure;
    } else {
        auto opened = std::make_unique<Query>();
        opened->id = queries().next_id++;
        *query = opened.get();
        queries().open.push_back(std::move(opened));
    }
    log_line("pdh open_query -> 0x%08lX open=%zu", static_cast<unsigned long>(status), queries().open.size());
    return status;
}

PDH_STATUS WINAPI PdhAddEnglishCounterW(PDH_HQUERY handle, LPCWSTR path, DWORD_PTR, PDH_HCOUNTER* counter) {
    begin_call();
    Query* query = find_query(handle);
    PDH_STATUS status = ERROR_SUCCESS;
    CounterKind kind = CounterKind::Utility;
    if (query == nullptr) {
        status = PDH_INVALID_HANDLE;
    } else if (path == nullptr || counter == nullptr) {
        status = PDH_INVALID_ARGUMENT;
    } else if (same_path(path, L"\\Processor Information(_Total)\\% Processor Utility")) {
        kind = CounterKind::Utility;
    } else if (same_path(path, L"\\GPU Engine(*)\\Running Time") && !scenario().no_engine_counter) {
        kind = CounterKind::GpuEngine;
    } else if (same_path(path, L"\\Processor(_Total)\\% Processor Time")) {
        kind = CounterKind::ProcessorTime;
    } else if (same_path(path, L"\\Processor(*)\\% Processor Time")) {
        kind = CounterKind::ProcessorTimes;
    } else {
        status = PDH_CSTATUS_NO_OBJECT;
    }
    if (status == ERROR_SUCCESS) {
        if (const std::uint32_t failure = planned_failure("add_counter", PDH_CSTATUS_NO_OBJECT)) status = failure;
    }
    if (status == ERROR_SUCCESS) {
        auto added = std::make_unique<Counter>();
        added->query = query;
        added->kind = kind;
        *counter = added.get();
        query->counters.push_back(std::move(added));
    }
    char narrow[160] = "?";
    if (path != nullptr) WideCharToMultiByte(CP_UTF8, 0, path, -1, narrow, sizeof(narrow), nullptr, nullptr);
    log_line("pdh add_counter query=%d path=%s -> 0x%08lX", query != nullptr ? query->id : 0, narrow,
             static_cast<unsigned long>(status));
    return status;
}

PDH_STATUS WINAPI PdhCollectQueryData(PDH_HQUERY handle) {
    begin_call();
    Query* query = find_query(handle);
    PDH_STATUS status = ERROR_SUCCESS;
    if (query == nullptr) {
        status = PDH_INVALID_HANDLE;
    } else if (query->counters.empty()) {
        status = PDH_NO_DATA;
    } else if (const std::uint32_t failure = planned_failure("collect", PDH_NO_DATA)) {
        status = failure;
    } else {
        ++query->collections;
        for (const std::unique_ptr<Counter>& counter : query->counters) take_snapshot(*counter, query->collections);
    }
    const char* kind = query == nullptr || query->counters.empty() ? "none" : kind_name(query->counters[0]->kind);
    log_line("pdh collect query=%d counter=%s collection=%llu instances=%zu -> 0x%08lX", query != nullptr ? query->id : 0, kind,
             query != nullptr ? static_cast<unsigned long long>(query->collections) : 0ULL,
             query != nullptr && !query->counters.empty() ? query->counters[0]->snapshot.size() : 0,
             static_cast<unsigned long>(status));
    return status;
}

PDH_STATUS WINAPI PdhGetFormattedCounterValue(PDH_HCOUNTER handle, DWORD format, LPDWORD type, PPDH_FMT_COUNTERVALUE value) {
    begin_call();
    Counter* counter = find_counter(handle);
    PDH_STATUS status = ERROR_SUCCESS;
    if (counter == nullptr) {
        status = PDH_INVALID_HANDLE;
    } else if (value == nullptr || counter->kind == CounterKind::GpuEngine || counter->kind == CounterKind::ProcessorTimes) {
        status = PDH_INVALID_ARGUMENT;  // a wildcard counter has an array, not a value
    } else if (const std::uint32_t failure = planned_failure("formatted", PDH_INVALID_DATA)) {
        status = failure;
    } else if (counter->query->collections < 2) {
        // A rate needs two samples.
        value->CStatus = PDH_CSTATUS_INVALID_DATA;
        status = PDH_INVALID_DATA;
    } else {
        double shown = counter->value;
        if ((format & PDH_FMT_NOCAP100) == 0) shown = std::min(shown, 100.0);
        value->CStatus = PDH_CSTATUS_VALID_DATA;
        if ((format & PDH_FMT_DOUBLE) != 0)
            value->doubleValue = shown;
        else if ((format & PDH_FMT_LARGE) != 0)
            value->largeValue = static_cast<LONGLONG>(shown);
        else
            value->longValue = static_cast<LONG>(shown);
        if (type != nullptr) *type = 0x20020500;  // PERF_100NSEC_TIMER
    }
    log_line("pdh formatted counter=%s format=0x%lX -> 0x%08lX value=%g", counter != nullptr ? kind_name(counter->kind) : "?",
             format, static_cast<unsigned long>(status), counter != nullptr ? counter->value : 0.0);
    return status;
}

PDH_STATUS WINAPI PdhGetRawCounterArrayW(PDH_HCOUNTER handle, LPDWORD buffer_size, LPDWORD item_count,
                                         PPDH_RAW_COUNTER_ITEM_W buffer) {
    begin_call();
    Counter* counter = find_counter(handle);
    const DWORD given = buffer_size != nullptr ? *buffer_size : 0;
    DWORD needed = 0;
    PDH_STATUS status = ERROR_SUCCESS;
    const char* answer = "";
    if (counter == nullptr) {
        status = PDH_INVALID_HANDLE;
    } else if (buffer_size == nullptr || item_count == nullptr || (given > 0 && buffer == nullptr)) {
        status = PDH_INVALID_ARGUMENT;
    } else if (counter->query->collections == 0) {
        status = PDH_NO_DATA;
    } else if (const std::uint32_t failure = planned_failure("raw_array", PDH_INVALID_DATA)) {
        status = failure;
    } else {
        needed = array_bytes(counter->snapshot);
        if (given == 0) {
            *buffer_size = needed;
            status = PDH_MORE_DATA;
        } else if (given < needed) {
            const TooSmall mode = too_small_answer();
            answer = too_small_name(mode);
            if (mode == TooSmall::Needed) *buffer_size = needed;
            // Unreliable: the size comes back as it went in, not what is needed.
            status = mode == TooSmall::InvalidArgument ? PDH_INVALID_ARGUMENT : PDH_MORE_DATA;
        } else {
            const std::vector<Instance>& items = counter->snapshot;
            auto* names = reinterpret_cast<wchar_t*>(buffer + items.size());
            FILETIME stamp{};
            GetSystemTimeAsFileTime(&stamp);
            for (std::size_t i = 0; i < items.size(); ++i) {
                PDH_RAW_COUNTER_ITEM_W& item = buffer[i];
                std::memcpy(names, items[i].name.data(), items[i].name.size() * sizeof(wchar_t));
                names[items[i].name.size()] = L'\0';
                item.szName = names;
                names += items[i].name.size() + 1;
                item.RawValue.CStatus = PDH_CSTATUS_VALID_DATA;
                item.RawValue.TimeStamp = stamp;
                item.RawValue.FirstValue = items[i].first_value;
                item.RawValue.SecondValue = items[i].second_value;
                item.RawValue.MultiCount = 1;
            }
            *buffer_size = needed;
            *item_count = static_cast<DWORD>(items.size());
        }
    }
    log_line("pdh raw_array counter=%s given=%lu needed=%lu %s-> 0x%08lX", counter != nullptr ? kind_name(counter->kind) : "?",
             given, needed, *answer != '\0' ? (std::string("too_small=") + answer + " ").c_str() : "",
             static_cast<unsigned long>(status));
    return status;
}

PDH_STATUS WINAPI PdhCloseQuery(PDH_HQUERY handle) {
    begin_call();
    Queries& all = queries();
    const auto found =
        std::find_if(all.open.begin(), all.open.end(), [&](const std::unique_ptr<Query>& q) { return q.get() == handle; });
    PDH_STATUS status = ERROR_SUCCESS;
    int id = 0;
    if (found == all.open.end()) {
        status = PDH_INVALID_HANDLE;
    } else if (const std::uint32_t failure = planned_failure("close_query", PDH_INVALID_HANDLE)) {
        status = failure;
    } else {
        id = (*found)->id;
        all.open.erase(found);
    }
    log_line("pdh close_query query=%d -> 0x%08lX open=%zu", id, static_cast<unsigned long>(status), all.open.size());
    return status;
}

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_DETACH) log_line("pdh unload open=%zu", queries().open.size());
    return TRUE;
}

}  // extern "C"
