#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "engine_fixture.hpp"
#include "engines/gpu_sampler.hpp"

namespace ondrivel {
namespace {

using sim::engine_instance_name;
using test::GIB;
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
        GpuSampleResult result = sample_gpu(platform(), gpu);
        last_list = result.adapter_list;
        return std::move(result.readings);
    }
    // What the last tick said of the adapter list.
    AdapterListChange last_list = AdapterListChange::Kept;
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

TEST_F(GpuSample, MemoryInUseIsNotCappedAtTheDedicatedSize) {
    sim::SimAdapter& adapter = add_adapter(0xA1, u"NVIDIA GeForce RTX 3060", 2, 1 * GIB);
    adapter.statistics = AdapterStatistics{2, 2};
    adapter.segments = {SegmentStatistics{1 * GIB, 3 * GIB / 4, 0}, SegmentStatistics{1 * GIB, GIB / 2, 0}};
    start(false);
    EXPECT_EQ(tick()[0].dedicated_used, GIB + GIB / 4);
}

// The engine method drops out within the tick (its collection fails for the fifth time after
// the one reopen): the adapter without memory is then watched by its node queries from the
// next tick on, not by an adapter query in this one.
TEST_F(GpuSample, AdapterQueryFollowsTheMethodAsLeftByTheLoads) {
    add_adapter(0xB2, u"Intel(R) UHD Graphics 770", 2, 256 * MIB);
    engine_counter();
    start();
    ASSERT_EQ(gpu_method(gpu), GpuMethod::Engines);
    gpu.engine_reopened = true;
    gpu.engine_failures = 4;
    const std::size_t queries_before = sim.count("Kmt.query_adapter_statistics");
    sim.fail("Pdh.collect_query_data");

    (void)tick();
    EXPECT_EQ(gpu_method(gpu), GpuMethod::Nodes);
    EXPECT_EQ(sim.count("Kmt.query_adapter_statistics"), queries_before) << "no engine any more: no adapter query";
    EXPECT_EQ(sim.count("Kmt.query_node_running_time"), 0u);
}

TEST_F(GpuSample, EngineMethodWatchesAdaptersWithoutMemoryByOneStatisticsQuery) {
    add_adapter(0xA1, u"NVIDIA GeForce RTX 3060", 2, 8 * GIB);
    add_adapter(0xB2, u"Intel(R) UHD Graphics 770", 2, 256 * MIB);
    engine_counter({{engine_instance_name(4, 0xA1, 0), PDH_CSTATUS_VALID_DATA_CODE, 0}});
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
    EXPECT_EQ(last_list, AdapterListChange::Kept) << "the same adapter came back";
}

TEST_F(GpuSample, RediscoveryThatReplacesTheListStillAnswersForTheOldOne) {
    add_adapter(0xA1, u"NVIDIA GeForce RTX 3060", 2, 8 * GIB);
    add_adapter(0xB2, u"Intel(R) UHD Graphics 770", 2, 8 * GIB);
    start(false);
    sim.kmt.adapters.erase(sim.kmt.adapters.begin());  // the first adapter is gone
    gpu.stat_failures = 4;
    const std::vector<GpuReading> readings = tick();
    EXPECT_EQ(readings.size(), 2u);
    EXPECT_EQ(last_list, AdapterListChange::Replaced);
    EXPECT_EQ(gpu.stat_failures, 0u);
    ASSERT_EQ(gpu.adapters.size(), 1u);
    EXPECT_EQ(gpu.adapters[0].luid.low_part, 0xB2u);
}

// Adapters missing at start-up (a driver not up yet at sign-in) are looked for again after
// 5, 10, 20 and 40 ticks, then every 60, until a discovery misses nothing.
class LateAdapters : public GpuSample {
protected:
    // Ticks (counted from 1) on which the enumeration was called, up to `last`; `on_tick`
    // runs before each tick. The ticks that replaced the adapter list go to `replaced_on`.
    template <class OnTick>
    std::vector<int> discovery_ticks(int last, OnTick on_tick) {
        std::vector<int> ticks;
        for (int t = 1; t <= last; ++t) {
            on_tick(t);
            const std::size_t before = sim.count("Kmt.enum_adapters2");
            (void)tick();
            if (sim.count("Kmt.enum_adapters2") != before) ticks.push_back(t);
            if (last_list == AdapterListChange::Replaced) replaced_on.push_back(t);
        }
        return ticks;
    }
    std::vector<int> discovery_ticks(int last) {
        return discovery_ticks(last, [](int) {});
    }
    std::vector<int> replaced_on;
};

TEST_F(LateAdapters, DriverLateByThreeTicksIsFoundOnTheFifth) {
    add_adapter(0xA1, u"NVIDIA GeForce RTX 3060", 2, 8 * GIB).enumerated = false;
    start(false);
    ASSERT_TRUE(gpu.adapters.empty());
    EXPECT_EQ(sim.count("Kmt.enum_adapters2"), 1u) << "start-up: the count was 0";

    const std::vector<int> ticks = discovery_ticks(300, [&](int t) {
        if (t == 3) sim.kmt.adapters[0].enumerated = true;
    });
    EXPECT_EQ(ticks, (std::vector<int>{5})) << "found on the fifth, then no more discoveries";
    EXPECT_EQ(replaced_on, (std::vector<int>{5})) << "the list was replaced";
    ASSERT_EQ(gpu.adapters.size(), 1u);
    EXPECT_EQ(gpu.adapters[0].luid.low_part, 0xA1u);
    EXPECT_EQ(sim.count("Kmt.enum_adapters2"), 3u);
}

TEST_F(LateAdapters, DriverLateByAHundredTicksIsFoundOnTheBackoff) {
    add_adapter(0xA1, u"NVIDIA GeForce RTX 3060", 2, 8 * GIB);
    sim.fail("Kmt.enum_adapters2", sim::FaultMode::always());
    start(false);
    ASSERT_TRUE(gpu.adapters.empty());

    const std::vector<int> ticks = discovery_ticks(400, [&](int t) {
        if (t == 100) sim.clear_faults();
    });
    // 5, +10, +20, +40, then +60: the one at 135 finds the adapter and is the last.
    EXPECT_EQ(ticks, (std::vector<int>{5, 15, 35, 75, 135}));
    EXPECT_EQ(gpu.adapters.size(), 1u);
    EXPECT_EQ(sim.count("Kmt.enum_adapters2"), 1u + 4u + 2u) << "failing counting calls, then a counting and a filling one";
}

TEST_F(LateAdapters, AdapterFailingItsFirstStatisticsQueryJoinsLater) {
    add_adapter(0xA1, u"NVIDIA GeForce RTX 3060", 2, 8 * GIB);
    add_adapter(0xB2, u"Intel(R) UHD Graphics 770", 2, 256 * MIB).statistics.reset();
    start(false);
    ASSERT_EQ(gpu.adapters.size(), 1u);

    const std::vector<int> ticks = discovery_ticks(200, [&](int t) {
        if (t == 2) sim.kmt.adapters[1].statistics = AdapterStatistics{1, 2};
    });
    EXPECT_EQ(ticks, (std::vector<int>{5}));
    EXPECT_EQ(replaced_on, (std::vector<int>{5}));
    ASSERT_EQ(gpu.adapters.size(), 2u);
    EXPECT_EQ(gpu.adapters[1].luid.low_part, 0xB2u);
    EXPECT_EQ(gpu.stat_failures, 0u) << "the kept adapter answered all along";
}

// A machine without a graphics adapter of its own: nothing missed, nothing kept, one
// discovery a minute. Nothing listed at all may be a driver not up yet: the full backoff.
TEST_F(LateAdapters, MachineWithNoneLooksOnceAMinute) {
    const struct {
        const char* what;
        bool software_device;
        std::vector<int> ticks;
    } cases[] = {
        {"only a software device", true, {60, 120, 180, 240}},
        {"nothing listed", false, {5, 15, 35, 75, 135, 195}},
    };
    for (const auto& c : cases) {
        sim.kmt = {};
        gpu = GpuSampler{};
        replaced_on.clear();
        if (c.software_device) add_adapter(0x10, u"Microsoft Basic Render Driver").type = 0x5;
        start(false);
        EXPECT_EQ(discovery_ticks(240), c.ticks) << c.what;
        EXPECT_TRUE(gpu.adapters.empty());
        EXPECT_TRUE(replaced_on.empty()) << c.what << ": none again is no change";
    }
}

// The re-discovery after five failing ticks runs as ever, one discovery a tick at most; each
// one is a step of the backoff, whose next interval is counted from that tick.
TEST_F(LateAdapters, FailingStatisticsKeepTheirOwnRediscovery) {
    add_adapter(0xA1, u"NVIDIA GeForce RTX 3060", 2, 8 * GIB);
    add_adapter(0xB2, u"Intel(R) UHD Graphics 770", 2, 256 * MIB).statistics.reset();
    start(false);
    ASSERT_EQ(gpu.adapters.size(), 1u);
    sim.fail("Kmt.query_node_running_time", sim::FaultMode::times(10));  // ticks 1 to 10
    // 5 and 10 for the failing statistics; then 20, 40 and 60 ticks on.
    EXPECT_EQ(discovery_ticks(130), (std::vector<int>{5, 10, 30, 70, 130}));
    EXPECT_EQ(sim.count("Kmt.enum_adapters2"), 2u * 6u);
}

// A retry that falls inside a streak of failing ticks looks for the missing adapter and
// nothing else: the streak goes on counting, and its re-discovery comes on its fifth tick.
TEST_F(LateAdapters, RetryInsideAFailingStreakLeavesTheStreakCounting) {
    add_adapter(0xA1, u"NVIDIA GeForce RTX 3060", 2, 8 * GIB);
    add_adapter(0xB2, u"Intel(R) UHD Graphics 770", 2, 256 * MIB).statistics.reset();
    start(false);
    ASSERT_EQ(gpu.adapters.size(), 1u);

    std::uint32_t streak_after_retry = 0;
    const std::vector<int> ticks = discovery_ticks(20, [&](int t) {
        if (t == 3) sim.fail("Kmt.query_node_running_time", sim::FaultMode::times(5));  // ticks 3 to 7
        if (t == 6) streak_after_retry = gpu.stat_failures;
    });
    // 5: the retry; 7: the fifth failing tick; the next retry 20 ticks after that.
    EXPECT_EQ(ticks, (std::vector<int>{5, 7}));
    EXPECT_EQ(streak_after_retry, 3u) << "ticks 3, 4 and 5 failed; the retry on 5 counted nothing back";
    EXPECT_EQ(gpu.stat_failures, 0u);
}

// Nothing missed but nothing kept plans one look a minute; when that look then misses
// something, the backoff starts from its first step, 5 ticks, as after any first miss.
TEST_F(LateAdapters, MissAfterFindingNoneRetriesAfterFiveTicks) {
    add_adapter(0x10, u"Microsoft Basic Render Driver").type = 0x5;
    start(false);
    const std::vector<int> ticks = discovery_ticks(130, [&](int t) {
        if (t == 60) sim.fail("Kmt.enum_adapters2", sim::FaultMode::once());
    });
    EXPECT_EQ(ticks, (std::vector<int>{60, 65, 125})) << "60 misses; 65 finds none again: a minute on";
}

TEST_F(LateAdapters, DisplayChangeThatFindsEverythingEndsTheRetries) {
    add_adapter(0xA1, u"NVIDIA GeForce RTX 3060", 2, 8 * GIB).enumerated = false;
    start(false);
    (void)discovery_ticks(3);
    sim.kmt.adapters[0].enumerated = true;
    gpu.stat_failures = 3;
    EXPECT_EQ(rediscover_adapters(sim.platform().kmt, gpu), AdapterListChange::Replaced);
    EXPECT_EQ(gpu.stat_failures, 0u) << "a re-discovery starts the count of failing ticks again";
    EXPECT_EQ(gpu.adapters.size(), 1u);
    EXPECT_TRUE(discovery_ticks(300).empty());

    // And one that misses the adapter again starts the backoff over.
    sim.kmt.adapters[0].enumerated = false;
    EXPECT_EQ(rediscover_adapters(sim.platform().kmt, gpu), AdapterListChange::Replaced);
    EXPECT_EQ(discovery_ticks(20), (std::vector<int>{5, 15}));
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
