#pragma once
// Shared set-up of the sampler scenarios: adapters in the simulated kernel graphics, engine
// counter instances by name, and a GPU sampler built the way start-up builds it.
#include <string>
#include <vector>

#include "adapters/adapters.hpp"
#include "engines/gpu_sampler.hpp"
#include "support/sim_fixture.hpp"

namespace ondrivel::test {

inline constexpr std::uint64_t GIB = 1ULL << 30;
inline constexpr std::uint64_t MIB = 1ULL << 20;
inline constexpr std::int64_t SECOND = 10'000'000;  // in 100-ns units

class SamplerTest : public sim::SimTest {
protected:
    ~SamplerTest() override { close_gpu_sampler(gpu); }

    sim::SimAdapter& add_adapter(std::uint32_t luid_low, std::u16string description, std::uint32_t nodes = 4,
                                 std::uint64_t dedicated = 256 * MIB) {
        sim.kmt.adapters.push_back(sim::make_adapter(luid_low, std::move(description), nodes, dedicated));
        sim.kmt.adapters.back().type = 0x1;
        return sim.kmt.adapters.back();
    }

    // The engine counter as the system will serve it; instances can be changed between ticks.
    sim::CounterDefinition& engine_counter(std::vector<sim::RawInstance> instances = {}) {
        return sim.pdh.add_raw(ENGINE_COUNTER_PATH, std::move(instances));
    }
    std::vector<sim::RawInstance>& instances() { return sim.pdh.paths.at(std::u16string(ENGINE_COUNTER_PATH)).instances; }

    // Start-up's order: adapters (and the retry their discovery calls for), then the engine sampler.
    void start(bool with_engine = true) {
        AdapterDiscovery discovery = discover_adapters_with_outcome(sim.platform().kmt);
        gpu.adapters = std::move(discovery.adapters);
        gpu.discovery_retry = plan_discovery_retry(discovery.outcome);
        if (with_engine) gpu.engine = open_engine_sampler(platform());
    }

    void advance(std::int64_t units_100ns) { sim.advance_ns(static_cast<std::uint64_t>(units_100ns) * 100); }

    GpuSampler gpu;
};

}  // namespace ondrivel::test
