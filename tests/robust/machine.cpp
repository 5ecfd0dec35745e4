#include "robust/machine.hpp"

#include <deque>

#include "app/settings.hpp"
#include "engines/cpu_sampler.hpp"
#include "engines/engine_sampler.hpp"

namespace ondrivel::robust {

namespace {
constexpr std::uint64_t GIB = 1ULL << 30;
constexpr std::uint64_t MIB = 1ULL << 20;
}  // namespace

void engine_instances(std::uint64_t collection, std::vector<sim::RawInstance>& out) {
    // Busy shares per engine in 100-ns units per second (one collection a second).
    struct Engine {
        std::uint32_t pid;
        std::uint32_t luid;
        std::uint32_t eng;
        std::int64_t per_collection;
    };
    static constexpr Engine ENGINES[] = {
        {1200, DISCRETE_LUID, 0, 3'100'000},   {1200, DISCRETE_LUID, 1, 400'000}, {1200, DISCRETE_LUID, 3, 0},
        {3400, DISCRETE_LUID, 0, 2'000'000},   {3400, DISCRETE_LUID, 5, 750'000}, {1200, INTEGRATED_LUID, 0, 900'000},
        {3400, INTEGRATED_LUID, 2, 1'500'000},
    };
    for (const Engine& engine : ENGINES) {
        sim::RawInstance instance;
        instance.name = sim::engine_instance_name(engine.pid, engine.luid, engine.eng);
        instance.first_value = static_cast<std::int64_t>(collection) * engine.per_collection;
        out.push_back(std::move(instance));
    }
}

void set_up_machine(sim::SimWindows& sim) {
    sim::SimAdapter discrete = sim::make_adapter(DISCRETE_LUID, u"Example Graphics 5070 Ti", 6, 8 * GIB);
    discrete.type = 0x1;
    discrete.statistics = AdapterStatistics{2, 6};
    discrete.segments = {SegmentStatistics{8 * GIB, 2 * GIB + 300 * MIB, 0}, SegmentStatistics{16 * GIB, 200 * MIB, 1}};
    sim::SimAdapter integrated = sim::make_adapter(INTEGRATED_LUID, u"Example Integrated Graphics", 3, 128 * MIB);
    integrated.type = 0x1;
    integrated.segments = {SegmentStatistics{128 * MIB, 64 * MIB, 0}};
    sim.kmt.adapters = {discrete, integrated};

    sim.pdh.add_raw(ENGINE_COUNTER_PATH).generator = engine_instances;
    std::deque<sim::FormattedSample> cpu;
    for (const double value : {12.5, 40.0, 73.25, 99.5, 104.0, 3.0, 55.5}) {
        cpu.push_back(sim::FormattedSample{PDH_OK, PDH_CSTATUS_VALID_DATA_CODE, value});
    }
    sim.pdh.add_formatted(CPU_COUNTER_PATH, std::move(cpu));

    // The fallback's source: idle and busy time growing by a second of four processors a call.
    sim.kernel.system_times.clear();
    for (std::uint64_t call = 1; call <= 400; ++call) {
        sim.kernel.system_times.push_back(SystemTimes{call * 25'000'000, call * 31'000'000, call * 9'000'000});
    }
    sim.kernel.memory = MemoryStatus{32 * GIB, 12 * GIB};
    sim.registry.put_dword(SETTINGS_KEY, CORNER_VALUE, static_cast<std::uint32_t>(Corner::TopRight));
    sim.user.monitor = sim::MonitorState{Rect{0, 0, 2560, 1400}, 96};
}

}  // namespace ondrivel::robust
