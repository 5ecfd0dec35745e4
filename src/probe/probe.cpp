#include "probe/probe.hpp"

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "adapters/adapters.hpp"
#include "common/clock.hpp"
#include "common/format.hpp"
#include "common/numeric.hpp"
#include "engines/readings.hpp"

namespace ondrivel {

namespace {

constexpr std::int64_t ONE_SECOND_100NS = 10'000'000;
constexpr std::uint64_t ONE_SECOND_NS = 1'000'000'000;
// The report's own explanation line states 3 GHz.
constexpr std::uint64_t CYCLES_PER_MICROSECOND = 3000;
constexpr int PASSES = 5;

// Writes the report one finished line at a time. After the first write that does not go
// out nothing more is attempted: a missing, closed or stuck output stays so, and the report
// runs to its end. The report is lost when a write failed, or when the output went missing
// after taking part of it.
struct ReportOutput {
    Kernel& kernel;
    bool stopped = false;
    bool written = false;
    bool lost = false;
};

void print_line(ReportOutput& out, std::string line) {
    if (out.stopped) return;
    line.push_back('\n');
    const OutputWrite result = out.kernel.write_standard_output(line);
    if (result == OutputWrite::Written) {
        out.written = true;
        return;
    }
    out.stopped = true;
    out.lost = result == OutputWrite::Failed || out.written;
}

// The template with each "{...}" placeholder replaced, in order, by the next argument.
std::string replace_placeholders(std::string_view pattern, std::initializer_list<std::string_view> args) {
    std::string text;
    text.reserve(pattern.size() + 32);
    auto arg = args.begin();
    std::size_t pos = 0;
    while (pos < pattern.size()) {
        const std::size_t open = pattern.find('{', pos);
        const std::size_t close = open == std::string_view::npos ? open : pattern.find('}', open);
        if (close == std::string_view::npos) {
            text.append(pattern.substr(pos));
            break;
        }
        text.append(pattern.substr(pos, open - pos));
        if (arg != args.end()) text.append(*arg++);
        pos = close + 1;
    }
    return text;
}

std::string percent_or_dashes(std::optional<double> load) { return load ? percent_text(*load) : "--"; }

std::string gigabytes_2(std::uint64_t bytes) { return format_fixed(to_gigabytes(bytes), 2); }

// "{:#06x}": "0x" and lower-case digits, zero-padded to six characters in all, never cut.
std::string type_bits_text(std::optional<std::uint32_t> type) {
    if (!type) return "?";
    constexpr char DIGITS[] = "0123456789abcdef";
    std::string digits;
    for (std::uint32_t value = *type; value != 0; value >>= 4) digits.insert(digits.begin(), DIGITS[value & 0xF]);
    if (digits.size() < 4) digits.insert(0, 4 - digits.size(), '0');
    return "0x" + digits;
}

// The thread's cycle count, absent when QueryThreadCycleTime fails (as it always does
// under Wine).
std::optional<std::uint64_t> cycle_count(Kernel& kernel) { return kernel.thread_cycle_time(); }

// "--" when either read failed, since a failed read is no measurement.
std::string microseconds(std::optional<std::uint64_t> from, std::optional<std::uint64_t> to) {
    const std::optional<std::uint64_t> cost = cycles_to_microseconds(from, to);
    return cost ? std::to_string(*cost) : "--";
}

void print_adapter(const Platform& platform, ReportOutput& out, std::size_t index, const GpuAdapter& adapter) {
    print_line(out, replace_placeholders("[{}] {}  → 帯では「{}」", {std::to_string(index), adapter.name, adapter.short_name}));
    print_line(out, replace_placeholders("    種類 {}  型の bit {}  エンジン {}  区画 {}  専用メモリ {:.2} GB  帯にメモリ {}",
                                         {adapter_kind_label(adapter_kind(adapter)), type_bits_text(adapter.adapter_type),
                                          std::to_string(adapter.node_count), std::to_string(adapter.segment_count),
                                          gigabytes_2(adapter.dedicated_memory), shows_memory(adapter) ? "出す" : "出さない"}));

    std::vector<SegmentStatistics> answered;
    for (std::uint32_t segment = 0; segment < adapter.segment_count; ++segment) {
        SegmentStatistics statistics;
        if (platform.kmt.query_segment_statistics(adapter.luid, segment, statistics) == STATUS_SUCCESS_CODE) {
            answered.push_back(statistics);
        }
    }
    // Numbered among the answered segments only, so a failed one leaves no gap.
    for (std::size_t k = 0; k < answered.size(); ++k) {
        const SegmentStatistics& s = answered[k];
        print_line(out, replace_placeholders(
                            "      区画 {}: {}  大きさ {:.2} GB  載っている {:.2} GB（{} バイト）",
                            {std::to_string(k), s.aperture == 0 ? "専用" : "アパーチャー（共有）", gigabytes_2(s.commit_limit),
                             gigabytes_2(s.bytes_resident), std::to_string(s.bytes_resident)}));
    }
}

// About one second: the high-resolution waitable timer, else Sleep, topped up by 1 ms
// when the monotonic clock says the second is not yet over.
void wait_one_second(Kernel& kernel) {
    bool waited = false;
    if (const WaitableTimerHandle handle = kernel.create_high_resolution_timer()) {
        const UniqueWaitableTimer timer(kernel, handle);
        waited = kernel.set_waitable_timer(handle, -ONE_SECOND_100NS) && kernel.wait_for_timer(handle);
    }
    if (waited) return;
    const TimePoint before = kernel.monotonic_now();
    kernel.sleep_ms(1000);
    const TimePoint after = kernel.monotonic_now();
    if (elapsed_ns(before, after) < ONE_SECOND_NS) kernel.sleep_ms(1);
}

// Each reading's part of a pass line, in fields: as the strip would show it, but raw.
// `adapters` is the list after the pass's GPU sample.
void add_fields(std::type_identity<CpuEntry>, const CpuEntry::Sample& load, const std::vector<GpuAdapter>&,
                std::vector<std::string>& fields) {
    fields.push_back(replace_placeholders("CPU {}", {percent_or_dashes(load)}));
}

// "GPU 2% 1.3/12.0 GB" for each adapter, the memory part only when it was read.
void add_fields(std::type_identity<GpuEntry>, const GpuEntry::Sample& gpu, const std::vector<GpuAdapter>& adapters,
                std::vector<std::string>& fields) {
    if (gpu.adapter_list == AdapterListChange::Replaced) {
        // Paired by position, the old list's readings would appear under other adapters'
        // names: the new list is shown without values this once, as the strip does.
        for (const GpuAdapter& adapter : adapters) fields.push_back(replace_placeholders("{} --", {adapter.short_name}));
        return;
    }
    for (std::size_t i = 0; i < gpu.readings.size() && i < adapters.size(); ++i) {
        const GpuAdapter& adapter = adapters[i];
        std::string field = replace_placeholders("{} {}", {adapter.short_name, percent_or_dashes(gpu.readings[i].load)});
        if (gpu.readings[i].dedicated_used) {
            field += replace_placeholders(" {}", {gigabyte_pair(*gpu.readings[i].dedicated_used, adapter.dedicated_memory)});
        }
        fields.push_back(std::move(field));
    }
}

// "MEM 41% 13.0/31.8 GB", nothing when it was not read.
void add_fields(std::type_identity<MemoryEntry>, const MemoryEntry::Sample& memory, const std::vector<GpuAdapter>&,
                std::vector<std::string>& fields) {
    if (!memory) return;
    fields.push_back(replace_placeholders(
        "MEM {} {}", {percent_text(used_percent(memory->used, memory->total)), gigabyte_pair(memory->used, memory->total)}));
}

// The values of one pass, every reading's fields in the list's order, two spaces apart:
// "CPU 7%  GPU 2% 1.3/12.0 GB  MEM 41% 13.0/31.8 GB".
std::string values_text(const SampledValues& values, const std::vector<GpuAdapter>& adapters) {
    std::vector<std::string> fields;
    READINGS.each(
        [&]<class Entry>(std::type_identity<Entry> entry) { add_fields(entry, sampled<Entry>(values), adapters, fields); });
    std::string line;
    for (const std::string& field : fields) {
        if (!line.empty()) line += "  ";
        line += field;
    }
    return line;
}

// What each read of sample_each cost, "CPU 4・GPU 96・MEM 1", from the cycle counts taken
// around the reads, in the list's order.
std::string read_costs_text(const std::vector<std::optional<std::uint64_t>>& counts) {
    std::string text;
    for (std::size_t i = 0; i < READINGS.COUNT && i + 1 < counts.size(); ++i) {
        if (i != 0) text += "・";
        text += replace_placeholders("{} {}", {READINGS.NAMES[i], microseconds(counts[i], counts[i + 1])});
    }
    return text;
}

void run_pass(const Platform& platform, ReportOutput& out, Samplers& samplers) {
    Kernel& kernel = platform.kernel;
    std::vector<std::optional<std::uint64_t>> counts;
    counts.reserve(READINGS.COUNT + 1);  // no allocation between two reads
    const SampledValues values = sample_each(platform, samplers, [&] { counts.push_back(cycle_count(kernel)); });

    // Every adapter node by node, right after the GPU sample, to compare with it.
    std::vector<GpuAdapter>& adapters = samplers.gpu_sampler.adapters;
    std::vector<std::optional<double>> node_loads;
    node_loads.reserve(adapters.size());
    for (GpuAdapter& adapter : adapters) {
        const NodeResult result = sample_nodes(platform, adapter);
        node_loads.push_back(result.kind == NodeResult::Kind::Measured ? std::optional<double>(result.load) : std::nullopt);
    }
    const std::optional<std::uint64_t> after_nodes = cycle_count(kernel);

    std::string node_list;
    for (std::size_t i = 0; i < node_loads.size(); ++i) {
        if (i != 0) node_list += ", ";
        node_list += percent_or_dashes(node_loads[i]);
    }

    print_line(out, replace_placeholders("{}  （{} µs）  エンジンを 1 つずつ読むと [{}]（{} µs）",
                                         {values_text(values, adapters), read_costs_text(counts), node_list,
                                          microseconds(counts.back(), after_nodes)}));
}

}  // namespace

std::optional<std::uint64_t> cycles_to_microseconds(std::optional<std::uint64_t> from, std::optional<std::uint64_t> to) {
    if (!from || !to) return std::nullopt;
    return (*to - *from) / CYCLES_PER_MICROSECOND;
}

int run_probe(const Platform& platform) {
    Kernel& kernel = platform.kernel;
    // Without a parent console the report goes wherever standard output already leads.
    (void)kernel.attach_parent_console();
    ReportOutput out{kernel};
    print_line(out, "");

    // The processor's sampler opens after the adapter section, so that its reference is not
    // older than the first pass needs.
    Samplers samplers;
    open_samplers(platform, samplers, DiscoveryRetries::Never, OpenStage::WithAdapters);
    const GpuSampler& gpu = samplers.gpu_sampler;

    print_line(out, replace_placeholders("GPU {} 枚（使用率の読み方 {}）",
                                         {std::to_string(gpu.adapters.size()), gpu_method_name(gpu_method(gpu))}));
    for (std::size_t i = 0; i < gpu.adapters.size(); ++i) print_adapter(platform, out, i, gpu.adapters[i]);

    open_samplers(platform, samplers, DiscoveryRetries::Never, OpenStage::AfterAdapters);
    print_line(out, replace_placeholders("CPU の読み方 {}（Utility＝タスクマネージャーと同じ、Time＝動いている時間の割合）",
                                         {cpu_method_name(cpu_method(samplers.cpu_sampler))}));
    print_line(out, "（かっこの中は、読み取り 1 回に CPU が使った時間。3 GHz として µs に直したもの）");

    // References for the first pass. A list replaced here is simply the list the passes use.
    (void)sample_gpu(platform, samplers.gpu_sampler);
    for (GpuAdapter& adapter : samplers.gpu_sampler.adapters) (void)sample_nodes(platform, adapter);

    for (int pass = 0; pass < PASSES; ++pass) {
        wait_one_second(kernel);
        run_pass(platform, out, samplers);
    }

    close_samplers(samplers);
    return out.lost ? PROBE_REPORT_LOST_EXIT_CODE : 0;
}

}  // namespace ondrivel
