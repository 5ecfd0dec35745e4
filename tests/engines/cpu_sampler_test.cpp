#include <gtest/gtest.h>

#include <deque>
#include <optional>

#include "engines/cpu_sampler.hpp"
#include "support/sim_fixture.hpp"

namespace ondrivel {
namespace {

using sim::FormattedSample;

constexpr FormattedSample good(double value) { return {PDH_OK, PDH_CSTATUS_VALID_DATA_CODE, value}; }
constexpr FormattedSample bad_cstatus(std::uint32_t cstatus) { return {PDH_OK, cstatus, 50.0}; }

class CpuSamplerTest : public sim::SimTest {
protected:
    // The counter's values, one per collection after the one taken at opening.
    void counter_serves(std::deque<FormattedSample> samples) {
        samples.push_front(good(0.0));
        sim.pdh.add_formatted(CPU_COUNTER_PATH, std::move(samples));
    }
    void system_times(std::deque<std::optional<SystemTimes>> times) { sim.kernel.system_times = std::move(times); }

    [[nodiscard]] std::optional<double> sample() { return sample_cpu(platform(), sampler); }

    CpuSampler sampler;
};

TEST_F(CpuSamplerTest, UtilityValuesAreClampedAndOnlyGoodStatusesCount) {
    counter_serves({good(42.5),
                    good(104.3),
                    good(-0.5),
                    bad_cstatus(PDH_CSTATUS_INVALID_DATA_CODE),
                    bad_cstatus(2),
                    good(7.0),
                    bad_cstatus(PDH_CSTATUS_NEW_DATA_CODE),
                    {0xC0000BC6, PDH_CSTATUS_VALID_DATA_CODE, 9.0}});
    sampler = open_cpu_sampler(platform());
    EXPECT_EQ(cpu_method(sampler), CpuMethod::Utility);
    EXPECT_EQ(sim.count("Pdh.collect_query_data"), 1u) << "one collection at opening";

    EXPECT_EQ(sample(), 42.5);
    EXPECT_EQ(sample(), 100.0);
    EXPECT_EQ(sample(), 0.0);
    EXPECT_EQ(sample(), std::nullopt) << "PDH_CSTATUS_INVALID_DATA_CODE though both calls returned 0";
    EXPECT_EQ(sample(), std::nullopt) << "any CStatus of 2 or more";
    EXPECT_EQ(sampler.failures, 2u);
    EXPECT_EQ(sample(), 7.0);
    EXPECT_EQ(sampler.failures, 0u);
    EXPECT_EQ(sample(), 50.0) << "PDH_CSTATUS_NEW_DATA_CODE is good";
    EXPECT_EQ(sample(), std::nullopt) << "a failing formatted read";
    for (const auto& call : sim.calls("Pdh.formatted_double")) EXPECT_NE(call.args.find("33280"), std::string::npos) << call.args;
    close_cpu_sampler(sampler);
}

TEST_F(CpuSamplerTest, FourFailuresThenAGoodReadStayWithTheCounter) {
    counter_serves({good(10.0)});
    sampler = open_cpu_sampler(platform());
    sim.fail("Pdh.collect_query_data", sim::FaultMode::times(4));
    for (int i = 0; i < 4; ++i) EXPECT_EQ(sample(), std::nullopt);
    EXPECT_EQ(sampler.failures, 4u);
    EXPECT_EQ(sample(), 10.0);
    EXPECT_EQ(sampler.failures, 0u);
    EXPECT_EQ(cpu_method(sampler), CpuMethod::Utility);
    close_cpu_sampler(sampler);
}

TEST_F(CpuSamplerTest, FifthFailureFallsBackToSystemTimesForGood) {
    counter_serves({good(10.0)});
    system_times({SystemTimes{1000, 5000, 5000}, SystemTimes{1750, 6000, 5000}});
    sampler = open_cpu_sampler(platform());
    sim.fail("Pdh.formatted_double", sim::FaultMode::times(5));
    for (int i = 0; i < 4; ++i) EXPECT_EQ(sample(), std::nullopt);
    EXPECT_EQ(sim.live_count(sim::HandleKind::PdhQuery), 1u);

    EXPECT_EQ(sample(), std::nullopt) << "the fifth failure switches and yields nothing";
    EXPECT_EQ(cpu_method(sampler), CpuMethod::Time);
    EXPECT_EQ(sim.live_count(sim::HandleKind::PdhQuery), 0u) << "the query is closed";
    EXPECT_EQ(sample(), 25.0) << "the reference was taken during the switch";
    EXPECT_EQ(sim.count("Pdh.collect_query_data"), 6u) << "never back to the counter";
}

TEST_F(CpuSamplerTest, WithoutTheCounterTheFirstSampleAlreadyHasAValue) {
    system_times({SystemTimes{1000, 5000, 5000}, SystemTimes{1100, 5200, 5000}});
    sampler = open_cpu_sampler(platform());  // the path is unknown: adding the counter fails
    EXPECT_EQ(cpu_method(sampler), CpuMethod::Time);
    EXPECT_EQ(sim.live_count(sim::HandleKind::PdhQuery), 0u);
    EXPECT_EQ(sample(), 50.0);

    restart_cpu_baseline(platform(), sampler);  // the last system-times sample repeats
    EXPECT_EQ(sample(), std::nullopt) << "kernel + user unchanged: nothing, not 0";
}

TEST_F(CpuSamplerTest, FailedOpenQueryGivesTheTimeMethod) {
    counter_serves({good(10.0)});
    sim.fail("Pdh.open_query");
    sampler = open_cpu_sampler(platform());
    EXPECT_EQ(cpu_method(sampler), CpuMethod::Time);
    EXPECT_EQ(cpu_method_name(cpu_method(sampler)), "Time");
    EXPECT_EQ(cpu_method_name(CpuMethod::Utility), "Utility");
}

TEST_F(CpuSamplerTest, TimeMethodKeepsItsReferenceWhenSystemTimesFail) {
    system_times({std::nullopt, SystemTimes{1000, 5000, 5000}, std::nullopt, SystemTimes{1300, 5400, 5000},
                  SystemTimes{1900, 5500, 5000}});
    sampler = open_cpu_sampler(platform());
    EXPECT_FALSE(sampler.have_prev) << "the reading at opening failed";
    EXPECT_EQ(sample(), std::nullopt) << "only takes the reference";
    EXPECT_EQ(sample(), std::nullopt) << "failed read";
    EXPECT_EQ(sampler.prev_idle, 1000u);
    EXPECT_EQ(sample(), 25.0) << "measured against the reference from before the failure";
    EXPECT_EQ(sample(), 0.0) << "Δidle larger than Δtotal";
}

TEST_F(CpuSamplerTest, RestartWhoseSystemTimesFailDropsTheOldReference) {
    system_times({SystemTimes{1000, 5000, 5000}, std::nullopt, SystemTimes{1300, 5400, 5000}, SystemTimes{1400, 5800, 5000}});
    sampler = open_cpu_sampler(platform());
    ASSERT_EQ(cpu_method(sampler), CpuMethod::Time);
    restart_cpu_baseline(platform(), sampler);
    EXPECT_FALSE(sampler.have_prev);
    // Measured against the reading from before the restart this would be 25 %.
    EXPECT_EQ(sample(), std::nullopt) << "only takes the reference";
    EXPECT_EQ(sample(), 75.0);
}

TEST_F(CpuSamplerTest, RestartTakesAFreshReference) {
    counter_serves({good(10.0)});
    sampler = open_cpu_sampler(platform());
    sampler.failures = 3;
    restart_cpu_baseline(platform(), sampler);
    EXPECT_EQ(sim.count("Pdh.collect_query_data"), 2u);
    EXPECT_EQ(sampler.failures, 3u) << "restarting does not touch the failure count";
    close_cpu_sampler(sampler);
    EXPECT_EQ(cpu_method(sampler), CpuMethod::Time);
    close_cpu_sampler(sampler);  // closing twice closes nothing twice
    EXPECT_EQ(sim.count("Pdh.close_query"), 1u);
}

}  // namespace
}  // namespace ondrivel
