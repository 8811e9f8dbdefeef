// What the runtime adds to a statement: a check point before it and a fault check after it.
// The yardstick is a chain of dependent extended-real statements with nothing else; the
// same chain with check_point and check_fault(value) around every statement should run at
// nearly the same speed, since both are a load and a branch that is never taken.
#include <benchmark/benchmark.h>

#include "device/host_contract.hpp"
#include "device/runtime.hpp"

namespace quorvale {
namespace {

struct ChainState {
    Real x = 3.25_real;
    Real y = 2.5_real;
    Real z = 4.75_real;
};

// Three updates that depend on each other, each of a few multiplications and additions,
// kept bounded so that the chain never faults.
constexpr Real rate = 0.0004_real;

void BM_BareChain(benchmark::State& state) {
    Machine machine_of_run;
    const MachineBinding binding(machine_of_run);
    ChainState values;
    for (auto _ : state) {
        values.x = values.x + rate * (values.y - values.x);
        values.y = values.y + rate * (values.z - values.y * values.x * rate);
        values.z = values.z + rate * (values.x - values.z);
        benchmark::DoNotOptimize(values);
    }
}
BENCHMARK(BM_BareChain);

void BM_CheckedChain(benchmark::State& state) {
    Machine machine_of_run;
    const MachineBinding binding(machine_of_run);
    ChainState values;
    for (auto _ : state) {
        check_point();
        values.x = values.x + rate * (values.y - values.x);
        check_fault(values.x);
        check_point();
        values.y = values.y + rate * (values.z - values.y * values.x * rate);
        check_fault(values.y);
        check_point();
        values.z = values.z + rate * (values.x - values.z);
        check_fault(values.z);
        benchmark::DoNotOptimize(values);
    }
}
BENCHMARK(BM_CheckedChain);

// The same two chains on values that stay in registers: nothing outside the loop can see
// them, so a check point's handler could not change them and nothing is reloaded.
void BM_BareChainInRegisters(benchmark::State& state) {
    Machine machine_of_run;
    const MachineBinding binding(machine_of_run);
    Real x = 3.25_real, y = 2.5_real, z = 4.75_real;
    for (auto _ : state) {
        x = x + rate * (y - x);
        y = y + rate * (z - y * x * rate);
        z = z + rate * (x - z);
    }
    benchmark::DoNotOptimize(x + y + z);
}
BENCHMARK(BM_BareChainInRegisters);

void BM_CheckedChainInRegisters(benchmark::State& state) {
    Machine machine_of_run;
    const MachineBinding binding(machine_of_run);
    Real x = 3.25_real, y = 2.5_real, z = 4.75_real;
    for (auto _ : state) {
        check_point();
        x = x + rate * (y - x);
        check_fault(x);
        check_point();
        y = y + rate * (z - y * x * rate);
        check_fault(y);
        check_point();
        z = z + rate * (x - z);
        check_fault(z);
    }
    benchmark::DoNotOptimize(x + y + z);
}
BENCHMARK(BM_CheckedChainInRegisters);

// The check point alone, with nothing pending: the price of the fast path in a tight loop.
void BM_CheckPointAlone(benchmark::State& state) {
    Machine machine_of_run;
    const MachineBinding binding(machine_of_run);
    for (auto _ : state) {
        check_point();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_CheckPointAlone);

}  // namespace
}  // namespace quorvale
