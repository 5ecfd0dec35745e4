#include "probe/probe.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/clock.hpp"
#include "common/text.hpp"
#include "engines/cpu_sampler.hpp"
#include "engines/engine_sampler.hpp"
#include "support/sim_fixture.hpp"

namespace ondrivel {
namespace {

constexpr std::uint64_t MiB = 1ULL << 20;
constexpr std::uint64_t GiB = 1ULL << 30;
constexpr std::uint64_t NODE_QUERY_NS = 100'000;

// Node running times that grow with the simulated clock at a fixed share per node, in 1/1000
// (nodes not named do not run).
void run_shares(sim::SimAdapter& adapter, const std::map<std::uint32_t, std::int64_t>& permille) {
    adapter.node_busy_percent.assign(adapter.node_running_times.size(), 0.0);
    for (const auto& [node, share] : permille) adapter.node_busy_percent.at(node) = static_cast<double>(share) / 10.0;
}

// Each node query takes 100 µs of the simulated clock, so that the node list, read just after
// the GPU sample, spans some time.
void node_queries_take_time(sim::SimWindows& s) {
    s.before_each("Kmt.query_node_running_time", [](sim::SimWindows& hooked, std::size_t) { hooked.advance_ns(NODE_QUERY_NS); });
}

// Runs `action` at the start of each pass's one-second wait (the probe asks for one timer per
// pass), with the pass's number counted from 1.
void before_each_pass(sim::SimWindows& s, std::function<void(sim::SimWindows&, int pass)> action) {
    s.before_each("Kernel.create_high_resolution_timer", [action = std::move(action)](sim::SimWindows& hooked, std::size_t call) {
        action(hooked, static_cast<int>(call));
    });
}

// ---------------------------------------------------------------------------------------
// Pass lines, from their parts: the one place that knows the line's whole shape, so that a
// test names only the parts it is about.

using Count = std::optional<std::uint64_t>;
constexpr Count FAILED = std::nullopt;

// The reads of a pass, as the costs name them, in the report's order.
constexpr std::string_view READS[] = {"CPU", "GPU", "MEM"};

// One pass line: the values, what each read cost, and the node list with what it cost; and the
// thread cycle counts that give those costs, when a test scripts them.
struct PassLine {
    std::string values;                               // "CPU 7%  GPU 2% 1.3/12.0 GB  MEM 41% 13.0/31.8 GB"
    std::map<std::string_view, std::string> costs{};  // µs by read (see READS)
    std::string nodes{};                              // the node list: "25%, 100%"
    std::string nodes_cost = "0";
    // The counts the probe reads: before the first read, after each read (by its name: a read
    // not named takes no cycles, its count repeats the one before), after the node list.
    struct Cycles {
        Count start;
        std::map<std::string_view, Count> after;
        Count after_nodes;
    };
    std::optional<Cycles> cycles{};
};

// The cost a pass line shows for `read`: as the test gives it; otherwise 0, or "--" when
// the count before the read failed (a read the test does not name took no cycles).
std::string cost_of(const PassLine& pass, std::string_view read) {
    if (const auto given = pass.costs.find(read); given != pass.costs.end()) return given->second;
    if (!pass.cycles) return "0";
    Count before = pass.cycles->start;
    for (const std::string_view each : READS) {
        if (each == read) return before ? "0" : "--";
        if (const auto after = pass.cycles->after.find(each); after != pass.cycles->after.end()) before = after->second;
    }
    return "0";
}

std::string line_of(const PassLine& pass) {
    std::string costs;
    for (const std::string_view read : READS) {
        if (!costs.empty()) costs += "・";
        costs += std::string(read) + " " + cost_of(pass, read);
    }
    return pass.values + "  （" + costs + " µs）  エンジンを 1 つずつ読むと [" + pass.nodes + "]（" + pass.nodes_cost + " µs）\n";
}

std::string lines_of(const std::vector<PassLine>& passes) {
    std::string text;
    for (const PassLine& pass : passes) text += line_of(pass);
    return text;
}

// The thread cycle counts of the passes that script them (the first ones); the sim counts on
// by itself after them.
void script_cycles(sim::SimWindows& s, const std::vector<PassLine>& passes) {
    for (const PassLine& pass : passes) {
        if (!pass.cycles) break;
        Count count = pass.cycles->start;
        s.kernel.cycle_times.push_back(count);
        for (const std::string_view read : READS) {
            if (const auto after = pass.cycles->after.find(read); after != pass.cycles->after.end()) count = after->second;
            s.kernel.cycle_times.push_back(count);
        }
        s.kernel.cycle_times.push_back(pass.cycles->after_nodes);
    }
}

class ProbeTest : public sim::SimTest {
protected:
    ProbeTest() { node_queries_take_time(sim); }

