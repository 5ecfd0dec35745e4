#pragma once
// Processor load: the "% Processor Utility" counter, falling back for good to system times.
#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/pdh.hpp"
#include "platform/platform.hpp"

namespace ondrivel {

enum class CpuMethod { Utility, Time };

inline constexpr std::u16string_view CPU_COUNTER_PATH = u"\\Processor Information(_Total)\\% Processor Utility";
inline constexpr std::uint32_t CPU_FAILURE_LIMIT = 5;

struct CpuSampler {
    bool have_prev = false;
    std::uint64_t prev_idle = 0;
    std::uint64_t prev_total = 0;
    UniquePdhQuery pdh_query;  // open exactly while the method is Utility
    PdhCounterHandle pdh_counter;
    std::uint32_t failures = 0;
};

[[nodiscard]] CpuSampler open_cpu_sampler(const Platform& platform);
[[nodiscard]] std::optional<double> sample_cpu(const Platform& platform, CpuSampler& sampler);
void restart_cpu_baseline(const Platform& platform, CpuSampler& sampler);
[[nodiscard]] CpuMethod cpu_method(const CpuSampler& sampler);
[[nodiscard]] std::string_view cpu_method_name(CpuMethod method);  // "Utility", "Time"
void close_cpu_sampler(CpuSampler& sampler);

}  // namespace ondrivel
