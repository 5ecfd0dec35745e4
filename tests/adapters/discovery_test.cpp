#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "adapters/adapters.hpp"
#include "support/sim_fixture.hpp"

namespace ondrivel {
namespace {

using sim::make_adapter;
using sim::SimAdapter;

constexpr std::uint64_t GIB = 1ULL << 30;

SimAdapter& add_to(sim::SimWindows& sim, std::uint32_t luid_low, std::u16string description,
                   std::optional<std::uint32_t> type = 0x1) {
    SimAdapter adapter = make_adapter(luid_low, std::move(description), 4, 8 * GIB);
    adapter.type = type;
    sim.kmt.adapters.push_back(std::move(adapter));
    return sim.kmt.adapters.back();
}

class Discovery : public sim::SimTest {
protected:
    SimAdapter& add(std::uint32_t luid_low, std::u16string description, std::optional<std::uint32_t> type = 0x1) {
        return add_to(sim, luid_low, std::move(description), type);
    }

    std::vector<GpuAdapter> discover() { return discover_adapters(sim.platform().kmt); }

    static std::vector<std::string> names(const std::vector<GpuAdapter>& adapters) {
        std::vector<std::string> out;
        for (const GpuAdapter& adapter : adapters) out.push_back(adapter.name);
        return out;
    }
};

TEST_F(Discovery, NoAdaptersOrFailedEnumerationGiveAnEmptyList) {
    EXPECT_TRUE(discover().empty());

    add(1, u"A");
    sim.fail("Kmt.enum_adapters2");
    EXPECT_TRUE(discover().empty());

    // The second (filling) call fails: nothing was handed out, nothing to close.
    sim.fail("Kmt.enum_adapters2", sim::FaultMode::once().after(1));
    EXPECT_TRUE(discover().empty());
    EXPECT_EQ(sim.count("Kmt.close_adapter"), 0u);
}

// Incomplete: something the system has may have been missed, so discovery must run again.
// Left out for the type or as a repeat is a decision, not a miss.
TEST_F(Discovery, OutcomeTellsWhetherAnAdapterMayHaveBeenMissed) {
    using Outcome = DiscoveryOutcome;
    const struct {
        const char* what;
        void (*arrange)(sim::SimWindows&);
        Outcome outcome;
        std::size_t kept;
    } cases[] = {
        {"nothing listed", [](sim::SimWindows&) {}, Outcome::Incomplete, 0},
        {"counting call fails",
         [](sim::SimWindows& s) {
             add_to(s, 1, u"A");
             s.fail("Kmt.enum_adapters2");
         },
         Outcome::Incomplete, 0},
        {"filling call fails",
         [](sim::SimWindows& s) {
             add_to(s, 1, u"A");
             s.fail("Kmt.enum_adapters2", sim::FaultMode::once().after(1));
         },
         Outcome::Incomplete, 0},
        {"filling call fills none",
         [](sim::SimWindows& s) {
             add_to(s, 1, u"A");
             s.kmt.fill_fewer = 1;
         },
         Outcome::Incomplete, 0},
        {"every adapter kept",
         [](sim::SimWindows& s) {
             add_to(s, 1, u"A");
             add_to(s, 2, u"B", std::nullopt);
         },
         Outcome::Complete, 2},
        {"software device and a repeat left out",
         [](sim::SimWindows& s) {
             add_to(s, 1, u"Software", 0x5);
             add_to(s, 2, u"A");
             add_to(s, 2, u"A again");
         },
         Outcome::Complete, 1},
        {"only adapters of other types",
         [](sim::SimWindows& s) {
             add_to(s, 1, u"Microsoft Basic Render Driver", 0x5);
             add_to(s, 2, u"Display only", 0x2);
         },
         Outcome::NoneToKeep, 0},
        {"statistics fail for one",
         [](sim::SimWindows& s) {
             add_to(s, 1, u"A");
             add_to(s, 2, u"B").statistics.reset();
         },
         Outcome::Incomplete, 1},
        {"no node yet for one",
         [](sim::SimWindows& s) {
             add_to(s, 1, u"A").statistics = AdapterStatistics{1, 0};
             add_to(s, 2, u"Software", 0x5);
         },
         Outcome::Incomplete, 0},
    };
    for (const auto& c : cases) {
        sim.kmt = {};
        sim.clear_faults();
        c.arrange(sim);
        const AdapterDiscovery discovery = discover_adapters_with_outcome(sim.platform().kmt);
        EXPECT_EQ(discovery.outcome, c.outcome) << c.what;
        EXPECT_EQ(discovery.adapters.size(), c.kept) << c.what;
    }
}

TEST_F(Discovery, KeepsOnlyRenderingHardwareAdaptersInEnumerationOrder) {
    add(1, u"Kept plain render", 0x1);
    add(2, u"Software device", 0x1 | 0x4);
    add(3, u"Display only", 0x2);
    add(4, u"Indirect display", 0x1 | 0x40);
    add(5, u"Compute only", 0x1 | 0x800);
    add(6, u"Kept hybrid", 0x1 | 0x10 | 0x20 | 0x2);
    add(7, u"Kept type unknown", std::nullopt);
    add(8, u"No statistics").statistics.reset();
    add(9, u"No nodes").statistics = AdapterStatistics{1, 0};
    add(10, u"Kept last", 0x1 | 0x200);

    const std::vector<GpuAdapter> adapters = discover();
    EXPECT_EQ(names(adapters), (std::vector<std::string>{"Kept plain render", "Kept hybrid", "Kept type unknown", "Kept last"}));
    EXPECT_FALSE(adapters[2].adapter_type.has_value());
    EXPECT_EQ(adapter_kind(adapters[2]), AdapterKind::Unknown);
    // Every handle the enumeration handed out was closed, kept or not (the fixture checks leaks).
    EXPECT_EQ(sim.count("Kmt.close_adapter"), 10u);
}

// The listing says of every entry why discovery left it out; discovery keeps exactly the Kept ones.
TEST_F(Discovery, ListingGivesEachEntryTheReasonItIsLeftOut) {
    using V = AdapterVerdict;
    const struct {
        std::optional<std::uint32_t> type;
        V verdict;
    } types[] = {
        {0x1, V::Kept},
        {std::nullopt, V::Kept},
        {0x1 | 0x2 | 0x10 | 0x20 | 0x200, V::Kept},
        {0x1 | 0x4, V::SoftwareDevice},
        {0x4, V::SoftwareDevice},
        {0x1 | 0x40, V::IndirectDisplay},
        {0x2 | 0x40, V::IndirectDisplay},
        {0x1 | 0x800, V::ComputeOnly},
        {0x2, V::NoRender},
        {0x0, V::NoRender},
        {0x4 | 0x40 | 0x800, V::SoftwareDevice},
        {0x40 | 0x800, V::IndirectDisplay},
    };
    for (const auto& c : types) EXPECT_EQ(type_verdict(c.type), c.verdict) << c.type.value_or(0xFFFF);

    add(1, u"Render");
    add(2, u"Display only", 0x2);
    add(2, u"Render under a left-out adapter's LUID");
    add(1, u"Repeat of a kept LUID");
    add(3, u"No statistics").statistics.reset();
    add(4, u"No node").statistics = AdapterStatistics{2, 0};
    sim.fail("Kmt.query_adapter_statistics", sim::FaultMode::once().after(2).with_status(0xC000000D));
    const AdapterListing listing = list_adapters(sim.platform().kmt);
    EXPECT_EQ(listing.status, STATUS_SUCCESS_CODE);
    EXPECT_EQ(listing.counted, 6u);
    std::vector<V> verdicts;
    for (const ListedAdapter& listed : listing.entries) verdicts.push_back(listed.verdict);
    EXPECT_EQ(verdicts, (std::vector<V>{V::Kept, V::NoRender, V::Kept, V::RepeatedLuid, V::NoStatistics, V::NoNode}));
    ASSERT_EQ(listing.entries.size(), 6u);
    EXPECT_EQ(listing.entries[1].description, "Display only");
    EXPECT_EQ(listing.entries[4].statistics_status, static_cast<std::int32_t>(0xC000000D));
    EXPECT_EQ(listing.entries[5].statistics.nb_segments, 2u);
    // Neither a left-out type nor a repeat is asked for statistics.
    EXPECT_EQ(sim.count("Kmt.query_adapter_statistics"), 4u);

    sim.clear_faults();
    EXPECT_EQ(names(discover()), (std::vector<std::string>{"Render", "Render under a left-out adapter's LUID"}));
}

TEST_F(Discovery, ListingOfAFailedEnumerationHasItsStatusAndNoEntry) {
    add(1, u"A");
    sim.fail("Kmt.enum_adapters2", sim::FaultMode::once().after(1).with_status(0xC0000023));
    const AdapterListing filling = list_adapters(sim.platform().kmt);
    EXPECT_EQ(filling.status, static_cast<std::int32_t>(0xC0000023));
    EXPECT_EQ(filling.counted, 1u);
    EXPECT_TRUE(filling.entries.empty());

    sim.fail("Kmt.enum_adapters2", sim::FaultMode::once().with_status(0xC000007A));
    const AdapterListing counting = list_adapters(sim.platform().kmt);
    EXPECT_EQ(counting.status, static_cast<std::int32_t>(0xC000007A));
    EXPECT_EQ(counting.counted, 0u);
    EXPECT_TRUE(counting.entries.empty());
}

TEST_F(Discovery, FirstEntryOfARepeatedLuidWins) {
    add(7, u"First");
    add(7, u"Second");
    sim.kmt.adapters[1].luid.high_part = 1;  // a different LUID after all
    add(7, u"Third");
    const std::vector<GpuAdapter> adapters = discover();
    EXPECT_EQ(names(adapters), (std::vector<std::string>{"First", "Second"}));
}

TEST_F(Discovery, RepeatedLuidIsComparedWithKeptAdaptersOnly) {
    add(7, u"Software device", 0x1 | 0x4);
    add(7, u"Hardware under the same LUID");
    EXPECT_EQ(names(discover()), (std::vector<std::string>{"Hardware under the same LUID"}));
}

TEST_F(Discovery, ProcessesOnlyWhatTheSecondEnumerationFilled) {
    add(1, u"A");
    add(2, u"B");
    add(3, u"C");
    sim.kmt.fill_fewer = 1;
    EXPECT_EQ(names(discover()), (std::vector<std::string>{"A", "B"}));
}

// An adapter arriving between the counting and the filling call makes the filling call fail
// (STATUS_BUFFER_TOO_SMALL); whatever NumAdapters then says, nothing is processed and the
// discovery counts as incomplete, so it is run again.
TEST_F(Discovery, ArrayTooShortForAdaptersArrivedSinceTheCount) {
    add(1, u"A");
    add(2, u"B");
    for (const sim::ShortArrayCount mode : {sim::ShortArrayCount::Needed, sim::ShortArrayCount::Unchanged}) {
        sim.kmt.short_array_count = mode;
        sim.kmt.count_fewer = 1;
        const std::size_t type_queries = sim.count("Kmt.query_adapter_type");
        const AdapterDiscovery short_array = discover_adapters_with_outcome(sim.platform().kmt);
        EXPECT_TRUE(short_array.adapters.empty());
        EXPECT_EQ(short_array.outcome, DiscoveryOutcome::Incomplete);
        EXPECT_EQ(sim.count("Kmt.query_adapter_type"), type_queries) << "no entry processed";
        EXPECT_EQ(sim.live_count(sim::HandleKind::Adapter), 0u);

        sim.kmt.count_fewer = 0;
        EXPECT_EQ(names(discover()), (std::vector<std::string>{"A", "B"}));
    }
}

TEST_F(Discovery, RecordFieldsComeFromTheQueries) {
    SimAdapter& a = add(0xD1A2, u"\u3000 NVIDIA GeForce RTX 4070 Laptop GPU \u00A0\t", 0x1 | 0x10);
    a.luid.high_part = -2;
    a.statistics = AdapterStatistics{3, 12};
    add(0x5E, u"Intel(R) UHD Graphics 770", 0x1 | 0x20).dedicated_memory.reset();

    const std::vector<GpuAdapter> adapters = discover();
    ASSERT_EQ(adapters.size(), 2u);
    EXPECT_EQ(adapters[0].luid, (Luid{0xD1A2, -2}));
    EXPECT_EQ(adapters[0].name, "NVIDIA GeForce RTX 4070 Laptop GPU");
    EXPECT_EQ(adapters[0].short_name, "RTX 4070");
    EXPECT_EQ(adapters[0].adapter_type, 0x11u);
    EXPECT_EQ(adapters[0].dedicated_memory, 8 * GIB);
    EXPECT_EQ(adapters[0].node_count, 12u);
    EXPECT_EQ(adapters[0].segment_count, 3u);
    EXPECT_TRUE(adapters[0].prev_node_times.empty());
    EXPECT_FALSE(adapters[0].prev_node_sample_time.has_value());
    EXPECT_EQ(adapter_kind(adapters[0]), AdapterKind::HybridDiscrete);
    // A failed segment-size query: 0 bytes, so never any memory shown.
    EXPECT_EQ(adapters[1].dedicated_memory, 0u);
    EXPECT_FALSE(shows_memory(adapters[1]));
    EXPECT_EQ(adapter_kind(adapters[1]), AdapterKind::HybridIntegrated);
}

TEST_F(Discovery, BlankOrMissingDescriptionsAreNamedByIndex) {
    add(1, u"AMD Radeon RX 7900 XTX");
    add(2, u" \u2028 ");
    add(3, u"").description.reset();
    add(4, u"");
    const std::vector<GpuAdapter> adapters = discover();
    EXPECT_EQ(names(adapters), (std::vector<std::string>{"AMD Radeon RX 7900 XTX", "GPU 1", "GPU 2", "GPU 3"}));
    EXPECT_EQ(adapters[1].short_name, "1");
    EXPECT_EQ(adapters[3].short_name, "3");
}

TEST_F(Discovery, IndexOfABlankNameCountsOnlyKeptAdapters) {
    add(1, u"Software", 0x5);
    add(2, u"");
    EXPECT_EQ(names(discover()), (std::vector<std::string>{"GPU 0"}));
}

TEST_F(Discovery, AdapterStringIsReadUpToItsNulOrAllOf260Units) {
    std::u16string full(ADAPTER_STRING_UNITS, u'x');
    full[0] = u'\xD800';  // unpaired: U+FFFD
    add(1, full + u"tail beyond the field");
    add(2, std::u16string(u"Short\0hidden", 12));

    const std::vector<GpuAdapter> adapters = discover();
    ASSERT_EQ(adapters.size(), 2u);
    EXPECT_EQ(adapters[0].name, "\uFFFD" + std::string(ADAPTER_STRING_UNITS - 1, 'x'));
    EXPECT_EQ(adapters[1].name, "Short");
}

TEST_F(Discovery, RepeatedShortNamesAreNumbered) {
    add(1, u"NVIDIA GeForce RTX 3060");
    add(2, u"Intel(R) UHD Graphics 770");
    add(3, u"NVIDIA GeForce RTX 3060 Laptop GPU");
    const std::vector<GpuAdapter> adapters = discover();
    ASSERT_EQ(adapters.size(), 3u);
    EXPECT_EQ(adapters[0].short_name, "RTX 3060");
    EXPECT_EQ(adapters[1].short_name, "UHD 770");
    EXPECT_EQ(adapters[2].short_name, "RTX 3060 #2");
}

TEST(AdapterKindAndMemory, Tables) {
    const struct {
        std::optional<std::uint32_t> type;
        AdapterKind kind;
        const char* label;
    } kinds[] = {
        {std::nullopt, AdapterKind::Unknown, "不明"},
        {0x1 | 0x20, AdapterKind::HybridIntegrated, "内蔵（ハイブリッド）"},
        {0x1 | 0x10 | 0x20, AdapterKind::HybridIntegrated, "内蔵（ハイブリッド）"},
        {0x1 | 0x10, AdapterKind::HybridDiscrete, "外部（ハイブリッド）"},
        {0x1, AdapterKind::Standalone, "単独"},
        {0x0, AdapterKind::Standalone, "単独"},
    };
    for (const auto& c : kinds) {
        GpuAdapter adapter;
        adapter.adapter_type = c.type;
        EXPECT_EQ(adapter_kind(adapter), c.kind) << c.type.value_or(0xFFFF);
        EXPECT_EQ(adapter_kind_label(adapter_kind(adapter)), c.label);
    }

    const struct {
        std::uint64_t bytes;
        bool shows;
    } memory[] = {{536'870'912, true}, {536'870'911, false}, {0, false}, {24 * GIB, true}};
    for (const auto& c : memory) {
        GpuAdapter adapter;
        adapter.dedicated_memory = c.bytes;
        EXPECT_EQ(shows_memory(adapter), c.shows) << c.bytes;
    }
}

class Rediscovery : public Discovery {
protected:
    void SetUp() override {
        add(1, u"NVIDIA GeForce RTX 3060");
        add(2, u"Intel(R) UHD Graphics 770");
        adapters = discover();
        ASSERT_EQ(adapters.size(), 2u);
        adapters[0].prev_node_times = {10, 20};
        adapters[0].prev_node_sample_time = TimePoint{5, 0};
    }

