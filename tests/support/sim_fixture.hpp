#pragma once
// A test fixture with a fresh simulated Windows; every test ends with no leaked handle and
// no misuse the sim caught. Checked in the destructor, so owners kept in a derived fixture's
// members are released first.
#include <gtest/gtest.h>

#include "platform/sim/sim.hpp"

namespace ondrivel::sim {

class SimTest : public ::testing::Test {
protected:
    ~SimTest() override {
        if (check_handles) {
            EXPECT_EQ(sim.handle_report(), "");
        }
    }

    [[nodiscard]] const Platform& platform() const { return sim.platform(); }

    SimWindows sim;
    bool check_handles = true;  // a test that leaks on purpose turns this off
};

}  // namespace ondrivel::sim
