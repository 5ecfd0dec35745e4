#include "engines/cpu_sampler.hpp"

#include "common/numeric.hpp"
#include "engines/load_math.hpp"

namespace ondrivel {

namespace {

constexpr std::uint32_t UTILITY_FORMAT = PDH_FMT_DOUBLE_FLAG | PDH_FMT_NOCAP100_FLAG;
static_assert(UTILITY_FORMAT == 0x8200);

void read_system_times(const Platform& platform, CpuSampler& sampler) {
    const std::optional<SystemTimes> times = platform.kernel.system_times();
    sampler.have_prev = times.has_value();
    if (times) {
        sampler.prev_idle = times->idle;
        sampler.prev_total = saturating_add_u64(times->kernel, times->user);
    }
}

CpuSampler time_sampler(const Platform& platform) {
    CpuSampler sampler;
    read_system_times(platform, sampler);
    return sampler;
}

std::optional<double> sample_utility(const Platform& platform, CpuSampler& sampler) {
    bool good = false;
    double value = 0.0;
    if (platform.pdh.collect_query_data(sampler.pdh_query.get()) == PDH_OK) {
        const PdhFormattedDouble formatted = platform.pdh.formatted_double(sampler.pdh_counter, UTILITY_FORMAT);
        good = formatted.status == PDH_OK &&
               (formatted.cstatus == PDH_CSTATUS_VALID_DATA_CODE || formatted.cstatus == PDH_CSTATUS_NEW_DATA_CODE);
        value = formatted.value;
    }
    if (good) {
        sampler.failures = 0;
        // NOCAP100 lets the counter pass 100; the clamp is ours.
        return clamp_percent(value);
    }
    if (sampler.failures < CPU_FAILURE_LIMIT) ++sampler.failures;
    if (sampler.failures >= CPU_FAILURE_LIMIT) {
        // For good: the system times take over, with their reference taken now so the
        // next tick already has a value.
        sampler.pdh_query.reset();
        sampler.pdh_counter = {};
        read_system_times(platform, sampler);
    }
    return std::nullopt;
}

std::optional<double> sample_time(const Platform& platform, CpuSampler& sampler) {
    const std::optional<SystemTimes> times = platform.kernel.system_times();
    if (!times) return std::nullopt;  // the reference stays as it was
    const std::uint64_t idle = times->idle;
    const std::uint64_t total = saturating_add_u64(times->kernel, times->user);
    const bool had_prev = sampler.have_prev;
    const std::uint64_t prev_idle = sampler.prev_idle;
    const std::uint64_t prev_total = sampler.prev_total;
    sampler.have_prev = true;
    sampler.prev_idle = idle;
    sampler.prev_total = total;
    if (!had_prev) return std::nullopt;
    return non_idle_percent(prev_idle, prev_total, idle, total);
}

}  // namespace

CpuSampler open_cpu_sampler(const Platform& platform) {
    const PdhQueryResult opened = platform.pdh.open_query();
    if (opened.status != PDH_OK || !opened.query) return time_sampler(platform);
    UniquePdhQuery query(platform.pdh, opened.query);
    const PdhCounterResult added = platform.pdh.add_english_counter(query.get(), CPU_COUNTER_PATH);
    if (added.status != PDH_OK) {
        query.reset();
        return time_sampler(platform);
    }
    // A first collection, so that the first formatted value already has one before it.
    (void)platform.pdh.collect_query_data(query.get());
    CpuSampler sampler;
    sampler.pdh_query = std::move(query);
    sampler.pdh_counter = added.counter;
    return sampler;
}

std::optional<double> sample_cpu(const Platform& platform, CpuSampler& sampler) {
    return sampler.pdh_query ? sample_utility(platform, sampler) : sample_time(platform, sampler);
}

void restart_cpu_baseline(const Platform& platform, CpuSampler& sampler) {
    if (sampler.pdh_query) {
        (void)platform.pdh.collect_query_data(sampler.pdh_query.get());
    } else {
        read_system_times(platform, sampler);
    }
}

CpuMethod cpu_method(const CpuSampler& sampler) { return sampler.pdh_query ? CpuMethod::Utility : CpuMethod::Time; }

std::string_view cpu_method_name(CpuMethod method) { return method == CpuMethod::Utility ? "Utility" : "Time"; }

void close_cpu_sampler(CpuSampler& sampler) {
    sampler.pdh_query.reset();
    sampler.pdh_counter = {};
}

}  // namespace ondrivel
