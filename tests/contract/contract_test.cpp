// The port's contract against the simulated Windows: one test per check, on a fresh sim.
#include <gtest/gtest.h>

#include <ostream>
#include <set>
#include <string>

#include "contract/contract.hpp"
#include "engines/cpu_sampler.hpp"
#include "engines/engine_sampler.hpp"
#include "platform/sim/sim.hpp"

namespace ondrivel::contract {

// GoogleTest shows a check by its name.
void PrintTo(const ContractCheck& check, std::ostream* out) { *out << check.name; }

namespace {

// What the checks ask the sim for: the counters and adapters a Windows 10 machine has, and
// time that passes while a check waits for a timer.
Environment sim_environment(sim::SimWindows& s) {
    Environment env;
    env.executable_name = "ondrivel.exe";
    env.provide_counters = [&s] {
        s.pdh.add_formatted(PROCESSOR_TIME_PATH, {{PDH_OK, PDH_CSTATUS_VALID_DATA_CODE, 12.5}});
        s.pdh.add_raw(PROCESSOR_TIMES_PATH, {{u"0", PDH_CSTATUS_VALID_DATA_CODE, 100, 7},
                                             {u"1", PDH_CSTATUS_VALID_DATA_CODE, 200, 7},
                                             {u"_Total", PDH_CSTATUS_VALID_DATA_CODE, 300, 7}});
        s.pdh.add_formatted(CPU_COUNTER_PATH, {{PDH_OK, PDH_CSTATUS_VALID_DATA_CODE, 9.0}});
        s.pdh.add_raw(ENGINE_COUNTER_PATH);
    };
    env.provide_adapters = [&s] {
        s.kmt.adapters.push_back(sim::make_adapter(0xD1A2, u"Contract Adapter", 2, 1ULL << 30));
        s.kmt.adapters.push_back(sim::make_adapter(0xD1A3, u"Microsoft Basic Render Driver", 1, 0));
    };
    env.let_time_pass = [&s] {
        for (int i = 0; i < 20; ++i) s.user.idle_script.push_back(sim::step_to_next_timer());
    };
    env.send_from_another_thread = [&s](WindowHandle window, std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam) {
        return s.send_message(window, message, wparam, lparam);
    };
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

}  // namespace
}  // namespace ondrivel::contract
