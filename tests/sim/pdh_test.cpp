// PDH: the raw array's buffer layout and size negotiation, scripted statuses, formatted scripts.
#include <gtest/gtest.h>

#include <cstring>

#include "engines/cpu_sampler.hpp"
#include "engines/engine_sampler.hpp"
#include "support/sim_fixture.hpp"

namespace ondrivel::sim {
namespace {

class PdhTest : public SimTest {
protected:
    PdhCounterHandle open(std::u16string_view path) {
        query = sim.open_query().query;
        const auto added = sim.add_english_counter(query, path);
        EXPECT_EQ(added.status, PDH_OK);
        return added.counter;
    }
    void TearDown() override {
        if (query) (void)sim.close_query(query);
    }

    PdhQueryHandle query;
};

TEST_F(PdhTest, RawArrayLayoutAfterSizeNegotiation) {
    const std::u16string odd{u'a', static_cast<char16_t>(0xD800), u'b'};  // an unpaired surrogate
    sim.pdh.add_raw(ENGINE_COUNTER_PATH,
                    {{u"pid_4_engtype_3D", PDH_CSTATUS_VALID_DATA_CODE, 1000, 7}, {odd, PDH_CSTATUS_NEW_DATA_CODE, -5, 0}});
    const auto counter = open(u"\\gpu engine(*)\\running time");  // paths compare without case
    ASSERT_EQ(sim.collect_query_data(query), PDH_OK);

    std::uint32_t size = 0;
    std::uint32_t count = 0;
    ASSERT_EQ(sim.raw_counter_array(counter, size, count, nullptr), PDH_MORE_DATA_CODE);
    const std::uint32_t expected = 2 * sizeof(RawCounterItem) + (16 + 1 + 3 + 1) * sizeof(char16_t);
    EXPECT_EQ(size, expected);
    EXPECT_EQ(count, 0u);

    // One byte short: still MORE_DATA and the buffer untouched.
    std::vector<std::uint64_t> buffer((expected + 7) / 8, 0xEEEEEEEEEEEEEEEEULL);
    std::uint32_t short_size = expected - 1;
    EXPECT_EQ(sim.raw_counter_array(counter, short_size, count, buffer.data()), PDH_MORE_DATA_CODE);
    EXPECT_EQ(short_size, expected);
    EXPECT_EQ(buffer[0], 0xEEEEEEEEEEEEEEEEULL);

    ASSERT_EQ(sim.raw_counter_array(counter, size, count, buffer.data()), PDH_OK);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(size, expected);
    RawCounterItem items[2];
    std::memcpy(items, buffer.data(), sizeof items);
    const auto* base = reinterpret_cast<const char*>(buffer.data());
    // Names follow the items inside the same buffer, each NUL-terminated.
    EXPECT_EQ(reinterpret_cast<const char*>(items[0].name), base + 2 * sizeof(RawCounterItem));
    EXPECT_EQ(std::u16string_view(items[0].name), u"pid_4_engtype_3D");
    EXPECT_EQ(std::u16string_view(items[1].name), odd);
    EXPECT_EQ(reinterpret_cast<const char*>(items[1].name + 4), base + expected);
    EXPECT_EQ(items[0].first_value, 1000);
    EXPECT_EQ(items[0].second_value, 7);
    EXPECT_EQ(items[1].cstatus, PDH_CSTATUS_NEW_DATA_CODE);
    EXPECT_EQ(items[1].first_value, -5);
    const std::uint64_t stamp = (std::uint64_t{items[0].timestamp_high} << 32) | items[0].timestamp_low;
    EXPECT_EQ(stamp, static_cast<std::uint64_t>(sim.now().seconds) * 10'000'000ULL + sim.now().nanoseconds / 100);
}

TEST_F(PdhTest, NeededSizeKeepsGrowingAsScripted) {
    auto& definition = sim.pdh.add_raw(ENGINE_COUNTER_PATH, {{u"x", 0, 1, 0}});
    definition.grow_calls = 2;
    definition.growth_bytes = 96;
    const auto counter = open(ENGINE_COUNTER_PATH);
    ASSERT_EQ(sim.collect_query_data(query), PDH_OK);
    const std::uint32_t base = sizeof(RawCounterItem) + 4;

    std::vector<std::uint64_t> buffer(64);
    std::uint32_t size = 0;
    std::uint32_t count = 0;
    std::vector<std::uint32_t> answers;
    std::uint32_t status = PDH_MORE_DATA_CODE;
    for (int i = 0; i < 5 && status == PDH_MORE_DATA_CODE; ++i) {
        status = sim.raw_counter_array(counter, size, count, size == 0 ? nullptr : buffer.data());
        answers.push_back(size);
    }
    EXPECT_EQ(status, PDH_OK);
    EXPECT_EQ(answers, (std::vector<std::uint32_t>{base, base + 96, base + 192, base}));
    EXPECT_EQ(count, 1u);
}

TEST_F(PdhTest, TooSmallBufferAnswersAsEachReleaseMay) {
    sim.pdh.add_raw(ENGINE_COUNTER_PATH, {{u"pid_4_engtype_3D", PDH_CSTATUS_VALID_DATA_CODE, 1000, 0}});
    const auto counter = open(ENGINE_COUNTER_PATH);
    ASSERT_EQ(sim.collect_query_data(query), PDH_OK);
    const std::uint32_t needed = 48 + 17 * 2;

    const struct {
        ShortBufferAnswer mode;
        std::uint32_t status;
        std::uint32_t size_after;  // for a 40-byte buffer
    } cases[] = {
        {ShortBufferAnswer::MoreDataWithSize, PDH_MORE_DATA_CODE, needed},
        {ShortBufferAnswer::MoreDataStaleSize, PDH_MORE_DATA_CODE, 40},
        {ShortBufferAnswer::InvalidArgument, 0xC0000BBD, 40},
    };
    for (const auto& c : cases) {
        sim.pdh.short_buffer = c.mode;
        std::uint32_t size = 0;
        std::uint32_t count = 7;
        // A size of 0 always learns the size needed.
        EXPECT_EQ(sim.raw_counter_array(counter, size, count, nullptr), PDH_MORE_DATA_CODE);
        EXPECT_EQ(size, needed);
        std::vector<std::uint64_t> buffer(16, 0xEEEEEEEEEEEEEEEEULL);
        size = 40;
        EXPECT_EQ(sim.raw_counter_array(counter, size, count, buffer.data()), c.status);
        EXPECT_EQ(size, c.size_after);
        EXPECT_EQ(count, 7u);
        EXPECT_EQ(buffer[0], 0xEEEEEEEEEEEEEEEEULL) << "nothing written";
        size = 128;
        EXPECT_EQ(sim.raw_counter_array(counter, size, count, buffer.data()), PDH_OK);
        EXPECT_EQ(size, needed);
        EXPECT_EQ(count, 1u);
    }
}

TEST_F(PdhTest, EmptyArrayAnswersEitherWay) {
    sim.pdh.add_raw(ENGINE_COUNTER_PATH);
    const auto counter = open(ENGINE_COUNTER_PATH);
    ASSERT_EQ(sim.collect_query_data(query), PDH_OK);
    std::vector<std::uint64_t> buffer(8);
    const struct {
        EmptyArrayAnswer mode;
        std::uint32_t size_query, fetch;
    } cases[] = {
        {EmptyArrayAnswer::NoItems, PDH_MORE_DATA_CODE, PDH_OK},
        {EmptyArrayAnswer::NoInstance, 0x800007D1, 0x800007D1},
        {EmptyArrayAnswer::NoData, 0x800007D5, 0x800007D5},
    };
    for (const auto& c : cases) {
        sim.pdh.empty_array = c.mode;
        std::uint32_t size = 0;
        std::uint32_t count = 3;
        EXPECT_EQ(sim.raw_counter_array(counter, size, count, nullptr), c.size_query);
        EXPECT_EQ(size, 0u);
        size = 64;
        EXPECT_EQ(sim.raw_counter_array(counter, size, count, buffer.data()), c.fetch);
        EXPECT_EQ(count, c.fetch == PDH_OK ? 0u : 3u);
    }
}

TEST_F(PdhTest, ScriptedStatusesAndGeneratorPerCollection) {
    auto& definition = sim.pdh.add_raw(ENGINE_COUNTER_PATH);
    definition.raw_status = {PDH_CSTATUS_NO_INSTANCE_CODE, 0, PDH_NO_DATA_CODE};
    definition.generator = [](std::uint64_t collection, std::vector<RawInstance>& out) {
        out.push_back({u"n", 0, static_cast<std::int64_t>(collection * 10), 0});
    };
    const auto counter = open(ENGINE_COUNTER_PATH);
    std::vector<std::uint64_t> buffer(64);
    auto read = [&]() -> std::pair<std::uint32_t, std::int64_t> {
        std::uint32_t size = static_cast<std::uint32_t>(buffer.size() * 8);
        std::uint32_t count = 0;
        const auto status = sim.raw_counter_array(counter, size, count, buffer.data());
        RawCounterItem item{};
        if (status == PDH_OK) std::memcpy(&item, buffer.data(), sizeof item);
        return {status, item.first_value};
    };
    EXPECT_EQ(read().first, PDH_INVALID_DATA_CODE);  // nothing collected yet
    std::vector<std::pair<std::uint32_t, std::int64_t>> seen;
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(sim.collect_query_data(query), PDH_OK);
        seen.push_back(read());
    }
    using Seen = std::pair<std::uint32_t, std::int64_t>;
    EXPECT_EQ(seen, (std::vector<Seen>{{PDH_CSTATUS_NO_INSTANCE_CODE, 0}, {PDH_OK, 20}, {PDH_NO_DATA_CODE, 0}, {PDH_OK, 40}}));
}

// An answer set on a counter replies to the array calls itself, with whatever it writes; the
// sim's own checks of the handle and the collection still come first.
TEST_F(PdhTest, AnAnswerRepliesToTheArrayCallsInTheSimsPlace) {
    auto& definition = sim.pdh.add_raw(ENGINE_COUNTER_PATH, {{engine_instance_name(1, 0xA1, 0), 0, 5, 0}});
    std::vector<std::uint32_t> sizes_asked;
    definition.answer = [&](std::uint32_t& size, std::uint32_t& count, std::uint64_t* buffer) {
        sizes_asked.push_back(size);
        if (buffer != nullptr) buffer[0] = 0xABCD;
        size = 8;
        count = 7;
        return PDH_OK;
    };
    const auto counter = open(ENGINE_COUNTER_PATH);
    std::vector<std::uint64_t> buffer(4);
    std::uint32_t size = 32;
    std::uint32_t count = 0;
    EXPECT_EQ(sim.raw_counter_array(counter, size, count, buffer.data()), PDH_INVALID_DATA_CODE) << "nothing collected yet";
    ASSERT_EQ(sim.collect_query_data(query), PDH_OK);
    EXPECT_EQ(sim.raw_counter_array(counter, size, count, buffer.data()), PDH_OK);
    EXPECT_EQ(buffer[0], 0xABCDu);
    EXPECT_EQ(size, 8u);
    EXPECT_EQ(count, 7u);
    EXPECT_EQ(sizes_asked, (std::vector<std::uint32_t>{32}));
    EXPECT_EQ(sim.raw_counter_array(PdhCounterHandle{0x5}, size, count, buffer.data()), PDH_INVALID_HANDLE_CODE);
    EXPECT_EQ(sizes_asked.size(), 1u);
}

// An instance 25% busy: each collection's value is 0.25 s more per second that passed.
TEST_F(PdhTest, RunningTimeOfAnInstanceFollowsItsLoad) {
    RawInstance busy{u"busy", PDH_CSTATUS_VALID_DATA_CODE, 1000, 0};
    busy.busy_percent = 25.0;
    sim.pdh.add_raw(ENGINE_COUNTER_PATH, {busy, {u"idle", PDH_CSTATUS_VALID_DATA_CODE, 1000, 0}});
    const auto counter = open(ENGINE_COUNTER_PATH);
    std::vector<std::uint64_t> buffer(64);
    auto values = [&] {
        EXPECT_EQ(sim.collect_query_data(query), PDH_OK);
        std::uint32_t size = static_cast<std::uint32_t>(buffer.size() * 8);
        std::uint32_t count = 0;
        EXPECT_EQ(sim.raw_counter_array(counter, size, count, buffer.data()), PDH_OK);
        RawCounterItem items[2]{};
        std::memcpy(items, buffer.data(), sizeof items);
        return std::pair{items[0].first_value, items[1].first_value};
    };
    const auto before = values();
    sim.advance_ms(2000);
    const auto after = values();
    EXPECT_EQ(after.first - before.first, 5'000'000);
    EXPECT_EQ(after.second, 1000);
}

TEST_F(PdhTest, FormattedScriptLastRepeatsAndCapUnlessNoCap) {
    sim.pdh.add_formatted(CPU_COUNTER_PATH, {{PDH_OK, PDH_CSTATUS_VALID_DATA_CODE, 10.0},
                                             {PDH_INVALID_DATA_CODE, PDH_CSTATUS_INVALID_DATA_CODE, 0.0},
                                             {PDH_OK, PDH_CSTATUS_VALID_DATA_CODE, 150.0}});
    const auto counter = open(CPU_COUNTER_PATH);
    const std::uint32_t nocap = PDH_FMT_DOUBLE_FLAG | PDH_FMT_NOCAP100_FLAG;
    EXPECT_EQ(sim.formatted_double(counter, nocap).status, PDH_INVALID_DATA_CODE);
    std::vector<double> values;
    std::vector<std::uint32_t> statuses;
    for (int i = 0; i < 4; ++i) {
        (void)sim.collect_query_data(query);
        const auto v = sim.formatted_double(counter, nocap);
        statuses.push_back(v.status);
        values.push_back(v.value);
    }
    EXPECT_EQ(statuses, (std::vector<std::uint32_t>{PDH_OK, PDH_INVALID_DATA_CODE, PDH_OK, PDH_OK}));
    EXPECT_EQ(values[0], 10.0);
    EXPECT_EQ(values[3], 150.0);
    EXPECT_EQ(sim.formatted_double(counter, PDH_FMT_DOUBLE_FLAG).value, 100.0);
}

TEST_F(PdhTest, UnknownPathAndClosedQuery) {
    query = sim.open_query().query;
    EXPECT_EQ(sim.add_english_counter(query, u"\\No Such(*)\\Thing").status, PDH_CSTATUS_NO_OBJECT_CODE);
    sim.pdh.add_formatted(CPU_COUNTER_PATH, {});
    const auto counter = sim.add_english_counter(query, CPU_COUNTER_PATH).counter;
    EXPECT_EQ(sim.close_query(query), PDH_OK);
    // The counter went with its query; a second close is a bad release.
    EXPECT_FALSE(sim.is_live(counter.value, HandleKind::PdhCounter));
    EXPECT_EQ(sim.formatted_double(counter, PDH_FMT_DOUBLE_FLAG).status, PDH_INVALID_HANDLE_CODE);
    EXPECT_EQ(sim.close_query(query), PDH_INVALID_HANDLE_CODE);
    EXPECT_NE(sim.handle_report().find("already released"), std::string::npos);
    sim.errors.clear();
    query = {};
}

}  // namespace
}  // namespace ondrivel::sim