    void run() { exit_code = run_probe(platform()); }
    // Node running times that follow the clock (see run_shares).
    void run_shares(std::size_t adapter, const std::map<std::uint32_t, std::int64_t>& permille) {
        ondrivel::run_shares(sim.kmt.adapters[adapter], permille);
    }
    [[nodiscard]] const std::string& report() const { return sim.kernel.standard_output; }

    // Processor values in the order of collection; the first is taken when the sampler opens.
    void cpu_counter(std::initializer_list<std::optional<double>> values) {
        std::deque<sim::FormattedSample> samples;
        for (const std::optional<double> value : values) {
            samples.push_back(value ? sim::FormattedSample{PDH_OK, PDH_CSTATUS_VALID_DATA_CODE, *value}
                                    : sim::FormattedSample{PDH_OK, PDH_CSTATUS_INVALID_DATA_CODE, 0.0});
        }
        (void)sim.pdh.add_formatted(CPU_COUNTER_PATH, std::move(samples));
    }

    // The report up to the explanation line, and the five pass lines after it.
    [[nodiscard]] std::string head() const {
        const std::string_view explanation = "3 GHz として µs に直したもの）\n";
        const std::size_t at = report().find(explanation);
        return at == std::string::npos ? report() : report().substr(0, at + explanation.size());
    }
    [[nodiscard]] std::string pass_lines() const {
        const std::string_view explanation = "3 GHz として µs に直したもの）\n";
        const std::size_t at = report().find(explanation);
        return at == std::string::npos ? std::string{} : report().substr(at + explanation.size());
    }

