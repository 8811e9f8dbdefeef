#pragma once

// What the unit tests of the device and orbit services share: a clean machine on a headless
// host for every test, and the code of the run-time error an action raises.
#include <gtest/gtest.h>

#include <cstdint>

#include "device/clock.hpp"
#include "device/machine.hpp"
#include "device/run_time_error.hpp"
#include "host/headless/headless_host.hpp"

namespace quorvale::test_support {

// Every single instance of the machine in its start-up state before the test and after it.
class MachineTest : public ::testing::Test {
protected:
    void SetUp() override {
        set_host(&host);
        reset_machine();
    }
    void TearDown() override {
        reset_machine();
        set_host(nullptr);
    }

    // Lets the virtual clock run to `unit`, as a waiting program would.
    void run_to(std::uint64_t unit) {
        while (clock_units() < unit) {
            host.wait_for_time(unit);
        }
    }

    HeadlessHost host;
};

// The code of the run-time error `action` raises, or 0 when it raises none.
template <typename Action>
int error_code_of(Action action) {
    try {
        action();
    } catch (const RunTimeError& error) {
        return error.code;
    }
    return 0;
}

}  // namespace quorvale::test_support
