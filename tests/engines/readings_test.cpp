#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "engine_fixture.hpp"
#include "engines/readings.hpp"

namespace ondrivel {
namespace {

using sim::engine_instance_name;
using test::GIB;
using test::SECOND;

class SamplingCycle : public test::SamplerTest {
protected:
    ~SamplingCycle() override { close_samplers(samplers); }

    // Two adapters with memory, engine counters with one busy instance on the first, and
    // the processor on system times (the counter path is not registered).
    void build(bool with_engine = true) {
        add_adapter(0xA1, u"NVIDIA GeForce RTX 3060", 2, 8 * GIB).segments[0]->bytes_resident = 3 * GIB;
        add_adapter(0xB2, u"AMD Radeon RX 7900 XTX", 2, 16 * GIB).segments[0]->bytes_resident = 5 * GIB;
        engine_counter({{engine_instance_name(4, 0xA1, 0), PDH_CSTATUS_VALID_DATA_CODE, 0}});
        sim.kernel.system_times = {SystemTimes{1000, 5000, 5000}, SystemTimes{1500, 5500, 5500}};
        start(with_engine);
        samplers.gpu_sampler = std::move(gpu);
        samplers.cpu_sampler = open_cpu_sampler(platform());
        readings = first_readings(platform(), samplers);
    }

    ReadingsChange tick() {
        advance(SECOND);
        return update_readings(platform(), samplers, readings);
    }

