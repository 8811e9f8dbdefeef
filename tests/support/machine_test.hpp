#pragma once

// What the unit tests of the device and orbit services share: a new machine on a headless
// host for every test, and the code of the run-time error an action raises.
#include <gtest/gtest.h>

#include <cstdint>

#include "device/clock.hpp"
#include "device/host_contract.hpp"
#include "device/run_time_error.hpp"
#include "host/headless/headless_host.hpp"

namespace quorvale::test_support {

// A new machine in its start-up state, bound for the life of the object: for tests of
// services that need no host, or that bring a host of their own (Machine::use_host).
struct BoundMachine {
    Machine machine;
    MachineBinding binding{machine};
};

// A new machine in its start-up state for every test, bound, with the headless host as
// its host.
class MachineTest : public ::testing::Test {
protected:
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
