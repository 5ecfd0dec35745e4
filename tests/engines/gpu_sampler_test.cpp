#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "engine_fixture.hpp"
#include "engines/gpu_sampler.hpp"

namespace ondrivel {
namespace {

using test::GIB;
using test::instance_name;
using test::MIB;
using test::SECOND;

class NodeSampler : public test::SamplerTest {
protected:
    void SetUp() override {
        add_adapter(0xA1, u"NVIDIA GeForce RTX 3060", 4);
        start(false);
        ASSERT_EQ(gpu.adapters.size(), 1u);
    }

    NodeResult sample_after(std::vector<std::optional<std::int64_t>> times, std::int64_t interval = SECOND) {
        sim.kmt.adapters[0].node_running_times = std::move(times);
        advance(interval);
        return sample_nodes(platform(), gpu.adapters[0]);
    }
};

using Kind = NodeResult::Kind;

TEST_F(NodeSampler, BusiestNodeShareOfTheInterval) {
    EXPECT_EQ(sample_after({0, 0, 0, 0}).kind, Kind::Pending) << "the first call only takes a reference";
    // 0.25 s and 0.9 s in 1 s: 90, not 115.
    NodeResult result = sample_after({SECOND / 4, 9 * SECOND / 10, 0, 0});
    EXPECT_EQ(result.kind, Kind::Measured);
    EXPECT_DOUBLE_EQ(result.load, 90.0);
    // A node that went back counts 0; more than the interval is capped at 100.
    result = sample_after({0, 9 * SECOND / 10 + SECOND / 10, 0, 0});
    EXPECT_DOUBLE_EQ(result.load, 10.0);
    result = sample_after({0, SECOND, 3 * SECOND, 0});
    EXPECT_DOUBLE_EQ(result.load, 100.0);
}

TEST_F(NodeSampler, CallsLessThan100nsApartRebaseline) {
    ASSERT_EQ(sample_after({0, 0, 0, 0}).kind, Kind::Pending);
    EXPECT_EQ(sample_after({SECOND, 0, 0, 0}, 0).kind, Kind::Pending);
    sim.advance_ns(99);
    EXPECT_EQ(sample_nodes(platform(), gpu.adapters[0]).kind, Kind::Pending);
    EXPECT_EQ(gpu.adapters[0].prev_node_times[0], SECOND) << "the close call became the reference";
    const NodeResult result = sample_after({SECOND + SECOND / 2, 0, 0, 0});
    EXPECT_EQ(result.kind, Kind::Measured);
    EXPECT_NEAR(result.load, 50.0, 1e-3);
}

TEST_F(NodeSampler, FailedNodeQueryKeepsTheOldReference) {
    ASSERT_EQ(sample_after({0, 0, 0, 0}).kind, Kind::Pending);
    const std::optional<TimePoint> reference_time = gpu.adapters[0].prev_node_sample_time;
    EXPECT_EQ(sample_after({SECOND, SECOND, std::nullopt, SECOND}).kind, Kind::Failed) << "the third of four nodes";
    EXPECT_EQ(gpu.adapters[0].prev_node_times, (std::vector<std::int64_t>{0, 0, 0, 0}));
    EXPECT_EQ(gpu.adapters[0].prev_node_sample_time, reference_time);
    // Measured over both seconds, against the reference from before the failure.
    const NodeResult result = sample_after({SECOND, 0, 0, 0});
    EXPECT_EQ(result.kind, Kind::Measured);
    EXPECT_DOUBLE_EQ(result.load, 50.0);
}

TEST_F(NodeSampler, ReferenceOfAnotherLengthOrClearedIsRetaken) {
    ASSERT_EQ(sample_after({0, 0, 0, 0}).kind, Kind::Pending);
    gpu.adapters[0].prev_node_times.pop_back();
    EXPECT_EQ(sample_after({SECOND, 0, 0, 0}).kind, Kind::Pending);
    clear_node_baseline(gpu.adapters[0]);
    EXPECT_TRUE(gpu.adapters[0].prev_node_times.empty());
    EXPECT_FALSE(gpu.adapters[0].prev_node_sample_time.has_value());
    EXPECT_EQ(sample_after({2 * SECOND, 0, 0, 0}).kind, Kind::Pending);
    EXPECT_EQ(sample_after({2 * SECOND, 0, 0, 0}).kind, Kind::Measured);
}

class GpuSample : public test::SamplerTest {
protected:
    std::vector<GpuReading> tick() {
        advance(SECOND);
        return sample_gpu(platform(), gpu);
    }
};

TEST_F(GpuSample, DedicatedMemoryCountsOnlyLocalSegments) {
    sim::SimAdapter& big = add_adapter(0xA1, u"NVIDIA GeForce RTX 3060", 2, 4 * GIB);
    big.statistics = AdapterStatistics{3, 2};
    big.segments = {SegmentStatistics{4 * GIB, 1 * GIB, 0}, SegmentStatistics{4 * GIB, 2 * GIB, 1},
                    SegmentStatistics{4 * GIB, GIB / 2, 0}};
    add_adapter(0xB2, u"Intel(R) UHD Graphics 770", 2, 256 * MIB);
    start(false);

    std::vector<GpuReading> readings = tick();
    ASSERT_EQ(readings.size(), 2u);
    EXPECT_EQ(readings[0].dedicated_used, GIB + GIB / 2);
    EXPECT_FALSE(readings[1].dedicated_used.has_value()) << "below 512 MiB: never read";
    EXPECT_EQ(sim.count("Kmt.query_segment_statistics"), 3u);
    EXPECT_EQ(sim.count("Kmt.query_adapter_statistics"), 2u) << "only discovery's, with the node method";
    EXPECT_FALSE(readings[0].load.has_value()) << "node method: first tick is the reference";

    // A failing segment between two that answer: nothing for the tick, and a failure counted.
    sim.kmt.adapters[0].segments[1].reset();
    readings = tick();
    EXPECT_FALSE(readings[0].dedicated_used.has_value());
    EXPECT_EQ(readings[0].load, 0.0);
    EXPECT_EQ(gpu.stat_failures, 1u);
    EXPECT_EQ(sim.count("Kmt.query_segment_statistics"), 5u) << "the loop stops at the failing segment";
}

TEST_F(GpuSample, EngineMethodWatchesAdaptersWithoutMemoryByOneStatisticsQuery) {
    add_adapter(0xA1, u"NVIDIA GeForce RTX 3060", 2, 8 * GIB);
    add_adapter(0xB2, u"Intel(R) UHD Graphics 770", 2, 256 * MIB);
    engine_counter({{instance_name(4, 0xA1, 0), PDH_CSTATUS_VALID_DATA, 0}});
    start();
    ASSERT_EQ(gpu_method(gpu), GpuMethod::Engines);
    const std::size_t discovery_queries = sim.count("Kmt.query_adapter_statistics");
    instances()[0].first_value = SECOND / 5;

    const std::vector<GpuReading> readings = tick();
    EXPECT_EQ(readings[0].load, 20.0);
    EXPECT_EQ(readings[1].load, 0.0) << "no instances of its own: 0";
    EXPECT_EQ(readings[0].dedicated_used, 0u) << "make_adapter's one segment holds nothing";
    EXPECT_EQ(sim.count("Kmt.query_adapter_statistics") - discovery_queries, 1u);
    EXPECT_EQ(sim.count("Kmt.query_node_running_time"), 0u);

    sim.fail("Kmt.query_adapter_statistics");
    (void)tick();
    EXPECT_EQ(gpu.stat_failures, 1u);
}

TEST_F(GpuSample, FiveFailingTicksInARowRediscover) {
    add_adapter(0xA1, u"NVIDIA GeForce RTX 3060", 2, 8 * GIB);
    start(false);
    const auto enumerations = [&] { return sim.kmt.enumerations; };
    const std::uint32_t at_start = enumerations();

    sim.fail("Kmt.query_node_running_time", sim::FaultMode::times(4));
    for (int i = 0; i < 4; ++i) (void)tick();
    EXPECT_EQ(gpu.stat_failures, 4u);
    (void)tick();  // clean
    EXPECT_EQ(gpu.stat_failures, 0u);
    sim.fail("Kmt.query_segment_statistics", sim::FaultMode::times(4));
    for (int i = 0; i < 4; ++i) (void)tick();
    EXPECT_EQ(enumerations(), at_start) << "four, a clean one, four: no re-discovery";

    sim.fail("Kmt.query_node_running_time", sim::FaultMode::times(1));
    (void)tick();
    EXPECT_EQ(enumerations(), at_start + 2) << "the fifth in a row re-discovers (two enumeration calls)";
    EXPECT_EQ(gpu.stat_failures, 0u);
    EXPECT_FALSE(gpu.adapters_changed) << "the same adapter came back";
}

TEST_F(GpuSample, RediscoveryThatReplacesTheListStillAnswersForTheOldOne) {
    add_adapter(0xA1, u"NVIDIA GeForce RTX 3060", 2, 8 * GIB);
    add_adapter(0xB2, u"Intel(R) UHD Graphics 770", 2, 8 * GIB);
    start(false);
    sim.kmt.adapters.erase(sim.kmt.adapters.begin());  // the first adapter is gone
    gpu.stat_failures = 4;
    const std::vector<GpuReading> readings = tick();
    EXPECT_EQ(readings.size(), 2u);
    EXPECT_TRUE(gpu.adapters_changed);
    ASSERT_EQ(gpu.adapters.size(), 1u);
    EXPECT_EQ(gpu.adapters[0].luid.low_part, 0xB2u);
}

TEST_F(GpuSample, MethodNamesAndClosing) {
    EXPECT_EQ(gpu_method_name(GpuMethod::Engines), "Engines");
    EXPECT_EQ(gpu_method_name(GpuMethod::Nodes), "Nodes");
    add_adapter(0xA1, u"NVIDIA GeForce RTX 3060");
    engine_counter();
    start();
    ASSERT_TRUE(gpu.engine.has_value());
    close_gpu_sampler(gpu);
    EXPECT_FALSE(gpu.engine.has_value());
    EXPECT_TRUE(gpu.adapters.empty());
    EXPECT_EQ(sim.live_count(sim::HandleKind::PdhQuery), 0u);
}

}  // namespace
}  // namespace ondrivel