    int exit_code = -1;
};

// One adapter whose short name is GPU, with memory shown and the engine counters in use:
// the first pass is the example pass line, character for character.
TEST_F(ProbeTest, OneAdapterWithEngineCounters) {
    sim::SimAdapter gpu = sim::make_adapter(0xD1A2, u"GPU", 2, 12 * GiB);
    gpu.type = 0x1;
    gpu.statistics = AdapterStatistics{2, 2};
    gpu.segments = {SegmentStatistics{12 * GiB, 1'395'864'371, 0}, SegmentStatistics{16 * GiB, 256 * MiB, 1}};
    sim.kmt.adapters = {gpu};
    run_shares(0, {{0, 20}, {1, 10}});
    // 2 % of every second on one engine.
    sim.pdh.add_raw(ENGINE_COUNTER_PATH).generator = [](std::uint64_t collection, std::vector<sim::RawInstance>& out) {
        out.push_back({u"pid_88_luid_0x00000000_0x0000D1A2_phys_0_eng_0_engtype_3D", PDH_CSTATUS_VALID_DATA_CODE,
                       static_cast<std::int64_t>(collection) * 200'000, 0});
    };
    cpu_counter({0.0, 7.0, 99.5, 0.49, 104.3, std::nullopt});
    sim.kernel.memory = MemoryStatus{31 * GiB + 3 * GiB / 4, 18 * GiB + 3 * GiB / 4};
    const std::string gpu_and_memory = "  GPU 2% 1.3/12.0 GB  MEM 41% 13.0/31.8 GB";
    const std::vector<PassLine> passes = {
        // 4, 96, 1 and 53 µs at 3000 cycles a microsecond.
        {"CPU 7%" + gpu_and_memory,
         {{"CPU", "4"}, {"GPU", "96"}, {"MEM", "1"}},
         "2%",
         "53",
         PassLine::Cycles{1'000'000, {{"CPU", 1'012'000}, {"GPU", 1'300'000}, {"MEM", 1'303'000}}, 1'462'000}},
        {"CPU 100%" + gpu_and_memory, {}, "2%"},
        {"CPU 0%" + gpu_and_memory, {}, "2%"},
        {"CPU 100%" + gpu_and_memory, {}, "2%"},
        {"CPU --" + gpu_and_memory, {}, "2%"},
    };
    script_cycles(sim, passes);

    run();

    EXPECT_EQ(head(), R"(
GPU 1 枚（使用率の読み方 Engines）
[0] GPU  → 帯では「GPU」
    種類 単独  型の bit 0x0001  エンジン 2  区画 2  専用メモリ 12.00 GB  帯にメモリ 出す
      区画 0: 専用  大きさ 12.00 GB  載っている 1.30 GB（1395864371 バイト）
      区画 1: アパーチャー（共有）  大きさ 16.00 GB  載っている 0.25 GB（268435456 バイト）
CPU の読み方 Utility（Utility＝タスクマネージャーと同じ、Time＝動いている時間の割合）
（かっこの中は、読み取り 1 回に CPU が使った時間。3 GHz として µs に直したもの）
)");
    EXPECT_EQ(pass_lines(), lines_of(passes));
    // The first pass line reads as the report's own example, whatever else a line may hold.
    const std::string first = pass_lines().substr(0, pass_lines().find('\n'));
    EXPECT_TRUE(first.starts_with("CPU 7%  GPU 2% 1.3/12.0 GB  MEM 41% 13.0/31.8 GB  ")) << first;
    EXPECT_NE(first.find("  （CPU 4・GPU 96・MEM 1"), std::string::npos) << first;
    EXPECT_TRUE(first.ends_with(" µs）  エンジンを 1 つずつ読むと [2%]（53 µs）")) << first;
    EXPECT_TRUE(sim.kernel.console_attached);
    EXPECT_EQ(exit_code, 0);
}

// Node method; an adapter without a type and with exactly 512 MiB; a segment query that
// fails between two that answer; memory that fails for one pass; failed cycle counts.
TEST_F(ProbeTest, TwoAdaptersWithTheNodeMethodAndFailures) {
    sim::SimAdapter radeon = sim::make_adapter(0x100, u"AMD Radeon Pro W7600", 1, 512 * MiB);
    radeon.type = std::nullopt;
    radeon.statistics = AdapterStatistics{3, 1};
    radeon.segments = {SegmentStatistics{512 * MiB, 256 * MiB, 0}, SegmentStatistics{GiB, 0, 0},
                       SegmentStatistics{8 * GiB, 64 * MiB, 1}};
    sim::SimAdapter intel = sim::make_adapter(0x200, u"Intel(R) UHD Graphics 770", 2, 256 * MiB);
    intel.type = 0x10021;  // renders, integrated half of a hybrid pair, and a bit beyond four digits
    intel.statistics = AdapterStatistics{1, 2};
    intel.segments = {SegmentStatistics{256 * MiB, 0, 0}};
    sim.kmt.adapters = {radeon, intel};
    run_shares(0, {{0, 250}});
    run_shares(1, {{0, 100}, {1, 995}});
    sim.fail("Kmt.query_segment_statistics", sim::FaultMode::once().after(1));  // the Radeon's segment 1
    sim.fail("Kernel.global_memory_status", sim::FaultMode::once().after(2));   // the third pass
    cpu_counter({0.0, 99.5, 0.49, 12.0});
    const std::string gpus = "  Pro W7600 25% 0.2/0.5 GB  UHD 770 100%";
    const std::string memory = "  MEM 50% 8.0/16.0 GB";
    const std::vector<PassLine> passes = {
        {"CPU 100%" + gpus + memory,
         {},
         "25%, 100%",
         "0",
         PassLine::Cycles{10'000, {{"CPU", 10'000}, {"GPU", 10'000}, {"MEM", 10'000}}, 10'000}},
        {"CPU 0%" + gpus + memory,
         {{"CPU", "--"}, {"GPU", "--"}, {"MEM", "--"}},
         "25%, 100%",
         "10",
         PassLine::Cycles{FAILED, {{"CPU", 3'000'000}, {"GPU", FAILED}, {"MEM", 30'000}}, 60'000}},
        {"CPU 12%" + gpus, {}, "25%, 100%"},
        {"CPU 12%" + gpus + memory, {}, "25%, 100%"},
        {"CPU 12%" + gpus + memory, {}, "25%, 100%"},
    };
    script_cycles(sim, passes);

    run();

    EXPECT_EQ(head(), R"(
GPU 2 枚（使用率の読み方 Nodes）
[0] AMD Radeon Pro W7600  → 帯では「Pro W7600」
    種類 不明  型の bit ?  エンジン 1  区画 3  専用メモリ 0.50 GB  帯にメモリ 出す
      区画 0: 専用  大きさ 0.50 GB  載っている 0.25 GB（268435456 バイト）
      区画 1: アパーチャー（共有）  大きさ 8.00 GB  載っている 0.06 GB（67108864 バイト）
[1] Intel(R) UHD Graphics 770  → 帯では「UHD 770」
    種類 内蔵（ハイブリッド）  型の bit 0x10021  エンジン 2  区画 1  専用メモリ 0.25 GB  帯にメモリ 出さない
      区画 0: 専用  大きさ 0.25 GB  載っている 0.00 GB（0 バイト）
CPU の読み方 Utility（Utility＝タスクマネージャーと同じ、Time＝動いている時間の割合）
（かっこの中は、読み取り 1 回に CPU が使った時間。3 GHz として µs に直したもの）
)");
    EXPECT_EQ(pass_lines(), lines_of(passes));
}

// No adapters, no parent console and the processor read from system times. The probe
// also leaves alone everything the strip owns: no mutex, window or setting.
TEST_F(ProbeTest, NoAdaptersStillGivesEveryLine) {
    sim.kernel.parent_console = false;
    sim.kernel.system_times = {SystemTimes{0, 0, 0}, SystemTimes{600, 800, 200}, SystemTimes{600, 800, 200},
                               SystemTimes{1100, 1400, 600}};

    run();

    EXPECT_EQ(head(), R"(
GPU 0 枚（使用率の読み方 Nodes）
CPU の読み方 Time（Utility＝タスクマネージャーと同じ、Time＝動いている時間の割合）
（かっこの中は、読み取り 1 回に CPU が使った時間。3 GHz として µs に直したもの）
)");
    const std::string memory = "  MEM 50% 8.0/16.0 GB";
    EXPECT_EQ(
        pass_lines(),
        lines_of({{"CPU 40%" + memory}, {"CPU --" + memory}, {"CPU 50%" + memory}, {"CPU --" + memory}, {"CPU --" + memory}}));
    EXPECT_EQ(exit_code, 0) << "no console to attach to, but standard output took the report";
    for (const char* operation : {"Kernel.create_mutex", "User.register_class", "User.create_window", "Registry.get_value",
                                  "Registry.set_key_value", "Shell.notify_icon"}) {
        EXPECT_EQ(sim.count(operation), 0u) << operation;
    }
}

// Statistics that keep failing make the fifth GPU sample re-discover the adapters; a new
// adapter joins that pass's line without values and the node list at once, and shows its
// load from the next pass on.
TEST_F(ProbeTest, AdapterListReplacedDuringThePasses) {
    sim::SimAdapter radeon = sim::make_adapter(0x100, u"AMD Radeon RX 7900 XTX", 1, 256 * MiB);
    radeon.node_running_times = {std::nullopt};
    sim::SimAdapter arc = sim::make_adapter(0x200, u"Intel(R) Arc(TM) A770 Graphics", 1, 256 * MiB);
    arc.enumerated = false;
    sim.kmt.adapters = {radeon, arc};
    run_shares(1, {{0, 300}});
    // The Arc appears once the first discovery (a counting and a filling call) is done.
    sim.before_each("Kmt.enum_adapters2", [](sim::SimWindows& s, std::size_t call) {
        if (call > 2) s.kmt.adapters[1].enumerated = true;
    });
    cpu_counter({0.0, 5.0});

    run();

    EXPECT_EQ(head(), R"(
GPU 1 枚（使用率の読み方 Nodes）
[0] AMD Radeon RX 7900 XTX  → 帯では「RX 7900 XTX」
    種類 単独  型の bit 0x0003  エンジン 1  区画 1  専用メモリ 0.25 GB  帯にメモリ 出さない
      区画 0: 専用  大きさ 0.25 GB  載っている 0.00 GB（0 バイト）
CPU の読み方 Utility（Utility＝タスクマネージャーと同じ、Time＝動いている時間の割合）
（かっこの中は、読み取り 1 回に CPU が使った時間。3 GHz として µs に直したもの）
)");
    const std::string memory = "  MEM 50% 8.0/16.0 GB";
    EXPECT_EQ(pass_lines(), lines_of({
                                {"CPU 5%  RX 7900 XTX --" + memory, {}, "--"},
                                {"CPU 5%  RX 7900 XTX --" + memory, {}, "--"},
                                {"CPU 5%  RX 7900 XTX --" + memory, {}, "--"},
                                {"CPU 5%  RX 7900 XTX --  Arc A770 --" + memory, {}, "--, --"},
                                {"CPU 5%  RX 7900 XTX --  Arc A770 30%" + memory, {}, "--, 30%"},
                            }));
    EXPECT_EQ(sim.kmt.enumerations, 4u);
}

// The first of three adapters stops answering and is then unplugged: the fifth failing
// sample re-discovers a list of two. Its readings still follow the old list of three, so
// by position the Arc's would be printed under the UHD's name; that pass shows the new
// list without values instead, and the next pass the new list's own readings.
TEST_F(ProbeTest, AdapterThatGoesAwayLeavesNoReadingUnderAnotherName) {
    sim::SimAdapter radeon = sim::make_adapter(0x100, u"AMD Radeon RX 7900 XTX", 1, 256 * MiB);
    radeon.node_running_times = {std::nullopt};
    sim::SimAdapter arc = sim::make_adapter(0x200, u"Intel(R) Arc(TM) A770 Graphics", 1, 8 * GiB);
    arc.segments = {SegmentStatistics{8 * GiB, 2 * GiB, 0}};
    sim::SimAdapter uhd = sim::make_adapter(0x300, u"Intel(R) UHD Graphics 770", 1, 256 * MiB);
    sim.kmt.adapters = {radeon, arc, uhd};
    run_shares(1, {{0, 300}});
    run_shares(2, {{0, 700}});
    before_each_pass(sim, [](sim::SimWindows& s, int pass) {
        if (pass == 2) s.kmt.adapters.erase(s.kmt.adapters.begin());
    });
    cpu_counter({0.0, 5.0});

    run();

    const std::string three = "CPU 5%  RX 7900 XTX --  Arc A770 30% 2.0/8.0 GB  UHD 770 70%  MEM 50% 8.0/16.0 GB";
    EXPECT_EQ(pass_lines(), lines_of({
                                {three, {}, "--, 30%, 70%"},
                                {three, {}, "--, 30%, 70%"},
                                {three, {}, "--, 30%, 70%"},
                                {"CPU 5%  Arc A770 --  UHD 770 --  MEM 50% 8.0/16.0 GB", {}, "--, --"},
                                {"CPU 5%  Arc A770 30% 2.0/8.0 GB  UHD 770 70%  MEM 50% 8.0/16.0 GB", {}, "30%, 70%"},
                            }));
    EXPECT_EQ(sim.kmt.enumerations, 4u);  // the discovery and one re-discovery, two calls each
}

// Each cost is the difference of two cycle counts, modulo 2^64, in whole microseconds at
// 3000 cycles each, remainder dropped; where either count could not be read (always, under
// Wine) the cost is "--", never a made-up 0 or a wrapped number.
TEST_F(ProbeTest, CostsAreWholeMicrosecondsOrDashesWhenACountFailed) {
    constexpr std::uint64_t C = 1'000'000;
    const std::string values = "CPU --  MEM 50% 8.0/16.0 GB";
    using Cycles = PassLine::Cycles;
    const std::vector<PassLine> passes = {
        // 0, 1, 1 and a counter one cycle back.
        {values,
         {{"CPU", "0"}, {"GPU", "1"}, {"MEM", "1"}},
         "",
         "6148914691236517",
         Cycles{C, {{"CPU", C + 2'999}, {"GPU", C + 5'999}, {"MEM", C + 11'998}}, C + 11'997}},
        // The first and the fourth count fail.
        {values,
         {{"CPU", "--"}, {"GPU", "9999"}, {"MEM", "--"}},
         "",
         "--",
         Cycles{FAILED, {{"CPU", C}, {"GPU", C + 29'999'999}, {"MEM", FAILED}}, C}},
        // The second.
        {values,
         {{"CPU", "--"}, {"GPU", "--"}, {"MEM", "1"}},
         "",
         "100",
         Cycles{C, {{"CPU", FAILED}, {"GPU", C + 100}, {"MEM", C + 3'100}}, C + 303'100}},
        // Every one.
        {values,
         {{"CPU", "--"}, {"GPU", "--"}, {"MEM", "--"}},
         "",
         "--",
         Cycles{FAILED, {{"CPU", FAILED}, {"GPU", FAILED}, {"MEM", FAILED}}, FAILED}},
        // The last.
        {values,
         {{"CPU", "1"}, {"GPU", "1"}, {"MEM", "1"}},
         "",
         "--",
         Cycles{C, {{"CPU", C + 3'000}, {"GPU", C + 6'000}, {"MEM", C + 9'000}}, FAILED}},
    };
    script_cycles(sim, passes);

    run();

    EXPECT_EQ(pass_lines(), lines_of(passes));
}

// Gigabytes are printed from their exact binary value, and an exact tie at the printed
// digit goes to the even digit, at two decimals in the adapter section as at one in the
// passes: odd multiples of 128 MiB are ties at two decimals, of 256 MiB at one. The
// memory percentage is rounded with halves away from zero, and a total of 0 gives 0 %.
TEST_F(ProbeTest, NumbersRoundAsTheirTemplatesSay) {
    sim::SimAdapter gpu = sim::make_adapter(0x100, u"GPU", 1, 640 * MiB);  // 0.625
    gpu.type = 0x203;                                                      // three digits, padded to four
    gpu.statistics = AdapterStatistics{2, 1};
    gpu.segments = {SegmentStatistics{640 * MiB, 384 * MiB, 0},      // 0.625 and 0.375
                    SegmentStatistics{128 * MiB, 128 * MiB + 1, 1},  // 0.125 and just above it
                    SegmentStatistics{GiB, GiB, 0}};                 // beyond the two the statistics count
    sim.kmt.adapters = {gpu};
    run_shares(0, {{0, 200}});
    struct Pass {
        std::uint64_t resident;  // of the dedicated segment
        MemoryStatus memory;     // total, available
    };
    static const Pass PASSES[] = {
        {256 * MiB, {0, 0}},                                        // 0.25; nothing installed
        {768 * MiB, {8 * GiB, 7 * GiB}},                            // 0.75; 12.5 %
        {256 * MiB + 1, {40 * GiB, 39 * GiB}},                      // above 0.25; 2.5 %
        {GiB + 256 * MiB, {2 * GiB + 768 * MiB, GiB + 512 * MiB}},  // 1.25, more than the adapter has; 1.25 of 2.75
        {0, {200 * MiB, MiB}},                                      // 99.5 %
    };
    before_each_pass(sim, [](sim::SimWindows& s, int pass) {
        const Pass& p = PASSES[pass - 1];
        s.kmt.adapters[0].segments[0]->bytes_resident = p.resident;
        s.kernel.memory = p.memory;
    });
    cpu_counter({0.0, 5.0});

    run();

    EXPECT_NE(report().find(R"(
    種類 単独  型の bit 0x0203  エンジン 1  区画 2  専用メモリ 0.62 GB  帯にメモリ 出す
      区画 0: 専用  大きさ 0.62 GB  載っている 0.38 GB（402653184 バイト）
      区画 1: アパーチャー（共有）  大きさ 0.12 GB  載っている 0.13 GB（134217729 バイト）
)"),
              std::string::npos)
        << report();
    EXPECT_EQ(report().find("区画 2:"), std::string::npos) << "only the segments the statistics count";
    EXPECT_EQ(pass_lines(), lines_of({
                                {"CPU 5%  GPU 20% 0.2/0.6 GB  MEM 0% 0.0/0.0 GB", {}, "20%"},
                                {"CPU 5%  GPU 20% 0.8/0.6 GB  MEM 13% 1.0/8.0 GB", {}, "20%"},
                                {"CPU 5%  GPU 20% 0.3/0.6 GB  MEM 3% 1.0/40.0 GB", {}, "20%"},
                                {"CPU 5%  GPU 20% 1.2/0.6 GB  MEM 45% 1.2/2.8 GB", {}, "20%"},
                                {"CPU 5%  GPU 20% 0.0/0.6 GB  MEM 100% 0.2/0.2 GB", {}, "20%"},
                            }));
}

// Standard output that is not there or cannot be written: nothing is printed, the first
// failed write ends the writing, and the report still runs to its end and cleans up. A
// report lost on an output the process has is a failure; without any output (started from
// a shortcut) there was nothing to lose.
TEST_F(ProbeTest, UnwritableStandardOutput) {
    const struct {
        sim::OutputState state;
        int exit_code;
    } cases[] = {{sim::OutputState::Missing, 0}, {sim::OutputState::Failing, PROBE_REPORT_LOST_EXIT_CODE}};
    for (const auto& c : cases) {
        sim::SimWindows local;
        local.kernel.output_state = c.state;
        local.kmt.adapters = {sim::make_adapter(0x100, u"GPU", 1, GiB)};
        const TimePoint start = local.clock;

        EXPECT_EQ(run_probe(local.platform()), c.exit_code);

        EXPECT_EQ(local.kernel.standard_output, "");
        EXPECT_EQ(local.count("Kernel.write_standard_output"), 1u);
        EXPECT_EQ(elapsed_ns(start, local.clock), 5'000'000'000u);
        EXPECT_EQ(local.handle_report(), "");
    }
}

// An output that stops taking the report part-way, by failing or by going away, lost it.
TEST_F(ProbeTest, OutputThatGoesAwayHalfwayLosesTheReport) {
    sim.kernel.output_state = sim::OutputState::Available;
    before_each_pass(sim, [](sim::SimWindows& s, int pass) {
        if (pass == 2) s.kernel.output_state = sim::OutputState::Missing;
    });

    run();

    EXPECT_EQ(exit_code, PROBE_REPORT_LOST_EXIT_CODE);
    EXPECT_EQ(sim.count("Kernel.write_standard_output"), 6u) << "four lines, the first pass, then the write that found none";
}

TEST_F(ProbeTest, OutputThatBreaksHalfwayKeepsTheLinesWrittenBeforeIt) {
    sim.fail("Kernel.write_standard_output", sim::FaultMode::once().after(3));

    run();

    EXPECT_EQ(exit_code, PROBE_REPORT_LOST_EXIT_CODE);
    EXPECT_EQ(report(), R"(
GPU 0 枚（使用率の読み方 Nodes）
CPU の読み方 Time（Utility＝タスクマネージャーと同じ、Time＝動いている時間の割合）
)");
    EXPECT_EQ(sim.count("Kernel.write_standard_output"), 4u);
    EXPECT_EQ(sim.count("Kernel.system_times"), 6u);  // the sampler opened and read five passes regardless
}

// The report reads as it prints: the adapters, the engine counters, the adapter section with
// its segment queries, and only then the processor's sampler, so that the first pass's
// processor interval does not span the adapter section.
TEST_F(ProbeTest, OpensTheProcessorsSamplerAfterTheAdapterSection) {
    sim::SimAdapter gpu = sim::make_adapter(0x100, u"GPU", 1, GiB);
    gpu.statistics = AdapterStatistics{2, 1};
    gpu.segments = {SegmentStatistics{GiB, 0, 0}, SegmentStatistics{2 * GiB, 0, 1}};
    sim.kmt.adapters = {gpu};
    sim.pdh.add_raw(ENGINE_COUNTER_PATH);
    cpu_counter({0.0, 5.0});

    run();

    // The calls that matter, in order, each run of repeats once, up to the processor's line.
    std::vector<std::string> events;
    std::size_t lines = 0;
    for (const sim::CallRecord& call : sim.log()) {
        std::string event;
        if (call.name == "Kernel.write_standard_output") event = "line " + std::to_string(++lines);
        if (call.name == "Kmt.enum_adapters2") event = "adapters";
        if (call.name == "Kmt.query_segment_statistics") event = "segments";
        if (call.name == "Pdh.add_english_counter") {
            event = call.args.find(to_utf8(CPU_COUNTER_PATH)) != std::string::npos ? "processor counter" : "engine counter";
        }
        if (!event.empty() && (events.empty() || events.back() != event)) events.push_back(event);
        if (lines == 7) break;
    }
    EXPECT_EQ(events, (std::vector<std::string>{"line 1", "adapters", "engine counter", "line 2", "line 3", "line 4", "segments",
                                                "line 5", "line 6", "processor counter", "line 7"}));
    EXPECT_NE(report().find("\nCPU の読み方 Utility"), std::string::npos);
}

// Before it returns, the probe closes its samplers in the order teardown uses: the processor's
// query, then (after the adapter list, which holds nothing of the system's) the engine
// counters' query.
TEST_F(ProbeTest, ClosesTheProcessorsQueryThenTheEngineCounters) {
    sim.kmt.adapters = {sim::make_adapter(0x100, u"GPU", 1, GiB)};
    sim.pdh.add_raw(ENGINE_COUNTER_PATH);
    cpu_counter({0.0, 5.0});

    run();

    // Each query by the counter added to it: "#<query>, \"<path>\"".
    const auto query_of = [&](std::u16string_view path) {
        for (const sim::CallRecord& call : sim.calls("Pdh.add_english_counter")) {
            if (call.args.find(to_utf8(path)) != std::string::npos) return call.args.substr(0, call.args.find(','));
        }
        return std::string("none");
    };
    std::vector<std::string> closed;
    for (const sim::CallRecord& call : sim.calls("Pdh.close_query")) closed.push_back(call.args);
    EXPECT_EQ(closed, (std::vector<std::string>{query_of(CPU_COUNTER_PATH), query_of(ENGINE_COUNTER_PATH)}));
}

struct WaitCase {
    const char* what;
    std::function<void(sim::SimWindows&)> setup;
    bool short_sleep;  // Sleep(1000) returns after 999 ms
    std::size_t sleeps;
    std::uint64_t slept_ms;
    std::size_t waits;
    std::uint64_t elapsed_ms;
};

// Five one-second waits: the high-resolution timer, or Sleep 1000 topped up by Sleep 1 when
// the clock shows less than a second. Every timer is closed (the fixture checks).
TEST_F(ProbeTest, WaitsOneSecondPerPassWithTheSleepFallback) {
    const WaitCase cases[] = {
        {"timer", [](sim::SimWindows&) {}, false, 0, 0, 5, 5000},
        {"no timer", [](sim::SimWindows& s) { s.fail("Kernel.create_high_resolution_timer", sim::FaultMode::always()); }, false,
         5, 5000, 0, 5000},
        {"set fails", [](sim::SimWindows& s) { s.fail("Kernel.set_waitable_timer", sim::FaultMode::always()); }, false, 5, 5000,
         0, 5000},
        {"wait fails", [](sim::SimWindows& s) { s.fail("Kernel.wait_for_timer", sim::FaultMode::always()); }, false, 5, 5000, 5,
         5000},
        {"sleep returns at once",
         [](sim::SimWindows& s) {
             s.fail("Kernel.create_high_resolution_timer", sim::FaultMode::always());
             s.fail("Kernel.sleep_ms", sim::FaultMode::once());
         },
         false, 6, 4001, 0, 4001},
        {"sleep 999 ms", [](sim::SimWindows& s) { s.fail("Kernel.create_high_resolution_timer", sim::FaultMode::always()); },
         true, 10, 5000, 0, 5000},
    };
    for (const WaitCase& c : cases) {
        SCOPED_TRACE(c.what);
        sim::SimWindows local;
        c.setup(local);
        const TimePoint start = local.clock;

        if (c.short_sleep) local.kernel.sleep_early_ms = 1;
        EXPECT_EQ(run_probe(local.platform()), 0);

        EXPECT_EQ(local.count("Kernel.sleep_ms"), c.sleeps);
        EXPECT_EQ(local.kernel.slept_ms, c.slept_ms);
        EXPECT_EQ(local.count("Kernel.wait_for_timer"), c.waits);
        EXPECT_EQ(elapsed_ns(start, local.clock), c.elapsed_ms * 1'000'000);
        for (const sim::CallRecord& call : local.calls("Kernel.set_waitable_timer")) {
            EXPECT_NE(call.args.find("-10000000"), std::string::npos) << call.args;
        }
        EXPECT_EQ(local.handle_report(), "");
        EXPECT_TRUE(local.errors.empty());
    }
}

}  // namespace
}  // namespace ondrivel