    // The GPU sampler as the fixture's start-up made it, and the processor's.
    Samplers samplers;
    Readings readings;
};

TEST_F(SamplingCycle, FirstTickFillsEveryValueAndOnlyRedraws) {
    build();
    ASSERT_EQ(readings.gpu.size(), 2u);
    EXPECT_FALSE(readings.gpu[0].load.has_value());
    instances()[0].first_value = SECOND / 2;

    EXPECT_EQ(tick(), ReadingsChange::Redraw) << "memory total as at start-up";
    EXPECT_EQ(readings.cpu, 50.0);
    EXPECT_EQ(readings.gpu[0].load, 50.0);
    EXPECT_EQ(readings.gpu[1].load, 0.0);
    EXPECT_EQ(readings.gpu[0].dedicated_used, 3 * GIB);
    EXPECT_EQ(readings.gpu[1].dedicated_used, 5 * GIB);
    EXPECT_EQ(readings.memory->used, 8 * GIB);
}

// One tick asks the processor, then the graphics (engine counters, then each adapter's
// memory), then memory, each once.
TEST_F(SamplingCycle, ATickReadsTheProcessorThenTheGraphicsThenMemory) {
    build();
    sim.clear_log();
    (void)tick();
    const std::vector<std::string_view> sources{"Kernel.system_times", "Pdh.collect_query_data", "Kmt.query_segment_statistics",
                                                "Kernel.global_memory_status"};
    std::vector<std::string_view> reads;
    for (const sim::CallRecord& call : sim.log()) {
        if (std::find(sources.begin(), sources.end(), call.name) != sources.end()) reads.push_back(call.name);
    }
    EXPECT_EQ(reads,
              (std::vector<std::string_view>{"Kernel.system_times", "Pdh.collect_query_data", "Kmt.query_segment_statistics",
                                             "Kmt.query_segment_statistics", "Kernel.global_memory_status"}));
}

TEST_F(SamplingCycle, AFieldWithoutANewValueKeepsTheLastOne) {
    build();
    instances()[0].first_value = SECOND / 2;
    (void)tick();
    // The processor yields nothing (total unchanged), the engine collection fails, and the
    // second adapter's segment query fails: each keeps what it showed.
    sim.fail("Pdh.collect_query_data");
    sim.kmt.adapters[1].segments[0].reset();
    sim.kmt.adapters[0].segments[0]->bytes_resident = 4 * GIB;
    EXPECT_EQ(tick(), ReadingsChange::Redraw);
    EXPECT_EQ(readings.cpu, 50.0);
    EXPECT_EQ(readings.gpu[0].load, 50.0);
    EXPECT_EQ(readings.gpu[0].dedicated_used, 4 * GIB) << "the load stayed, the memory moved on";
    EXPECT_EQ(readings.gpu[1].dedicated_used, 5 * GIB);
}

TEST_F(SamplingCycle, ReplacedAdapterListClearsGpuValuesAndLeavesMemory) {
    build();
    (void)tick();
    ASSERT_TRUE(readings.gpu[1].load.has_value());
    const MemoryReading memory_before = *readings.memory;
    // The second adapter's segments fail for five ticks; then it has gone from the system.
    sim.kmt.adapters[1].segments[0].reset();
    for (int i = 0; i < 4; ++i) EXPECT_NE(tick(), ReadingsChange::Relayout) << i;
    sim.kmt.adapters.pop_back();
    sim.kmt.adapters.push_back(sim::make_adapter(0xC3, u"Intel(R) Arc(TM) A770 Graphics", 2, 16 * GIB));
    sim.kmt.adapters.push_back(sim::make_adapter(0xD4, u"Intel(R) UHD Graphics 770", 2, 0));
    sim.kernel.memory = MemoryStatus{64 * GIB, 1 * GIB};
    sim.kernel.system_times = {SystemTimes{1650, 5800, 5800}};  // 450 of 600 busy

    EXPECT_EQ(tick(), ReadingsChange::Relayout);
    EXPECT_EQ(readings.cpu, 75.0) << "the processor is read before the graphics end the cycle";
    ASSERT_EQ(readings.gpu.size(), 3u);
    for (const GpuReading& entry : readings.gpu) {
        EXPECT_FALSE(entry.load.has_value());
        EXPECT_FALSE(entry.dedicated_used.has_value());
    }
    EXPECT_EQ(readings.memory->total, memory_before.total) << "memory is not read in that cycle";
}

// A driver that comes up after start-up: its adapters arrive as a replaced list would, and
// the strip gets their cells through the re-layout.
TEST_F(SamplingCycle, AdaptersFoundLateAreShownThroughARelayout) {
    sim.kmt.fill_fewer = 2;  // listed by the count, not yet by the filling call
    build();
    ASSERT_TRUE(samplers.gpu_sampler.adapters.empty());
    ASSERT_TRUE(readings.gpu.empty());
    sim.kmt.fill_fewer = 0;
    for (int i = 1; i <= 4; ++i) EXPECT_EQ(tick(), ReadingsChange::Redraw) << i;

    EXPECT_EQ(tick(), ReadingsChange::Relayout) << "the fifth tick found them";
    ASSERT_EQ(readings.gpu.size(), 2u);
    EXPECT_FALSE(readings.gpu[0].load.has_value());
    instances()[0].first_value = SECOND / 4;
    EXPECT_EQ(tick(), ReadingsChange::Redraw);
    EXPECT_EQ(readings.gpu[1].dedicated_used, 5 * GIB);
}

TEST_F(SamplingCycle, MergeStopsAtTheShorterList) {
    build();
    readings.gpu.resize(1);
    (void)tick();
    ASSERT_EQ(readings.gpu.size(), 1u);
    EXPECT_TRUE(readings.gpu[0].load.has_value());

    readings.gpu.resize(3);
    (void)tick();
    EXPECT_TRUE(readings.gpu[1].load.has_value());
    EXPECT_FALSE(readings.gpu[2].load.has_value()) << "no sample entry for it";
}

TEST_F(SamplingCycle, MemoryDecidesBetweenRedrawAndRelayout) {
    build();
    EXPECT_EQ(tick(), ReadingsChange::Redraw) << "same total as at start-up";

    sim.kernel.memory = MemoryStatus{24 * GIB, 2 * GIB};
    EXPECT_EQ(tick(), ReadingsChange::Relayout) << "memory hot-added";
    EXPECT_EQ(readings.memory->used, 22 * GIB);

    sim.kernel.memory.reset();
    EXPECT_EQ(tick(), ReadingsChange::Redraw) << "failed: the last reading stays";
    EXPECT_EQ(readings.memory->total, 24 * GIB);

    readings.memory.reset();
    sim.kernel.memory = MemoryStatus{24 * GIB, 30 * GIB};
    EXPECT_EQ(tick(), ReadingsChange::Relayout) << "first reading";
    EXPECT_EQ(readings.memory->used, 0u) << "more available than total: 0, not wrapped";
}

TEST_F(SamplingCycle, ResetBaselinesKeepsValuesAndEachMethodResumesInItsTime) {
    build();
    instances()[0].first_value = SECOND / 2;
    (void)tick();
    const Readings before = readings;
    samplers.gpu_sampler.adapters[0].prev_node_times = {1, 2};
    samplers.gpu_sampler.adapters[0].prev_node_sample_time = sim.now();

    sim.advance_ms(60'000);  // the timer was stopped for a minute
    instances()[0].first_value = 40 * SECOND;
    reset_baselines(platform(), samplers);
    EXPECT_EQ(readings.cpu, before.cpu);
    EXPECT_EQ(readings.gpu[0].load, before.gpu[0].load);
    for (const GpuAdapter& adapter : samplers.gpu_sampler.adapters) EXPECT_FALSE(adapter.prev_node_sample_time.has_value());

    instances()[0].first_value = 40 * SECOND + SECOND / 4;
    (void)tick();
    EXPECT_EQ(readings.gpu[0].load, 25.0) << "engine method: the first tick after the restart measures";
}

TEST_F(SamplingCycle, NodeMethodLoadsArriveOnTheSecondTick) {
    build(false);
    sim.kmt.adapters[0].node_running_times = {0, 0};
    (void)tick();
    EXPECT_FALSE(readings.gpu[0].load.has_value());
    EXPECT_EQ(readings.gpu[0].dedicated_used, 3 * GIB) << "memory on the first tick";
    sim.kmt.adapters[0].node_running_times = {SECOND / 10, 0};
    (void)tick();
    EXPECT_EQ(readings.gpu[0].load, 10.0);

    reset_baselines(platform(), samplers);
    sim.kmt.adapters[0].node_running_times = {SECOND, 0};
    (void)tick();
    EXPECT_EQ(readings.gpu[0].load, 10.0) << "the first tick after a restart only takes a reference";
}

}  // namespace
}  // namespace ondrivel
