#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "engine_fixture.hpp"
#include "engines/engine_sampler.hpp"
#include "engines/gpu_sampler.hpp"
#include "engines/instance_name.hpp"

namespace ondrivel {
namespace {

using sim::engine_instance_name;
using sim::RawInstance;
using test::SECOND;

using Loads = std::vector<std::optional<double>>;

class EngineLoads : public test::SamplerTest {
protected:
    void SetUp() override {
        add_adapter(0xA1, u"NVIDIA GeForce RTX 3060");
        add_adapter(0xB2, u"Intel(R) UHD Graphics 770");
        engine_counter();
    }

    // Sets each instance's running time (by position) and ticks after `interval`.
    Loads tick_with(std::vector<std::int64_t> times, std::int64_t interval = SECOND) {
        for (std::size_t i = 0; i < times.size(); ++i) instances()[i].first_value = times[i];
        advance(interval);
        return sample_engine_loads(platform(), gpu);
    }
};

TEST_F(EngineLoads, BusiestEngineOfEachAdapterSummedOverProcesses) {
    instances() = {
        {engine_instance_name(10, 0xA1, 0), PDH_CSTATUS_VALID_DATA_CODE, 0},
        {engine_instance_name(20, 0xA1, 0), PDH_CSTATUS_VALID_DATA_CODE, 0},
        {engine_instance_name(10, 0xA1, 2), PDH_CSTATUS_NEW_DATA_CODE, 0},
        {engine_instance_name(30, 0xB2, 1), PDH_CSTATUS_VALID_DATA_CODE, 0},
        {engine_instance_name(30, 0xC3, 1), PDH_CSTATUS_VALID_DATA_CODE, 0},  // no such adapter
    };
    start();
    ASSERT_TRUE(gpu.engine.has_value());
    // 0.3 s + 0.4 s on engine 0 and 0.5 s on engine 2: 70, not 120 and not 50.
    EXPECT_EQ(tick_with({3 * SECOND / 10, 4 * SECOND / 10, 5 * SECOND / 10, SECOND / 4, 9 * SECOND / 10}), (Loads{70.0, 25.0}));
    // Running time going down counts 0; 1.2 s in 1 s gives 100.
    EXPECT_EQ(tick_with({SECOND / 10, 4 * SECOND / 10 + 12 * SECOND / 10, 5 * SECOND / 10, SECOND / 4, 0}), (Loads{100.0, 0.0}));
    EXPECT_EQ(gpu.engine_failures, 0u);
}

TEST_F(EngineLoads, ALoadSpansTheTimeFromCollectionToCollection) {
    // The engine runs half of the time. A reader held up for 0.6 s between the collection
    // and its array (a loaded machine), then not: the running time was sampled at each
    // collection, so each load is measured over the time between them, 1 s and then 1.6 s.
    instances() = {{engine_instance_name(10, 0xA1, 0), PDH_CSTATUS_VALID_DATA_CODE, 0}};
    start();
    sim.pdh.raw_array_ns = 600'000'000;
    EXPECT_EQ(tick_with({SECOND / 2}), (Loads{50.0, 0.0}));
    sim.pdh.raw_array_ns = 0;
    EXPECT_EQ(tick_with({SECOND / 2 + 8 * SECOND / 10}), (Loads{50.0, 0.0}));
}

TEST_F(EngineLoads, EnginesAreTellApartByPhysicalAdapterAndHighLuidPartAsUnsigned) {
    sim.kmt.adapters[1].luid.high_part = -1;
    instances() = {
        {engine_instance_name(1, 0xA1, 0, 0), PDH_CSTATUS_VALID_DATA_CODE, 0},
        {engine_instance_name(2, 0xA1, 0, 1), PDH_CSTATUS_VALID_DATA_CODE, 0},  // same engine number, another physical adapter
        {engine_instance_name(3, 0xB2, 0, 0, 0xFFFFFFFF), PDH_CSTATUS_VALID_DATA_CODE, 0},
        {engine_instance_name(3, 0xB2, 0, 0, 0), PDH_CSTATUS_VALID_DATA_CODE, 0},  // high part 0 matches nothing now
    };
    start();
    EXPECT_EQ(tick_with({SECOND / 2, SECOND / 2, SECOND / 5, SECOND}), (Loads{50.0, 20.0}));
}

TEST_F(EngineLoads, AnEngineIsItsPhysicalAdapterAndEngineNumberTogether) {
    instances() = {
        {engine_instance_name(1, 0xA1, 65535, 0), PDH_CSTATUS_VALID_DATA_CODE, 0},
        {engine_instance_name(2, 0xA1, 0, 1), PDH_CSTATUS_VALID_DATA_CODE, 0},  // not the same engine as (0, 65535)
        {engine_instance_name(3, 0xB2, 7, 2), PDH_CSTATUS_VALID_DATA_CODE, 0},
        {engine_instance_name(4, 0xB2, 7, 2), PDH_CSTATUS_VALID_DATA_CODE, 0},  // the same engine, another process
        {engine_instance_name(5, 0xB2, 7, 3), PDH_CSTATUS_VALID_DATA_CODE, 0},
    };
    start();
    EXPECT_EQ(tick_with({3 * SECOND / 10, 4 * SECOND / 10, SECOND / 5, 3 * SECOND / 10, 3 * SECOND / 5}), (Loads{40.0, 60.0}));
    EXPECT_EQ(
        tick_with({3 * SECOND / 10, 4 * SECOND / 10, SECOND / 5 + SECOND / 4, 3 * SECOND / 10 + SECOND / 2, 3 * SECOND / 5}),
        (Loads{0.0, 75.0}));
}

TEST_F(EngineLoads, ElapsedTimeIsTruncatedTo100Nanoseconds) {
    instances() = {{engine_instance_name(1, 0xA1, 0), PDH_CSTATUS_VALID_DATA_CODE, 0}};
    start();
    const struct {
        std::uint64_t nanoseconds;
        std::int64_t busy;
        double load;
    } cases[] = {
        {199, 1, 100.0},  // 1 unit, not 2
        {299, 1, 50.0},   // 2 units, not 3
        {250, 1, 50.0},   // 2 units, not 3
        {1'000'000'150, 5'000'000, 5'000'000 * 100.0 / 10'000'001},
    };
    std::int64_t running = 0;
    for (const auto& c : cases) {
        running += c.busy;
        instances()[0].first_value = running;
        sim.advance_ns(c.nanoseconds);
        EXPECT_EQ(sample_engine_loads(platform(), gpu), (Loads{c.load, 0.0})) << c.nanoseconds << " ns";
    }
}

TEST_F(EngineLoads, NoInstancesGivesZeroOnceAReferenceExists) {
    start();
    ASSERT_TRUE(gpu.engine.has_value());
    EXPECT_EQ(tick_with({}), (Loads{0.0, 0.0}));
    sim.pdh.paths.at(std::u16string(ENGINE_COUNTER_PATH)).raw_status = {PDH_CSTATUS_NO_INSTANCE_CODE, PDH_NO_DATA_CODE};
    EXPECT_EQ(tick_with({}), (Loads{0.0, 0.0}));
    EXPECT_EQ(tick_with({}), (Loads{0.0, 0.0}));
}

TEST_F(EngineLoads, NoTimeElapsedYieldsNothing) {
    instances() = {{engine_instance_name(1, 0xA1, 0), PDH_CSTATUS_VALID_DATA_CODE, 0}};
    start();
    EXPECT_EQ(tick_with({SECOND}, 0), (Loads{std::nullopt, std::nullopt}));
    EXPECT_EQ(tick_with({SECOND + SECOND / 2}), (Loads{50.0, 0.0}));
}

TEST_F(EngineLoads, FirstTickAfterAFailedCollectionOnlyTakesAReference) {
    instances() = {{engine_instance_name(1, 0xA1, 0), PDH_CSTATUS_VALID_DATA_CODE, 0}};
    start();
    sim.fail("Pdh.collect_query_data");
    EXPECT_EQ(tick_with({SECOND / 2}), (Loads{std::nullopt, std::nullopt}));
    EXPECT_EQ(gpu.engine_failures, 1u);
    EXPECT_FALSE(gpu.engine->last_sample_time.has_value());
    EXPECT_EQ(tick_with({SECOND}), (Loads{std::nullopt, std::nullopt})) << "the collection succeeded but has no reference";
    EXPECT_EQ(gpu.engine_failures, 0u);
    EXPECT_EQ(tick_with({SECOND + SECOND / 4}), (Loads{25.0, 0.0}));
}

TEST_F(EngineLoads, FifthFailureReopensAndTenthDrops) {
    instances() = {{engine_instance_name(1, 0xA1, 0), PDH_CSTATUS_VALID_DATA_CODE, 0}};
    start();
    for (GpuAdapter& adapter : gpu.adapters) {
        adapter.prev_node_times = {1, 2, 3, 4};
        adapter.prev_node_sample_time = sim.now();
    }
    sim.fail("Pdh.collect_query_data", sim::FaultMode::times(4));
    for (int i = 0; i < 4; ++i) EXPECT_EQ(tick_with({}), (Loads{std::nullopt, std::nullopt}));
    EXPECT_EQ(gpu.engine_failures, 4u);
    EXPECT_EQ(sim.count("Pdh.open_query"), 1u);

    // The fifth fails too; the reopen (its own collection is the sixth call) succeeds.
    sim.fail("Pdh.collect_query_data");
    EXPECT_EQ(tick_with({}), (Loads{std::nullopt, std::nullopt}));
    EXPECT_EQ(sim.count("Pdh.open_query"), 2u);
    ASSERT_TRUE(gpu.engine.has_value());
    EXPECT_TRUE(gpu.engine_reopened);
    EXPECT_EQ(gpu.engine_failures, 0u);
    EXPECT_EQ(sim.live_count(sim::HandleKind::PdhQuery), 1u) << "the old query was closed";
    for (const GpuAdapter& adapter : gpu.adapters) {
        EXPECT_TRUE(adapter.prev_node_times.empty());
        EXPECT_FALSE(adapter.prev_node_sample_time.has_value());
    }
    EXPECT_EQ(tick_with({SECOND / 2}), (Loads{50.0, 0.0})) << "the reopened sampler's first collection is the reference";

    // Five more failures in a row: dropped for good.
    sim.fail("Pdh.collect_query_data", sim::FaultMode::times(5));
    for (int i = 0; i < 4; ++i) (void)tick_with({});
    ASSERT_TRUE(gpu.engine.has_value());
    (void)tick_with({});
    EXPECT_FALSE(gpu.engine.has_value());
    EXPECT_EQ(gpu_method(gpu), GpuMethod::Nodes);
    EXPECT_EQ(sim.count("Pdh.open_query"), 2u) << "no second reopen";
    EXPECT_EQ(sim.live_count(sim::HandleKind::PdhQuery), 0u);
}

TEST_F(EngineLoads, FailedReopenDropsAtOnce) {
    start();
    sim.fail("Pdh.collect_query_data", sim::FaultMode::times(5));
    sim.fail("Pdh.add_english_counter");
    for (int i = 0; i < 5; ++i) EXPECT_EQ(tick_with({}), (Loads{std::nullopt, std::nullopt}));
    EXPECT_FALSE(gpu.engine.has_value());
    EXPECT_TRUE(gpu.engine_reopened);
    EXPECT_EQ(sim.live_count(sim::HandleKind::PdhQuery), 0u);
}

TEST_F(EngineLoads, UnparsableArrayFailsAndDropsTheMethodOnTheFifthTick) {
    instances() = {{engine_instance_name(1, 0xA1, 0), PDH_CSTATUS_VALID_DATA_CODE, 0}};
    start();
    instances() = {{u"not an engine", PDH_CSTATUS_VALID_DATA_CODE, 5}, {u"pid_", PDH_CSTATUS_VALID_DATA_CODE, 5}};
    for (int i = 0; i < 4; ++i) (void)tick_with({});
    EXPECT_EQ(gpu.engine_failures, 4u);
    (void)tick_with({});
    EXPECT_FALSE(gpu.engine.has_value()) << "the reopen collects the same unparsable array and fails";
}

TEST_F(EngineLoads, StillTooSmallAfterTheSizeQueryFailsWithTheBufferEnlarged) {
    instances() = {{engine_instance_name(1, 0xA1, 0), PDH_CSTATUS_VALID_DATA_CODE, 0}};
    start();
    // Many new instances at once, and more keep appearing while the sampler asks.
    for (std::uint32_t pid = 2; pid < 40; ++pid)
        instances().push_back({engine_instance_name(pid, 0xA1, 0), PDH_CSTATUS_VALID_DATA_CODE, 0});
    std::size_t data_bytes = 0;
    for (const RawInstance& instance : instances()) data_bytes += sizeof(RawCounterItem) + 2 * (instance.name.size() + 1);
    ASSERT_GT(data_bytes, gpu.engine->raw_buffer.size() * 8);
    sim::CounterDefinition& counter = sim.pdh.paths.at(std::u16string(ENGINE_COUNTER_PATH));
    counter.grow_calls = 3;
    counter.growth_bytes = 4096;

    const std::size_t calls_before = sim.count("Pdh.raw_counter_array");
    EXPECT_EQ(tick_with({SECOND / 2}), (Loads{std::nullopt, std::nullopt}));
    EXPECT_EQ(sim.count("Pdh.raw_counter_array") - calls_before, 3u);
    EXPECT_EQ(gpu.engine_failures, 1u);
    // The kept buffer, the size query, the fetch: sized for the size query's answer
    // (the needed size after one growth), plus 64 words of slack.
    EXPECT_EQ(gpu.engine->raw_buffer.size(), (data_bytes + 4096 + 7) / 8 + 64);
    const auto calls = sim.calls("Pdh.raw_counter_array");
    ASSERT_GE(calls.size(), 3u);
    EXPECT_TRUE(calls[calls.size() - 2].args.ends_with(", 0"))
        << "the second call asks with a size of 0: " << calls[calls.size() - 2].args;

    counter.grow_calls = 0;
    const std::size_t calls_mid = sim.count("Pdh.raw_counter_array");
    (void)tick_with({SECOND});
    EXPECT_EQ(sim.count("Pdh.raw_counter_array") - calls_mid, 1u) << "the enlarged buffer fits at once";
    EXPECT_EQ(gpu.engine_failures, 0u);
    EXPECT_EQ(gpu.engine->previous.size(), 39u);
}

// Every way PDH may answer a buffer that is too small, crossed with every way it may answer
// a counter without instances.
class EngineGrowth : public test::SamplerTest,
                     public ::testing::WithParamInterface<std::tuple<sim::ShortBufferAnswer, sim::EmptyArrayAnswer>> {
protected:
    void SetUp() override {
        sim.pdh.short_buffer = std::get<0>(GetParam());
        sim.pdh.empty_array = std::get<1>(GetParam());
        add_adapter(0xA1, u"NVIDIA GeForce RTX 3060");
        add_adapter(0xB2, u"Intel(R) UHD Graphics 770");
        engine_counter();
    }

    // A program starting: eight engine instances of about 170 bytes each.
    void program_starts(std::uint32_t pid, std::uint32_t luid_low) {
        for (std::uint32_t eng = 0; eng < 8; ++eng)
            instances().push_back({engine_instance_name(pid, luid_low, eng), PDH_CSTATUS_VALID_DATA_CODE, 0});
    }

    // One tick; also checks that each collection in it made at most three array calls.
    Loads tick() {
        const std::size_t calls_before = sim.count("Pdh.raw_counter_array");
        const std::size_t collections_before = sim.count("Pdh.collect_query_data");
        advance(SECOND);
        Loads loads = sample_engine_loads(platform(), gpu);
        EXPECT_LE(sim.count("Pdh.raw_counter_array") - calls_before,
                  3 * (sim.count("Pdh.collect_query_data") - collections_before));
        return loads;
    }
};

TEST_P(EngineGrowth, ProgramsStartingTickAfterTickNeverFailACollection) {
    instances() = {{engine_instance_name(1, 0xA1, 0), PDH_CSTATUS_VALID_DATA_CODE, 0}};
    start();
    ASSERT_TRUE(gpu.engine.has_value());
    // Two programs start in every tick: 16 instances, far more than the buffer's slack.
    std::uint32_t pid = 100;
    for (std::int64_t n = 1; n <= 60; ++n) {
        program_starts(pid++, 0xB2);
        program_starts(pid++, 0xB2);
        instances()[0].first_value = n * SECOND / 2;
        ASSERT_EQ(tick(), (Loads{50.0, 0.0})) << "tick " << n;
        ASSERT_EQ(gpu.engine_failures, 0u) << "tick " << n;
    }
    EXPECT_EQ(gpu.engine->previous.size(), 961u);
    EXPECT_EQ(sim.count("Pdh.open_query"), 1u) << "never reopened";
}

TEST_P(EngineGrowth, InstancesComingAndGoingFromNone) {
    start();
    ASSERT_TRUE(gpu.engine.has_value()) << "no instances is a good first collection";
    EXPECT_EQ(tick(), (Loads{0.0, 0.0}));
    for (std::uint32_t pid = 1; pid <= 40; ++pid) program_starts(pid, 0xA1);
    EXPECT_EQ(tick(), (Loads{0.0, 0.0})) << "the new instances have no reference yet";
    instances()[3].first_value = SECOND / 4;
    EXPECT_EQ(tick(), (Loads{25.0, 0.0}));
    instances().clear();
    EXPECT_EQ(tick(), (Loads{0.0, 0.0}));
    EXPECT_EQ(gpu.engine_failures, 0u);
    EXPECT_EQ(sim.count("Pdh.open_query"), 1u);
}

// A collection that really fails still counts, in every mode: here the size query fails
// in each tick, while new programs keep the kept buffer too small.
TEST_P(EngineGrowth, AFailingSizeQueryCountsReopensAndDrops) {
    instances() = {{engine_instance_name(1, 0xA1, 0), PDH_CSTATUS_VALID_DATA_CODE, 0}};
    start();
    std::uint32_t pid = 100;
    const auto failing_tick = [&] {
        program_starts(pid++, 0xB2);
        program_starts(pid++, 0xB2);
        sim.fail("Pdh.raw_counter_array", sim::FaultMode::once().after(1).with_status(0xC0000BBD));
        EXPECT_EQ(tick(), (Loads{std::nullopt, std::nullopt}));
    };
    for (std::uint32_t n = 1; n <= 4; ++n) {
        failing_tick();
        EXPECT_EQ(gpu.engine_failures, n);
    }
    failing_tick();
    EXPECT_EQ(sim.count("Pdh.open_query"), 2u) << "the fifth failure reopens";
    ASSERT_TRUE(gpu.engine.has_value());
    EXPECT_EQ(gpu.engine_failures, 0u);
    for (int n = 0; n < 4; ++n) failing_tick();
    ASSERT_TRUE(gpu.engine.has_value());
    failing_tick();
    EXPECT_FALSE(gpu.engine.has_value()) << "the tenth drops the method";
    EXPECT_EQ(sim.count("Pdh.open_query"), 2u);
}

std::string pdh_answer_name(const ::testing::TestParamInfo<EngineGrowth::ParamType>& info) {
    static const char* const short_names[] = {"MoreDataWithSize", "MoreDataStaleSize", "InvalidArgument"};
    static const char* const empty_names[] = {"NoItems", "NoInstance", "NoData"};
    return std::string(short_names[static_cast<int>(std::get<0>(info.param))]) + "_" +
           empty_names[static_cast<int>(std::get<1>(info.param))];
}

INSTANTIATE_TEST_SUITE_P(EveryPdhAnswer, EngineGrowth,
                         ::testing::Combine(::testing::Values(sim::ShortBufferAnswer::MoreDataWithSize,
                                                              sim::ShortBufferAnswer::MoreDataStaleSize,
                                                              sim::ShortBufferAnswer::InvalidArgument),
                                            ::testing::Values(sim::EmptyArrayAnswer::NoItems, sim::EmptyArrayAnswer::NoInstance,
                                                              sim::EmptyArrayAnswer::NoData)),
                         pdh_answer_name);

TEST_F(EngineLoads, CollectionSkipsBadItemsAndKeepsOneSamplePerKey) {
    instances() = {
        {engine_instance_name(5, 0xA1, 1), PDH_CSTATUS_VALID_DATA_CODE, 100},
        {engine_instance_name(5, 0xA1, 1), PDH_CSTATUS_VALID_DATA_CODE, 999},  // same key: one of them stays
        {engine_instance_name(4, 0xA1, 1), PDH_CSTATUS_INVALID_DATA_CODE, 7},
        {engine_instance_name(3, 0xA1, 1), 2, 7},
        {u"pid_", PDH_CSTATUS_VALID_DATA_CODE, 7},
        {u"pid_1", PDH_CSTATUS_VALID_DATA_CODE, 7},
        {u"pid_2_luid_0x0_0xA1_phys_0_eng_9", PDH_CSTATUS_VALID_DATA_CODE, 42},
        {engine_instance_name(1, 0xB2, 0), PDH_CSTATUS_NEW_DATA_CODE, 11},
    };
    start();
    ASSERT_TRUE(gpu.engine.has_value());
    const std::vector<EngineSample>& samples = gpu.engine->previous;
    ASSERT_EQ(samples.size(), 3u);
    EXPECT_EQ(samples[0].key, (EngineKey{1, 0, 0xB2, 0, 0}));
    EXPECT_EQ(samples[0].running_time, 11);
    EXPECT_EQ(samples[1].key, (EngineKey{2, 0, 0xA1, 0, 9}));
    EXPECT_EQ(samples[2].key, (EngineKey{5, 0, 0xA1, 0, 1}));
    // Which of two equal keys stays is not fixed; one of them does, unchanged.
    EXPECT_TRUE(samples[2].running_time == 100 || samples[2].running_time == 999) << samples[2].running_time;
}

// LUID parts with every hexadecimal letter, in capitals as the system writes them and in
// small letters as well, still find their adapter when read inside the raw array.
TEST_F(EngineLoads, LuidsWithHexLettersInEitherCaseFindTheirAdapters) {
    sim.kmt.adapters.clear();
    add_adapter(0x0000ABCD, u"Example Graphics 100");
    add_adapter(0x00abcdef, u"Example Graphics 200");
    add_adapter(0xFEDCBA98, u"Example Graphics 300");
    const std::u16string names[] = {
        u"pid_7_luid_0x00000000_0x0000ABCD_phys_0_eng_0_engtype_3D", u"pid_7_luid_0x00000000_0x00abcdef_phys_0_eng_1_engtype_3D",
        u"pid_7_luid_0x00000000_0xFEDCBA98_phys_0_eng_2_engtype_3D", u"pid_8_luid_0x00000000_0x0000abcd_phys_0_eng_3_engtype_3D",
        u"pid_8_luid_0x00000000_0x00ABCDEF_phys_0_eng_4_engtype_3D",
    };
    for (const std::u16string& name : names) instances().push_back({name, PDH_CSTATUS_VALID_DATA_CODE, 0});
    start();
    ASSERT_EQ(gpu.adapters.size(), 3u);
    ASSERT_TRUE(gpu.engine.has_value());
    // 0.1 s and 0.4 s on two engines of the first adapter, 0.2 s and 0.5 s on the second's.
    EXPECT_EQ(tick_with({SECOND / 10, 2 * SECOND / 10, 3 * SECOND / 10, 4 * SECOND / 10, 5 * SECOND / 10}),
              (Loads{40.0, 50.0, 30.0}));

    std::vector<EngineKey> expected;
    for (const std::u16string& name : names) expected.push_back(*parse_instance_name(name));
    std::vector<EngineKey> read;
    for (const EngineSample& sample : gpu.engine->previous) read.push_back(sample.key);
    const auto by_engine = [](const EngineKey& a, const EngineKey& b) { return a.eng < b.eng; };
    std::sort(expected.begin(), expected.end(), by_engine);
    std::sort(read.begin(), read.end(), by_engine);
    EXPECT_EQ(read, expected);
    EXPECT_EQ(expected[0].luid_low, 0x0000ABCDu) << "the reference reading sees the letters too";
}

// Inside the raw array a name is read exactly as parse_instance_name reads it, whether it
// keeps the system's layout or has one unit of a separator changed.
TEST_F(EngineLoads, NamesInTheRawArrayReadAsParseInstanceNameReadsThem) {
    const std::u16string names[] = {
        u"pid_1_luid_0x01234567_0x89ABCDEF_phys_2_eng_3_engtype_3D",
        u"pid_1_luid_0x01234567-0x89ABCDEF_phys_2_eng_3_engtype_3D",
        u"pid_1_luid_0x0123456750x89ABCDEF_phys_2_eng_3_engtype_3D",
        u"pid_1_luid_0x01234567_1x89ABCDEF_phys_2_eng_3_engtype_3D",
        u"pid_1_luid_0x01234567__x89ABCDEF_phys_2_eng_3_engtype_3D",
        u"pid_1_luid_0x01234567_0X89ABCDEF_phys_2_eng_3_engtype_3D",
        u"pid_1_luid_0x01234567_0089ABCDEF_phys_2_eng_3_engtype_3D",
        u"pid_1_luid-0x01234567_0x89ABCDEF_phys_2_eng_3_engtype_3D",
        u"pid_1_luid_0X01234567_0x89ABCDEF_phys_2_eng_3_engtype_3D",
        u"pid_1-luid_0x01234567_0x89ABCDEF_phys_2_eng_3_engtype_3D",
        u"pid_1_luid_0x01234567_0x89ABCDEF-phys_2_eng_3_engtype_3D",
        u"pid_1_luid_0x01234567_0x89ABCDEF_Phys_2_eng_3_engtype_3D",
        u"pid_1_luid_0x01234567_0x89ABCDEF_phys-2_eng_3_engtype_3D",
        u"pid_1_luid_0x01234567_0x89ABCDEF_phys22_eng_3_engtype_3D",
        u"pid_1_luid_0x01234567_0x89ABCDEF_physX2_eng_3_engtype_3D",
        u"pid_1_luid_0x01234567_0x89ABCDEF_phys_2_Eng_3_engtype_3D",
        u"pid_1_luid_0x01234567_0x89ABCDEF_phys_2_emg_3_engtype_3D",
        u"pid_1_luid_0x01234567_0x89ABCDEF_phys_2_enq_3_engtype_3D",
        u"pid_1_luid_0x01234567_0x89ABCDEF_phys_2_eng-3_engtype_3D",
        u"pid_1_luid_0x01234567_0x89ABCDEF_phys_2_eng33_engtype_3D",
        u"pid_1_luid_0x01234567_0x89ABCDEF_phys_2_engX3",
        u"pid_1_luid_0x01234567_0x89ABCDEF_phys_2-eng_3_engtype_3D",
        u"pid_1_luid_0x01234567_0x89ABCDEF_phys_27eng_3_engtype_3D",
        u"pid_1_luid_0x01234567_0x89ABCDEF_phys_2_eng_3",
        u"pid_1_luid_0x01234567_0x89ABCDEF_phys_2_eng_",
        u"pid_1_luid_0x01234567_0x89ABCDEF_phys_2_eng",
        u"pid_1_luid_0x01234567_0x89ABCDEF_phys_2",
        u"pid_1_luid_0x01234567_0x89abcdef_phys_2_eng_3_engtype_3D",
    };
    // A name read in every array, so that each collection has a usable item.
    const std::u16string anchor = u"pid_99_luid_0x0_0xA1_phys_0_eng_0";
    const EngineKey anchor_key{99, 0, 0xA1, 0, 0};
    for (const std::u16string& name : names) {
        SCOPED_TRACE(std::string(name.begin(), name.end()));
        instances() = {{anchor, PDH_CSTATUS_VALID_DATA_CODE, 1}, {name, PDH_CSTATUS_VALID_DATA_CODE, 7}};
        std::optional<EngineSampler> sampler = open_engine_sampler(platform());
        ASSERT_TRUE(sampler.has_value());
        std::optional<EngineKey> read;
        bool anchor_read = false;
        for (const EngineSample& sample : sampler->previous) {
            if (sample.running_time == 7) read = sample.key;
            if (sample.key == anchor_key) anchor_read = true;
        }
        EXPECT_TRUE(anchor_read);
        EXPECT_EQ(read, parse_instance_name(name));
        close_engine_sampler(*sampler);
    }
}

TEST_F(EngineLoads, OpeningFailsWithoutQueryCounterOrFirstCollection) {
    for (const char* failing : {"Pdh.open_query", "Pdh.add_english_counter", "Pdh.collect_query_data", "Pdh.raw_counter_array"}) {
        sim.fail(failing);
        EXPECT_FALSE(open_engine_sampler(platform()).has_value()) << failing;
        EXPECT_EQ(sim.live_count(sim::HandleKind::PdhQuery), 0u) << failing;
    }
    sim.pdh.paths.clear();
    EXPECT_FALSE(open_engine_sampler(platform()).has_value()) << "no such counter";
}

TEST_F(EngineLoads, RestartTakesAFreshReferenceOrNone) {
    instances() = {{engine_instance_name(1, 0xA1, 0), PDH_CSTATUS_VALID_DATA_CODE, 0}};
    start();
    gpu.engine_failures = 2;
    (void)tick_with({SECOND}, 3 * SECOND);  // the interval before the restart does not count
    instances()[0].first_value = 5 * SECOND;
    restart_engine_baseline(platform(), *gpu.engine);
    EXPECT_EQ(tick_with({5 * SECOND + SECOND / 10}), (Loads{10.0, 0.0}));

    sim.fail("Pdh.collect_query_data");
    restart_engine_baseline(platform(), *gpu.engine);
    EXPECT_TRUE(gpu.engine->previous.empty());
    EXPECT_FALSE(gpu.engine->last_sample_time.has_value());
    EXPECT_EQ(gpu.engine_failures, 0u) << "restarting does not count failures";
    EXPECT_EQ(tick_with({6 * SECOND}), (Loads{std::nullopt, std::nullopt}));
}

TEST_F(EngineLoads, ClosingReleasesTheQueryAndEveryBuffer) {
    instances() = {{engine_instance_name(2, 0xA1, 0), PDH_CSTATUS_VALID_DATA_CODE, 0},
                   {engine_instance_name(1, 0xA1, 0), PDH_CSTATUS_VALID_DATA_CODE, 0}};
    start();
    ASSERT_TRUE(gpu.engine.has_value());
    ASSERT_EQ(tick_with({SECOND / 2, SECOND / 4}), (Loads{75.0, 0.0}));
    EngineSampler& engine = *gpu.engine;
    ASSERT_FALSE(engine.raw_buffer.empty());
    ASSERT_FALSE(engine.previous.empty());

    const std::size_t closes_before = sim.count("Pdh.close_query");
    close_engine_sampler(engine);
    EXPECT_EQ(sim.count("Pdh.close_query") - closes_before, 1u);
    EXPECT_EQ(sim.live_count(sim::HandleKind::PdhQuery), 0u);
    EXPECT_FALSE(engine.pdh_query);
    EXPECT_EQ(engine.pdh_counter, PdhCounterHandle{});
    EXPECT_FALSE(engine.last_sample_time.has_value());
    // Nothing is kept: every list gave its memory back.
    EXPECT_EQ(engine.raw_buffer.capacity() + engine.previous.capacity() + engine.current.capacity() + engine.totals.capacity() +
                  engine.sort_buffer.capacity() + engine.sort_order.capacity(),
              0u);
    close_engine_sampler(engine);
    EXPECT_EQ(sim.count("Pdh.close_query") - closes_before, 1u) << "a closed sampler is not closed twice";
}

// A PDH whose raw array the test writes byte by byte, to see how far the sampler trusts it.
// Arrays the system would never lay out so, written by the test in PDH's place: any size
// below `needed_bytes` is told to grow to it, then `writer` fills the buffer.
class UntrustedArray : public test::SamplerTest {
protected:
    using Writer = std::function<std::uint32_t(std::uint32_t& size, std::uint32_t& count, std::uint64_t* buffer)>;

    UntrustedArray() {
        engine_counter().answer = [this](std::uint32_t& size, std::uint32_t& count, std::uint64_t* buffer) {
            if (size < needed_bytes) {
                size = needed_bytes;
                return PDH_MORE_DATA_CODE;
            }
            return writer(size, count, buffer);
        };
    }

    // Writes items whose names are placed by the test: each name is given as a unit offset
    // into the buffer (the text is put there) or as a pointer of its own.
    struct Item {
        std::optional<std::size_t> name_offset_units;
        const char16_t* name_pointer = nullptr;
        std::u16string text;  // written at the offset, with its NUL unless `unterminated`
        bool unterminated = false;
    };

    std::optional<EngineSampler> open_with(std::vector<Item> items, std::uint32_t returned_size, std::uint32_t count) {
        writer = [items, returned_size, count](std::uint32_t& size, std::uint32_t& item_count, std::uint64_t* buffer) {
            auto* bytes = reinterpret_cast<unsigned char*>(buffer);
            auto* units = reinterpret_cast<char16_t*>(buffer);
            for (std::size_t i = 0; i < items.size(); ++i) {
                RawCounterItem raw{};
                raw.cstatus = PDH_CSTATUS_VALID_DATA_CODE;
                raw.first_value = 1;
                raw.name = items[i].name_pointer;
                if (items[i].name_offset_units) {
                    const std::size_t at = *items[i].name_offset_units;
                    std::copy(items[i].text.begin(), items[i].text.end(), units + at);
                    if (!items[i].unterminated) units[at + items[i].text.size()] = u'\0';
                    raw.name = units + at;
                }
                std::memcpy(bytes + i * sizeof raw, &raw, sizeof raw);
            }
            size = returned_size;
            item_count = count;
            return PDH_OK;
        };
        return open_engine_sampler(platform());
    }

    Writer writer;
    std::uint32_t needed_bytes = 4096;
};

TEST_F(UntrustedArray, NamesOutsideTheReturnedRegionAreSkipped) {
    const std::u16string good = engine_instance_name(7, 0xA1, 0);
    static const char16_t outside[] = u"pid_9_luid_0x0_0xA1_phys_0_eng_1";
    // Region: 2 items (96 bytes) + names, 1024 bytes returned of the 4096 + 512 in the buffer.
    std::optional<EngineSampler> sampler = open_with(
        {
            {100, nullptr, good},                              // fine
            {std::nullopt, outside, {}},                       // points outside the buffer
            {700, nullptr, engine_instance_name(8, 0xA1, 0)},  // starts past the returned 1024 bytes
        },
        1024, 3);
    ASSERT_TRUE(sampler.has_value());
    ASSERT_EQ(sampler->previous.size(), 1u);
    EXPECT_EQ(sampler->previous[0].key.pid, 7u);
}

TEST_F(UntrustedArray, NameWithoutNulBeforeTheRegionEndIsSkipped) {
    const std::u16string good = engine_instance_name(7, 0xA1, 0);
    const std::u16string cut = engine_instance_name(8, 0xA1, 0);
    // The second name runs to the very end of the returned 1024 bytes without a NUL.
    const std::size_t end_units = 1024 / 2;
    std::optional<EngineSampler> sampler =
        open_with({{100, nullptr, good}, {end_units - cut.size(), nullptr, cut, true}}, 1024, 2);
    ASSERT_TRUE(sampler.has_value());
    ASSERT_EQ(sampler->previous.size(), 1u);
    EXPECT_EQ(sampler->previous[0].key.pid, 7u);
}

TEST_F(UntrustedArray, MisalignedNameIsSkipped) {
    const std::u16string good = engine_instance_name(7, 0xA1, 0);
    std::optional<EngineSampler> sampler =
        open_with({{100, nullptr, good}, {200, nullptr, engine_instance_name(8, 0xA1, 0)}}, 1024, 2);
    ASSERT_TRUE(sampler.has_value());
    ASSERT_EQ(sampler->previous.size(), 2u);
    // Same array, but the second name pointer one byte off.
    writer = [inner = writer](std::uint32_t& size, std::uint32_t& count, std::uint64_t* buffer) {
        const std::uint32_t status = inner(size, count, buffer);
        auto* bytes = reinterpret_cast<unsigned char*>(buffer);
        RawCounterItem raw;
        std::memcpy(&raw, bytes + sizeof raw, sizeof raw);
        raw.name = reinterpret_cast<const char16_t*>(reinterpret_cast<const unsigned char*>(raw.name) + 1);
        std::memcpy(bytes + sizeof raw, &raw, sizeof raw);
        return status;
    };
    ASSERT_TRUE(collect_engine_sample(platform(), *sampler));
    ASSERT_EQ(sampler->current.size(), 1u);
    EXPECT_EQ(sampler->current[0].key.pid, 7u);
    close_engine_sampler(*sampler);
}

TEST_F(UntrustedArray, NameRunningIntoOtherDataUpToTheRegionEndIsSkipped) {
    const std::u16string good = engine_instance_name(7, 0xA1, 0);
    const std::u16string name = engine_instance_name(8, 0xA1, 0);
    const std::size_t end_units = 1024 / 2;
    // The name proper ends `before` units before the region's end; non-zero units follow,
    // up to the end and `past` units beyond it, and then the buffer holds zeros.
    const struct { std::size_t before, past; } cases[] = {{1, 0}, {1, 1}, {2, 2}, {3, 1}, {4, 3}, {5, 0}, {5, 6}};
    for (const auto& c : cases) {
        const std::u16string cut = name + std::u16string(c.before + c.past, u'x');
        std::optional<EngineSampler> sampler =
            open_with({{100, nullptr, good}, {end_units - name.size() - c.before, nullptr, cut, true}}, 1024, 2);
        ASSERT_TRUE(sampler.has_value()) << c.before << " " << c.past;
        ASSERT_EQ(sampler->previous.size(), 1u) << c.before << " " << c.past;
        EXPECT_EQ(sampler->previous[0].key.pid, 7u);
        close_engine_sampler(*sampler);
    }
}

TEST_F(UntrustedArray, ItemCountMustFitTheReturnedSizeEvenWithAGoodFirstItem) {
    const std::u16string good = engine_instance_name(7, 0xA1, 0);
    // The first item's name lies inside the returned region in every case.
    const struct {
        std::uint32_t returned_bytes, count;
        bool opens;
    } cases[] = {
        {1024, 21, true},  // 21 x 48 = 1008 bytes of items
        {1008, 21, true},  // exactly filled
        {1007, 21, false},
        {1024, 22, false},  // 1056 bytes of items
    };
    for (const auto& c : cases) {
        std::optional<EngineSampler> sampler = open_with({{300, nullptr, good}}, c.returned_bytes, c.count);
        ASSERT_EQ(sampler.has_value(), c.opens) << c.returned_bytes << " " << c.count;
        if (sampler) {
            ASSERT_EQ(sampler->previous.size(), 1u);
            EXPECT_EQ(sampler->previous[0].key.pid, 7u);
            close_engine_sampler(*sampler);
        }
    }
}

TEST_F(UntrustedArray, ItemsClaimedWithoutABufferAreNotRead) {
    std::optional<EngineSampler> sampler = open_with({{100, nullptr, engine_instance_name(7, 0xA1, 0)}}, 1024, 1);
    ASSERT_TRUE(sampler.has_value());
    // From now on the kept buffer (still holding the good item) is refused, and the size
    // query answers success itself.
    needed_bytes = 0;
    for (const std::uint32_t claimed : {1u, 0u}) {
        writer = [claimed](std::uint32_t& size, std::uint32_t& count, std::uint64_t* buffer) -> std::uint32_t {
            if (buffer != nullptr) return 0xC0000BBD;
            size = 0;
            count = claimed;
            return PDH_OK;
        };
        EXPECT_EQ(collect_engine_sample(platform(), *sampler).has_value(), claimed == 0) << claimed;
        EXPECT_TRUE(sampler->current.empty()) << claimed;
    }
    close_engine_sampler(*sampler);
}

TEST_F(UntrustedArray, ItemsThatDoNotFitTheReturnedSizeOrTheBufferFail) {
    const std::u16string good = engine_instance_name(7, 0xA1, 0);
    // Three items claimed, 96 bytes returned: the item array itself does not fit.
    EXPECT_FALSE(open_with({{200, nullptr, good}}, 96, 3).has_value());
    // A count whose array passes the end of the buffer, whatever size is claimed.
    EXPECT_FALSE(open_with({{200, nullptr, good}}, 0xFFFFFFFF, 1'000'000).has_value());
    // A claimed size beyond the buffer is held to the buffer; the items inside it still count.
    std::optional<EngineSampler> sampler = open_with({{100, nullptr, good}}, 0xFFFFFFFF, 1);
    ASSERT_TRUE(sampler.has_value());
    EXPECT_EQ(sampler->previous.size(), 1u);
}

TEST_F(UntrustedArray, OnlyUnusableItemsIsAFailedCollection) {
    static const char16_t outside[] = u"pid_9_luid_0x0_0xA1_phys_0_eng_1";
    EXPECT_FALSE(open_with({{std::nullopt, outside, {}}, {std::nullopt, nullptr, {}}}, 1024, 2).has_value());
    // No items at all is a good, empty collection.
    std::optional<EngineSampler> empty = open_with({}, 0, 0);
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->previous.empty());
}

}  // namespace
}  // namespace ondrivel
