#include "probe/probe.hpp"

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "adapters/adapters.hpp"
#include "common/clock.hpp"
#include "common/format.hpp"
#include "engines/cpu_sampler.hpp"
#include "engines/engine_sampler.hpp"
#include "engines/gpu_sampler.hpp"
#include "engines/readings.hpp"

namespace ondrivel {

namespace {

constexpr std::int64_t ONE_SECOND_100NS = 10'000'000;
constexpr std::uint64_t ONE_SECOND_NS = 1'000'000'000;
// The report's own explanation line states 3 GHz; the real clock rate is not measured.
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
std::string fill(std::string_view pattern, std::initializer_list<std::string_view> args) {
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
std::optional<std::uint64_t> cycles(Kernel& kernel) { return kernel.thread_cycle_time(); }

// Whole microseconds between two cycle counts, the difference taken modulo 2^64 and the
// remainder dropped; "--" when either read failed, since a failed read is no measurement.
std::string microseconds(std::optional<std::uint64_t> from, std::optional<std::uint64_t> to) {
    if (!from || !to) return "--";
    return std::to_string((*to - *from) / CYCLES_PER_MICROSECOND);
}

void print_adapter(const Platform& platform, ReportOutput& out, std::size_t index, const GpuAdapter& adapter) {
    print_line(out, fill("[{}] {}  → 帯では「{}」", {std::to_string(index), adapter.name, adapter.short_name}));
    print_line(out, fill("    種類 {}  型の bit {}  エンジン {}  区画 {}  専用メモリ {:.2} GB  帯にメモリ {}",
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
        print_line(out, fill("      区画 {}: {}  大きさ {:.2} GB  載っている {:.2} GB（{} バイト）",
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

void run_pass(const Platform& platform, ReportOutput& out, CpuSampler& cpu, GpuSampler& gpu) {
    Kernel& kernel = platform.kernel;
    const std::optional<std::uint64_t> c0 = cycles(kernel);
    const std::optional<double> cpu_load = sample_cpu(platform, cpu);
    const std::optional<std::uint64_t> c1 = cycles(kernel);
    const std::vector<GpuReading> gpu_readings = sample_gpu(platform, gpu);
    const std::optional<std::uint64_t> c2 = cycles(kernel);
    const std::optional<MemoryReading> memory = sample_memory(kernel);
    const std::optional<std::uint64_t> c3 = cycles(kernel);
    std::vector<std::optional<double>> node_loads;
    node_loads.reserve(gpu.adapters.size());
    for (GpuAdapter& adapter : gpu.adapters) {
        const NodeResult result = sample_nodes(platform, adapter);
        node_loads.push_back(result.kind == NodeResult::Kind::Measured ? std::optional<double>(result.load) : std::nullopt);
    }
    const std::optional<std::uint64_t> c4 = cycles(kernel);
    // A re-discovery inside the GPU sample replaced the list; its readings follow the old one.
    const bool adapters_replaced = gpu.adapters_changed;
    gpu.adapters_changed = false;

    std::string line = fill("CPU {}", {percent_or_dashes(cpu_load)});
    if (adapters_replaced) {
        // Paired by position, the old list's readings would appear under other adapters'
        // names: the new list is shown without values this once, as the strip does.
        for (const GpuAdapter& adapter : gpu.adapters) line += fill("  {} --", {adapter.short_name});
    } else {
        for (std::size_t i = 0; i < gpu_readings.size() && i < gpu.adapters.size(); ++i) {
            const GpuAdapter& adapter = gpu.adapters[i];
            line += fill("  {} {}", {adapter.short_name, percent_or_dashes(gpu_readings[i].load)});
            if (gpu_readings[i].dedicated_used) {
                line += fill(" {}", {gigabyte_pair(*gpu_readings[i].dedicated_used, adapter.dedicated_memory)});
            }
        }
    }
    if (memory) {
        const double percent =
            memory->total == 0 ? 0.0 : static_cast<double>(memory->used) * 100.0 / static_cast<double>(memory->total);
        line += fill("  MEM {} {}", {percent_text(percent), gigabyte_pair(memory->used, memory->total)});
    }

    std::string node_list;
    for (std::size_t i = 0; i < node_loads.size(); ++i) {
        if (i != 0) node_list += ", ";
        node_list += percent_or_dashes(node_loads[i]);
    }

    print_line(out,
               fill("{}  （CPU {}・GPU {}・MEM {} µs）  エンジンを 1 つずつ読むと [{}]（{} µs）",
                    {line, microseconds(c0, c1), microseconds(c1, c2), microseconds(c2, c3), node_list, microseconds(c3, c4)}));
}

}  // namespace

int run_probe(const Platform& platform) {
    Kernel& kernel = platform.kernel;
    // Without a parent console the report goes wherever standard output already leads.
    (void)kernel.attach_parent_console();
    ReportOutput out{kernel};
    print_line(out, "");

    GpuSampler gpu;
    gpu.adapters = discover_adapters(platform.kmt);
    gpu.engine = open_engine_sampler(platform);

    print_line(out,
               fill("GPU {} 枚（使用率の読み方 {}）", {std::to_string(gpu.adapters.size()), gpu_method_name(gpu_method(gpu))}));
    for (std::size_t i = 0; i < gpu.adapters.size(); ++i) print_adapter(platform, out, i, gpu.adapters[i]);

    CpuSampler cpu = open_cpu_sampler(platform);
    print_line(out, fill("CPU の読み方 {}（Utility＝タスクマネージャーと同じ、Time＝動いている時間の割合）",
                         {cpu_method_name(cpu_method(cpu))}));
    print_line(out, "（かっこの中は、読み取り 1 回に CPU が使った時間。3 GHz として µs に直したもの）");

    // References for the first pass. A list replaced here is simply the list the passes use.
    (void)sample_gpu(platform, gpu);
    gpu.adapters_changed = false;
    for (GpuAdapter& adapter : gpu.adapters) (void)sample_nodes(platform, adapter);

    for (int pass = 0; pass < PASSES; ++pass) {
        wait_one_second(kernel);
        run_pass(platform, out, cpu, gpu);
    }

    close_cpu_sampler(cpu);
    close_gpu_sampler(gpu);
    return out.lost ? PROBE_REPORT_LOST_EXIT_CODE : 0;
}

}  // namespace ondrivel
