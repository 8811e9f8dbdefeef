// What each operation of the software extended real costs beside the x87's: the latency of
// a chain of dependent operations (each result the next operand, as in the orbit's step),
// and the conversions, one after another on independent values.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "real/extended_real.hpp"
#include "real/soft_extended_real.hpp"

namespace quorvale {
namespace {

using Hardware = long double;
using Software = SoftExtendedReal;

// The benchmark loop's own test is paid once per thousand operations, so it hardly shows in the
// time of one.
constexpr int operations_per_run = 1000;

// Operands that keep a chain near 1 for as long as a benchmark runs: the sum grows by
// 2^-40 a step, the product by a factor of 1 + 2^-40.
template <typename Number>
Number tiny() {
    // The divisor is 2^40, so the value is an exact power of two in either type. DoNotOptimize
    // makes the compiler treat it as unknown; otherwise it could work with a constant.
    Number value = Number(1.0 / 1099511627776.0);
    benchmark::DoNotOptimize(value);
    return value;
}
template <typename Number>
Number near_one() {
    // A double holds 1 + 2^-40 exactly, so both types start from the same operand.
    Number value = Number(1.0 + 1.0 / 1099511627776.0);
    benchmark::DoNotOptimize(value);
    return value;
}

// Ends each chain benchmark. Using the final value keeps the loop from being removed as dead work,
// and the item count turns the time into operations per second, whose reciprocal is the latency of
// one.
template <typename Number>
void chain_result(benchmark::State& state, Number value) {
    benchmark::DoNotOptimize(value);
    state.SetItemsProcessed(state.iterations() * operations_per_run);
}

template <typename Number>
void BM_Add(benchmark::State& state) {
    const Number step = tiny<Number>();
    Number value = 1;
    for (auto _ : state) {
        for (int index = 0; index < operations_per_run; ++index) {
            value = value + step;
        }
    }
    chain_result(state, value);
}

template <typename Number>
void BM_Subtract(benchmark::State& state) {
    const Number step = tiny<Number>();
    // The value shrinks from 1 and would need 2^40 subtractions, about 1.1 * 10^12, to reach zero.
    Number value = 1;
    for (auto _ : state) {
        for (int index = 0; index < operations_per_run; ++index) {
            value = value - step;
        }
    }
    chain_result(state, value);
}

template <typename Number>
void BM_Multiply(benchmark::State& state) {
    const Number factor = near_one<Number>();
    // Set once, outside the timed loop: the chain runs on from one iteration to the next. A
    // billion multiplications bring it only to about 1.0009.
    Number value = 1;
    for (auto _ : state) {
        for (int index = 0; index < operations_per_run; ++index) {
            value = value * factor;
        }
    }
    chain_result(state, value);
}

template <typename Number>
void BM_Divide(benchmark::State& state) {
    const Number divisor = near_one<Number>();
    Number value = 1;
    for (auto _ : state) {
        for (int index = 0; index < operations_per_run; ++index) {
            value = value / divisor;
        }
    }
    chain_result(state, value);
}

template <typename Number>
void BM_FromInteger(benchmark::State& state) {
    std::int64_t integer = 123456789;
    for (auto _ : state) {
        for (int index = 0; index < operations_per_run; ++index) {
            // No conversion waits for the previous result, so these may overlap, unlike the
            // chains.
            Number value = Number(integer + index);
            benchmark::DoNotOptimize(value);
        }
    }
    state.SetItemsProcessed(state.iterations() * operations_per_run);
}

template <typename Number>
void BM_FromDouble(benchmark::State& state) {
    double input = 3.141593;
    for (auto _ : state) {
        for (int index = 0; index < operations_per_run; ++index) {
            // Marks the input as possibly changed on every pass; without it one conversion could
            // be done before the loop and its result reused.
            benchmark::DoNotOptimize(input);
            Number value = Number(input);
            benchmark::DoNotOptimize(value);
        }
    }
    state.SetItemsProcessed(state.iterations() * operations_per_run);
}

// The overloads let one benchmark template serve both types. This one follows the current rounding
// mode, to nearest unless it has been changed, so 372.123895 gives 372.
std::int64_t rounded(Hardware value) {
    return __builtin_llrintl(value);
}
std::int64_t rounded(Software value) {
    return value.round_to_int64();
}

template <typename Number>
void BM_RoundToInteger(benchmark::State& state) {
    Number input = Number(372.123895);
    for (auto _ : state) {
        for (int index = 0; index < operations_per_run; ++index) {
            benchmark::DoNotOptimize(input);
            std::int64_t value = rounded(input);
            benchmark::DoNotOptimize(value);
        }
    }
    state.SetItemsProcessed(state.iterations() * operations_per_run);
}

BENCHMARK(BM_Add<Hardware>);
BENCHMARK(BM_Add<Software>);
BENCHMARK(BM_Subtract<Hardware>);
BENCHMARK(BM_Subtract<Software>);
BENCHMARK(BM_Multiply<Hardware>);
BENCHMARK(BM_Multiply<Software>);
BENCHMARK(BM_Divide<Hardware>);
BENCHMARK(BM_Divide<Software>);
BENCHMARK(BM_FromInteger<Hardware>);
BENCHMARK(BM_FromInteger<Software>);
BENCHMARK(BM_FromDouble<Hardware>);
BENCHMARK(BM_FromDouble<Software>);
BENCHMARK(BM_RoundToInteger<Hardware>);
BENCHMARK(BM_RoundToInteger<Software>);

}  // namespace
}  // namespace quorvale
