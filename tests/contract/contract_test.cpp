// The port's contract against the simulated Windows: one test per check, on a fresh sim.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <initializer_list>
#include <functional>
#include <ostream>
#include <set>
#include <span>
#include <string>
#include <string_view>

#include "contract/contract.hpp"
#include "engines/cpu_sampler.hpp"
#include "engines/engine_sampler.hpp"
#include "platform/sim/sim.hpp"

namespace ondrivel::contract {

// GoogleTest shows a check by its name.
void PrintTo(const ContractCheck& check, std::ostream* out) { *out << check.name; }

namespace {

// An engine of the first adapter, busy as given, for process 88.
sim::RawInstance busy_engine(std::uint32_t eng, double percent) {
    sim::RawInstance instance{sim::engine_instance_name(88, 0xD1A2, eng), PDH_CSTATUS_VALID_DATA_CODE, 500, 0};
    instance.busy_percent = percent;
    return instance;
}

// What the checks ask the sim for: the counters and adapters a Windows 10 machine has (its
// first adapter's two engines 40% and 10% busy, by its engine counters and its nodes alike), the display state told at registration, and time
// that passes while a check waits for a timer.
Environment sim_environment(sim::SimWindows& s) {
    Environment env;
    env.executable_name = "ondrivel.exe";
    env.provide_counters = [&s] {
        s.pdh.add_formatted(PROCESSOR_TIME_PATH, {{PDH_OK, PDH_CSTATUS_VALID_DATA_CODE, 12.5}});
        s.pdh.add_raw(PROCESSOR_TIMES_PATH, {{u"0", PDH_CSTATUS_VALID_DATA_CODE, 100, 7},
                                             {u"1", PDH_CSTATUS_VALID_DATA_CODE, 200, 7},
                                             {u"_Total", PDH_CSTATUS_VALID_DATA_CODE, 300, 7}});
        s.pdh.add_formatted(CPU_COUNTER_PATH, {{PDH_OK, PDH_CSTATUS_VALID_DATA_CODE, 9.0}});
        s.pdh.add_raw(ENGINE_COUNTER_PATH, {busy_engine(0, 40.0), busy_engine(1, 10.0)});
    };
    env.provide_adapters = [&s] {
        s.kmt.adapters.push_back(sim::make_adapter(0xD1A2, u"Contract Adapter", 2, 1ULL << 30));
        s.kmt.adapters.back().node_busy_percent = {40.0, 10.0};
        s.kmt.adapters.push_back(sim::make_adapter(0xD1A3, u"Microsoft Basic Render Driver", 1, 0));
        s.kmt.adapters.back().type = 0x5;  // RenderSupported | SoftwareDevice
    };
    env.provide_display_state = [&s] { s.user.display_state_at_registration = sim::DisplayStateAtRegistration::SentAfter; };
    env.let_time_pass = [&s] {
        for (int i = 0; i < 20; ++i) s.user.idle_script.push_back(sim::step_to_next_timer());
    };
    env.send_from_another_thread = [&s](WindowHandle window, std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam) {
        return s.send_message(window, message, wparam, lparam);
    };
    env.standard_output_so_far = [&s] { return std::optional<std::string>(s.kernel.standard_output); };
    return env;
}

class Contract : public ::testing::TestWithParam<ContractCheck> {};

TEST_P(Contract, HoldsOnTheSim) {
    const ContractCheck& check = GetParam();
    sim::SimWindows s;
    Environment env = sim_environment(s);
    Check c;
    check.run(s.platform(), env, c);
    for (const std::string& note : c.notes()) RecordProperty("note", note);
    if (check.differs_on_sim) {
        EXPECT_FALSE(c.passed()) << "the sim now keeps this promise (" << check.differs_on_sim << "): remove the mark";
    } else {
        EXPECT_TRUE(c.passed()) << c.failure();
        // The sim provides whatever a check asks for, so every check has something to look at.
        EXPECT_TRUE(c.ran()) << c.why_not_run();
    }
    // Misuse the check makes on purpose (a second release, a handle of none) is the sim's
    // own report, not a broken promise; what the check leaves open is.
    s.errors.clear();
    EXPECT_EQ(s.handle_report(), "") << "left open by the check";
}

INSTANTIATE_TEST_SUITE_P(Sim, Contract, ::testing::ValuesIn(all_checks().begin(), all_checks().end()),
                         [](const ::testing::TestParamInfo<ContractCheck>& info) { return std::string(info.param.name); });

// Every check has a name of its own (the Wine runner selects them by name), and every Wine
// exception gives its reason.
TEST(ContractList, NamesAreUniqueAndExceptionsExplained) {
    std::set<std::string> names;
    for (const ContractCheck& check : all_checks()) {
        EXPECT_TRUE(names.insert(check.name).second) << "two checks named " << check.name;
        if (check.on_wine) {
            EXPECT_NE(check.not_on_wine, nullptr) << check.name << " answers for Wine without a reason";
        }
    }
}

// On a machine that differs from the sim's Windows 10 the kit's checks report what they found:
// a broken promise fails, nothing to look at is reported as not run with its reason, and
// neither is ever a pass.
enum class Outcome { Passed, Failed, NotRun };

struct MachineCase {
    const char* check;
    const char* machine;
    std::function<void(sim::SimWindows&, Environment&)> make;
    Outcome expected;
    const char* says;  // in the failure, the reason for not running, or a note
};

const ContractCheck& check_named(std::string_view name) {
    const auto checks = all_checks();
    const auto found = std::find_if(checks.begin(), checks.end(), [&](const ContractCheck& c) { return c.name == name; });
    EXPECT_NE(found, checks.end()) << name;
    return *found;
}

// The operations whose every check is a Wine exception, each with the check that names why.
struct NotUnderWine {
    std::string_view operation;
    std::string_view check;
};
constexpr NotUnderWine NOT_UNDER_WINE[] = {
    {"Pdh.raw_counter_array", "pdh_raw_array"},
};

// Every operation of the port is in the contract: some check calls it on the sim, and some
// check (or Wine answer) that runs under Wine calls it there too, unless it is listed above.
TEST(ContractList, ReachesEveryOperationOfThePortOnBothBackends) {
    std::set<std::string_view> on_sim;
    std::set<std::string_view> under_wine;
    for (const ContractCheck& check : all_checks()) {
        for (const CheckFunction function : {check.run, check.on_wine}) {
            if (function == nullptr) continue;
            sim::SimWindows s;
            Environment env = sim_environment(s);
            Check c;
            function(s.platform(), env, c);
            const bool runs_under_wine = check.not_on_wine == nullptr || function == check.on_wine;
            for (const sim::CallRecord& call : s.log()) {
                if (function == check.run) on_sim.insert(call.name);
                if (runs_under_wine) under_wine.insert(call.name);
            }
            s.errors.clear();
        }
    }
    for (const std::string_view operation : sim::SimWindows::operation_names()) {
        EXPECT_TRUE(on_sim.contains(operation)) << operation << ": no check calls it";
        const auto listed = std::find_if(std::begin(NOT_UNDER_WINE), std::end(NOT_UNDER_WINE),
                                         [&](const NotUnderWine& entry) { return entry.operation == operation; });
        if (listed == std::end(NOT_UNDER_WINE)) {
            EXPECT_TRUE(under_wine.contains(operation)) << operation << ": no check calls it under Wine, and it is not listed";
        } else {
            EXPECT_FALSE(under_wine.contains(operation)) << operation << ": checked under Wine now; take it off the list";
            EXPECT_NE(check_named(listed->check).not_on_wine, nullptr) << listed->check << " names no Wine exception";
        }
    }
}

void expect_outcomes(std::span<const MachineCase> cases) {
    for (const MachineCase& test : cases) {
        SCOPED_TRACE(std::string(test.check) + ", " + test.machine);
        sim::SimWindows s;
        Environment env = sim_environment(s);
        test.make(s, env);
        Check c;
        check_named(test.check).run(s.platform(), env, c);
        const Outcome outcome = !c.passed() ? Outcome::Failed : c.ran() ? Outcome::Passed : Outcome::NotRun;
        EXPECT_EQ(static_cast<int>(outcome), static_cast<int>(test.expected)) << c.failure() << c.why_not_run();
        std::string said = c.failure() + "|" + c.why_not_run() + "|" + c.figures();
        for (const std::string& note : c.notes()) said += "|" + note;
        EXPECT_NE(said.find(test.says), std::string::npos) << said;
        s.errors.clear();
        EXPECT_EQ(s.handle_report(), "") << "left open by the check";
    }
}

// Engine counter instances in place of the environment's.
void engine_instances(sim::SimWindows& s, Environment& env, std::vector<sim::RawInstance> instances) {
    env.provide_counters = [&s, &env, instances, provide = env.provide_counters] {
        provide();
        s.pdh.add_raw(ENGINE_COUNTER_PATH, instances);
    };
}

// The environment's adapters, then this one.
void and_adapter(sim::SimWindows& s, Environment& env, sim::SimAdapter adapter) {
    env.provide_adapters = [&s, adapter, provide = env.provide_adapters] {
        provide();
        s.kmt.adapters.push_back(adapter);
    };
}

// An adapter of this type, with `nodes` nodes and no memory of its own.
sim::SimAdapter typed_adapter(std::u16string description, std::uint32_t type, std::uint32_t nodes = 1) {
    sim::SimAdapter adapter = sim::make_adapter(0xD1A4, std::move(description), nodes, 0);
    adapter.type = type;
    return adapter;
}

TEST(ContractOnOtherMachines, ReportWhatTheyFoundWithTheReason) {
    const MachineCase cases[] = {
        {"display_state_delivery", "the registration's notification comes not sent",
         [](sim::SimWindows& s, Environment&) { s.fail("User.in_send_message", sim::FaultMode::always()); }, Outcome::Failed,
         "came not sent"},
        {"display_state_delivery", "the state is told inside the registration call",
         [](sim::SimWindows& s, Environment& env) {
             env.provide_display_state = [&s] {
                 s.user.display_state_at_registration = sim::DisplayStateAtRegistration::SentInside;
             };
         },
         Outcome::Passed, "sent, inside the registration call"},
        {"display_state_delivery", "no notification at registration",
         [](sim::SimWindows&, Environment& env) { env.provide_display_state = [] {}; }, Outcome::NotRun,
         "no display-state notification came"},
        {"standard_output", "standard output that cannot be written (a full disk)",
         [](sim::SimWindows& s, Environment&) { s.kernel.output_state = sim::OutputState::Failing; }, Outcome::Failed,
         "a line was not written"},
        {"standard_output", "no standard output (started without one)",
         [](sim::SimWindows& s, Environment&) { s.kernel.output_state = sim::OutputState::Missing; }, Outcome::NotRun,
         "the process has no standard output"},
        {"pdh_engine_counters", "no engine runs", [](sim::SimWindows& s, Environment& env) { engine_instances(s, env, {}); },
         Outcome::NotRun, "no \"GPU Engine\" instance"},
        {"pdh_engine_counters", "an instance name the program does not read",
         [](sim::SimWindows& s, Environment& env) {
             engine_instances(s, env,
                              {{sim::engine_instance_name(88, 0xD1A2, 0), PDH_CSTATUS_VALID_DATA_CODE, 5, 0},
                               {u"pid_88_luid_0x0000D1A2_phys_0_eng_1_engtype_3D", PDH_CSTATUS_VALID_DATA_CODE, 5, 0}});
         },
         Outcome::Failed, "1 instance names the program does not read, such as \"pid_88_luid_0x0000D1A2_phys_0"},
        {"pdh_engine_counters", "engines of an adapter that is not listed",
         [](sim::SimWindows& s, Environment& env) {
             engine_instances(s, env, {{sim::engine_instance_name(88, 0xBEEF, 0), PDH_CSTATUS_VALID_DATA_CODE, 5, 0}});
         },
         Outcome::Failed, "no instance names an adapter that D3DKMTEnumAdapters2 lists"},
        {"kmt_short_array", "one adapter",
         [](sim::SimWindows& s, Environment& env) {
             env.provide_adapters = [&s] { s.kmt.adapters.push_back(sim::make_adapter(0xD1A2, u"Only Adapter", 2, 1ULL << 30)); };
         },
         Outcome::NotRun, "it needs two adapters, and D3DKMTEnumAdapters2 lists 1"},
        // Adapters the program leaves out answer as they may; the kit names them and why.
        {"kmt_adapter_statistics", "a display-only adapter, without statistics",
         [](sim::SimWindows& s, Environment& env) {
             sim::SimAdapter adapter = typed_adapter(u"Display Only", 0x2);
             adapter.statistics.reset();
             and_adapter(s, env, adapter);
         },
         Outcome::Passed, "\"Display Only\" 0x00000000:0x0000D1A4: left out by the program: a display-only adapter"},
        {"kmt_adapter_statistics", "an indirect display, without nodes",
         [](sim::SimWindows& s, Environment& env) { and_adapter(s, env, typed_adapter(u"Dock Display", 0x40 | 0x2, 0)); },
         Outcome::Passed, "\"Dock Display\" 0x00000000:0x0000D1A4: left out by the program: an indirect display"},
        {"kmt_adapter_statistics", "a software adapter whose segment does not answer",
         [](sim::SimWindows& s, Environment& env) {
             sim::SimAdapter adapter = typed_adapter(u"Software Renderer", 0x5);
             adapter.segments[0].reset();
             and_adapter(s, env, adapter);
         },
         Outcome::Passed, "\"Software Renderer\" 0x00000000:0x0000D1A4: left out by the program: a software renderer"},
        {"kmt_adapter_statistics", "a render adapter without nodes",
         [](sim::SimWindows& s, Environment& env) { and_adapter(s, env, typed_adapter(u"Nodeless", 0x1, 0)); }, Outcome::Passed,
         "\"Nodeless\" 0x00000000:0x0000D1A4: left out by the program: its statistics report no node"},
        {"kmt_adapter_statistics", "only a software adapter",
         [](sim::SimWindows& s, Environment& env) {
             env.provide_adapters = [&s] { s.kmt.adapters.push_back(typed_adapter(u"Software Renderer", 0x5)); };
         },
         Outcome::NotRun, "the program keeps no adapter of the 1 listed"},
        {"kmt_adapter_statistics", "an adapter whose statistics fail",
         [](sim::SimWindows& s, Environment& env) {
             env.provide_adapters = [&s] {
                 s.kmt.adapters.push_back(sim::make_adapter(0xD1A2, u"Contract Adapter", 2, 1ULL << 30));
                 s.kmt.adapters.back().statistics.reset();
             };
         },
         Outcome::Failed, "\"Contract Adapter\" 0x00000000:0x0000D1A2: adapter statistics returned"},
        {"kmt_adapter_statistics", "a segment that does not answer",
         [](sim::SimWindows& s, Environment& env) {
             env.provide_adapters = [&s] {
                 s.kmt.adapters.push_back(sim::make_adapter(0xD1A2, u"Contract Adapter", 2, 1ULL << 30));
                 s.kmt.adapters.back().segments[0].reset();
             };
         },
         Outcome::Failed, "segment 0 returned"},
    };
    expect_outcomes(cases);
}

// The first adapter's two engines as busy as given by the engine counters, and its two nodes
// by the node statistics.
void loads(sim::SimWindows& s, Environment& env, std::array<double, 2> engines, std::array<double, 2> nodes) {
    engine_instances(s, env, {busy_engine(0, engines[0]), busy_engine(1, engines[1])});
    env.provide_adapters = [&s, nodes, provide = env.provide_adapters] {
        provide();
        s.kmt.adapters[0].node_busy_percent = {nodes[0], nodes[1]};
    };
}

// The environment's counters but the engine counter, which the system does not know.
void without_engine_counter(sim::SimWindows& s, Environment& env) {
    env.provide_counters = [&s, provide = env.provide_counters] {
        provide();
        s.pdh.paths.erase(std::u16string(ENGINE_COUNTER_PATH));
    };
}

// Per read, the thread's cycle counts around the engine read and around the node read: each
// costs the given µs at 3 GHz.
void read_costs(sim::SimWindows& s, std::initializer_list<std::pair<std::uint64_t, std::uint64_t>> engine_and_node_us) {
    std::uint64_t cycles = 1'000'000;
    for (const auto& [engine, node] : engine_and_node_us) {
        for (const std::uint64_t us : {engine, node}) {
            s.kernel.cycle_times.push_back(cycles);
            cycles += us * 3000 + 2999;  // the remainder is dropped
            s.kernel.cycle_times.push_back(cycles);
            cycles += 17;
        }
    }
}

// The node method against the engine method on the sim's first adapter, whose busiest engine
// runs 40% of the time by both unless a case says otherwise.
TEST(ContractOnOtherMachines, TheTwoGpuMethodsComparedAsOnEachMachine) {
    const MachineCase cases[] = {
        {"gpu_node_time_unit", "both methods read the same", [](sim::SimWindows&, Environment&) {}, Outcome::Passed,
         "over 3 s, \"Contract Adapter\" nodes 40.0%, engines 40.0% (the engine method reads 1.00 times the node method)"},
        {"gpu_node_time_unit", "node times ten times smaller",
         [](sim::SimWindows& s, Environment& env) {
             loads(s, env, {40.0, 10.0}, {4.0, 1.0});
         },
         Outcome::Failed,
         "\"Contract Adapter\": over 3 s the node method read 4.0% and the engine method 40.0%: the engine method reads 10.00 "
         "times the node method"},
        {"gpu_node_time_unit", "node times ten times larger",
         [](sim::SimWindows& s, Environment& env) {
             loads(s, env, {4.0, 1.0}, {40.0, 10.0});
         },
         Outcome::Failed, "the node method reads 10.00 times the engine method"},
        {"gpu_node_time_unit", "nodes a little under a quarter below",
         [](sim::SimWindows& s, Environment& env) {
             loads(s, env, {40.0, 10.0}, {31.0, 10.0});
         },
         Outcome::Passed, "nodes 31.0%, engines 40.0% (the engine method reads 1.29 times"},
        {"gpu_node_time_unit", "nodes a little over a quarter below",
         [](sim::SimWindows& s, Environment& env) {
             loads(s, env, {40.0, 10.0}, {29.0, 10.0});
         },
         Outcome::Failed, "the engine method reads 1.38 times the node method"},
        {"gpu_node_time_unit", "a light load, under 2 points apart",
         [](sim::SimWindows& s, Environment& env) {
             loads(s, env, {6.0, 0.0}, {4.2, 0.0});
         },
         Outcome::Passed, "nodes 4.2%, engines 6.0%"},
        {"gpu_node_time_unit", "a light load, over 2 points apart",
         [](sim::SimWindows& s, Environment& env) {
             loads(s, env, {6.0, 0.0}, {3.8, 0.0});
         },
         Outcome::Failed, "the engine method reads 1.58 times the node method"},
        {"gpu_node_time_unit", "an idle adapter",
         [](sim::SimWindows& s, Environment& env) {
             loads(s, env, {4.5, 1.0}, {4.5, 1.0});
         },
         Outcome::NotRun, "every adapter was idle over 3 s (both methods under 5.0%): play a video or a game while the kit runs"},
        {"gpu_node_time_unit", "a second adapter, idle",
         [](sim::SimWindows& s, Environment& env) { and_adapter(s, env, typed_adapter(u"Second", 0x1)); }, Outcome::Passed,
         "\"Second\" nodes 0.0%, engines 0.0% (idle)"},
        {"gpu_node_time_unit", "no engine counters", without_engine_counter, Outcome::NotRun,
         "the \"GPU Engine\" counters could not be opened"},
        {"gpu_node_time_unit", "the engine counters' last collection fails",
         [](sim::SimWindows& s, Environment&) { s.fail("Pdh.collect_query_data", sim::FaultMode::once().after(1)); },
         Outcome::Failed, "\"Contract Adapter\": the engine counters gave no load"},
        {"gpu_node_time_unit", "no adapter kept",
         [](sim::SimWindows& s, Environment& env) {
             env.provide_adapters = [&s] { s.kmt.adapters.push_back(typed_adapter(u"Software Renderer", 0x5)); };
         },
         Outcome::NotRun, "the program keeps no adapter here"},

        {"gpu_method_costs", "both methods read the same, at no cost on the sim's clock", [](sim::SimWindows&, Environment&) {},
         Outcome::Passed,
         "10 reads of 1 s; engines 0 median, 0 max µs (wall 0 median, 0 max µs) over 2 median, 2 max instances; nodes 0 "
         "median, 0 max µs (wall 0 median, 0 max µs); \"Contract Adapter\" 0.0 median, 0.0 max points apart"},
        {"gpu_method_costs", "nodes 10 points under the engines",
         [](sim::SimWindows& s, Environment& env) {
             loads(s, env, {40.0, 10.0}, {30.0, 10.0});
         },
         Outcome::Passed, "\"Contract Adapter\" 10.0 median, 10.0 max points apart"},
        {"gpu_method_costs", "reads of scripted costs",
         [](sim::SimWindows& s, Environment&) {
             read_costs(s, {{30, 2}, {10, 3}, {100, 9}, {60, 2}, {50, 3}, {20, 2}, {90, 3}, {40, 4}, {80, 3}, {70, 2}});
         },
         Outcome::Passed,
         "engines 55 median, 100 max µs (wall 0 median, 0 max µs) over 2 median, 2 max instances; nodes 3 "
         "median, 9 max µs"},
        {"gpu_method_costs", "collections that take their time",
         [](sim::SimWindows& s, Environment&) {
             s.during("Pdh.collect_query_data", sim::step_advance_ms(0));  // the opening collection
             for (std::uint64_t ms = 1; ms <= 10; ++ms) s.during("Pdh.collect_query_data", sim::step_advance_ms(ms));
         },
         Outcome::Passed, "engines 0 median, 0 max µs (wall 5500 median, 10000 max µs)"},
        {"gpu_method_costs", "no thread cycle counter",
         [](sim::SimWindows& s, Environment&) { s.fail("Kernel.thread_cycle_time", sim::FaultMode::always()); }, Outcome::Passed,
         "engines -- µs (no thread cycle count) (wall 0 median, 0 max µs)"},
        {"gpu_method_costs", "node queries that fail from the fifth read on",
         [](sim::SimWindows& s, Environment&) {
             // Two nodes a read: the priming read and four more answer.
             s.fail("Kmt.query_node_running_time", sim::FaultMode::always().after(10));
         },
         Outcome::Failed, "6 node loads were not read"},
        {"gpu_method_costs", "engine counters dropped after failing collections",
         [](sim::SimWindows& s, Environment&) { s.fail("Pdh.collect_query_data", sim::FaultMode::always().after(1)); },
         Outcome::Failed, "the engine counters were dropped after failing collections"},
        {"gpu_method_costs", "no engine counters", without_engine_counter, Outcome::NotRun,
         "the \"GPU Engine\" counters could not be opened"},
    };
    expect_outcomes(cases);
}

}  // namespace
}  // namespace ondrivel::contract