    DiscoveryOutcome rediscover() {
        const AdapterRediscovery result = rediscover_adapter_list(sim.platform().kmt, adapters);
        changed = result.list == AdapterListChange::Replaced;
        return result.outcome;
    }

    std::vector<GpuAdapter> adapters;
    bool changed = false;
};

TEST_F(Rediscovery, SameListKeepsTheRecordsAndTheirNodeState) {
    // Only LUIDs and names count: other facts may change without a new list.
    sim.kmt.adapters[0].dedicated_memory = 1 * GIB;
    sim.kmt.adapters[0].statistics = AdapterStatistics{2, 9};
    rediscover();
    EXPECT_FALSE(changed);
    EXPECT_EQ(adapters[0].prev_node_times, (std::vector<std::int64_t>{10, 20}));
    EXPECT_EQ(adapters[0].dedicated_memory, 8 * GIB);
}

TEST_F(Rediscovery, ChangedOrderDescriptionOrCountReplacesTheList) {
    const auto swapped = [](sim::SimWindows& s) { std::swap(s.kmt.adapters[0], s.kmt.adapters[1]); };
    const auto renamed = [](sim::SimWindows& s) { s.kmt.adapters[1].description = u"Intel(R) UHD Graphics 730"; };
    const auto first_renamed = [](sim::SimWindows& s) { s.kmt.adapters[0].description = u"NVIDIA GeForce RTX 3060 Ti"; };
    const auto first_relisted = [](sim::SimWindows& s) { s.kmt.adapters[0].luid.low_part = 9; };
    const auto removed = [](sim::SimWindows& s) { s.kmt.adapters.pop_back(); };
    const auto emptied = [](sim::SimWindows& s) { s.kmt.adapters.clear(); };
    for (const auto& change : {+swapped, +renamed, +first_renamed, +first_relisted, +removed, +emptied}) {
        sim.kmt.adapters.clear();
        SetUp();
        change(sim);
        const std::vector<GpuAdapter> expected = discover();
        changed = false;
        rediscover();
        EXPECT_TRUE(changed);
        ASSERT_EQ(adapters.size(), expected.size());
        for (std::size_t i = 0; i < adapters.size(); ++i) {
            EXPECT_EQ(adapters[i].luid, expected[i].luid);
            EXPECT_EQ(adapters[i].name, expected[i].name);
            EXPECT_TRUE(adapters[i].prev_node_times.empty());
        }
    }
}

TEST_F(Rediscovery, NoneBeforeAndNoneAfterIsNoChange) {
    adapters.clear();
    sim.kmt.adapters.clear();
    EXPECT_EQ(rediscover(), DiscoveryOutcome::Incomplete) << "nothing listed may be a driver not up yet";
    EXPECT_FALSE(changed);
    EXPECT_TRUE(adapters.empty());
}

TEST_F(Rediscovery, ReportsTheOutcomeOfTheNewDiscovery) {
    sim.kmt.adapters[1].statistics.reset();
    EXPECT_EQ(rediscover(), DiscoveryOutcome::Incomplete);
    EXPECT_TRUE(changed);
    ASSERT_EQ(adapters.size(), 1u);
    sim.kmt.adapters[1].statistics = AdapterStatistics{1, 4};
    EXPECT_EQ(rediscover(), DiscoveryOutcome::Complete);
    EXPECT_EQ(adapters.size(), 2u);
}

// The waits between discoveries that keep missing adapters: 5, 10, 20, 40, then 60 for good,
// counted from the first miss (the one at start-up, which has no plan before it).
TEST(DiscoveryRetryPlan, MissesBackOffFromFiveTicksAndCompleteEndsIt) {
    DiscoveryRetry plan = plan_discovery_retry(DiscoveryOutcome::Incomplete);
    std::vector<std::uint32_t> intervals{plan.interval};
    for (int miss = 2; miss <= 7; ++miss) {
        plan = plan_discovery_retry(DiscoveryOutcome::Incomplete, plan);
        intervals.push_back(plan.interval);
    }
    EXPECT_EQ(intervals, (std::vector<std::uint32_t>{5, 10, 20, 40, 60, 60, 60}));
    EXPECT_EQ(plan_discovery_retry(DiscoveryOutcome::Complete, plan).interval, 0u);
    EXPECT_EQ(plan_discovery_retry(DiscoveryOutcome::NoneToKeep).interval, 60u);
    EXPECT_EQ(plan_discovery_retry(DiscoveryOutcome::Incomplete, plan_discovery_retry(DiscoveryOutcome::NoneToKeep)).interval, 5u)
        << "a first miss after finding none";

    // A plan made at start-up is due on its fifth tick, not before.
    DiscoveryRetry first = plan_discovery_retry(DiscoveryOutcome::Incomplete);
    std::vector<int> due;
    for (int tick = 1; tick <= 6; ++tick) {
        if (discovery_retry_due(first)) due.push_back(tick);
    }
    EXPECT_EQ(due, (std::vector<int>{5, 6})) << "due until a discovery makes the next plan";
}

}  // namespace
}  // namespace ondrivel
