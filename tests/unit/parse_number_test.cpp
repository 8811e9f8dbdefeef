#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "device/numeric_entry.hpp"
#include "device/real_text.hpp"

namespace quorvale {
namespace {

using namespace std::literals;

// Results are compared bit for bit (same_bits), which tells a negative zero from zero and
// catches a last-bit difference, and shown in full on a failure.
std::string hex(Real value) {
    return hexadecimal_text(value);
}

struct Case {
    std::string_view input;
    Real expected;
};

constexpr Real saturated = 0x8p+124_real;  // 2^127

void expect_cases(std::initializer_list<Case> cases) {
    for (const Case& entry : cases) {
        const Real actual = parse_number(entry.input);
        EXPECT_TRUE(same_bits(actual, entry.expected))
            << "input \"" << entry.input << "\": got " << hex(actual) << ", expected " << hex(entry.expected);
    }
}

TEST(ParseNumber, TextThatIsNotANumberReadsAsZeroAndTheRestOfTheLineIsIgnored) {
    expect_cases({
        {"", 0.0_real},
        {"abc", 0.0_real},
        {"-abc", -0.0_real},
        {"-", -0.0_real},
        {".", 0.0_real},
        {"-.", -0.0_real},
        {"e5", 0.0_real},
        {"12abc", 12.0_real},
        {"1 2", 1.0_real},
        {"- 5", -0.0_real},
        {"     7", 7.0_real},
        {"\t\n 7", 7.0_real},
        {"\r7", 0.0_real},
        {"1,5", 1.0_real},
        {"\0"sv
         "5"sv,
         0.0_real},  // a key without a character code before the digits
        {"12\0"sv
         "3"sv,
         12.0_real},
    });
}

TEST(ParseNumber, DecimalSyntaxWithPointSignAndExponent) {
    expect_cases({
        {"2.7", 0xa.ccccccccccccccdp-2_real},  // 27 / 10, rounded once
        {".5", 0.5_real},
        {"5.", 5.0_real},
        {"1.2.3", 0x9.99999999999999ap-3_real},  // 12 / 10
        {"-2.5e-1", -0.25_real},
        {"+5", 5.0_real},
        {"+-5", 0.0_real},
        {"0", 0.0_real},
        {"-0", -0.0_real},
        {"000.000", 0.0_real},
        {"0e9999", 0.0_real},
        {"007", 7.0_real},
        {"0.005", 0xa.3d70a3d70a3d70ap-11_real},  // 5 / 1000
        {"1e3", 1000.0_real},
        {"1E3", 1000.0_real},
        {"1d3", 1000.0_real},
        {"1D3", 1000.0_real},
        {"1e+2", 100.0_real},
        {"1e", 1.0_real},
        {"1e+", 1.0_real},
        {"1e-", 1.0_real},
        {"1e 5", 1.0_real},
        {"1e5x", 100000.0_real},
        {"1e2.5", 100.0_real},
        {"1.5e1", 15.0_real},
    });
}

TEST(ParseNumber, DigitsAfterTheEighteenthCountAsZeros) {
    expect_cases({
        {"12345678901234567890", 12345678901234567800.0_real},
        {"1234567890123456789e0", 1234567890123456780.0_real},
        {"123456789012345678.9", 123456789012345678.0_real},
        {"0.000123456789012345678999", 0x8.1742df0c05ba1fap-16_real},  // 123456789012345678 / 10^21
        {"0.1234567890123456789", 0xf.cd6e9ba37b2f85dp-7_real},        // 123456789012345678 / 10^18
    });
}

TEST(ParseNumber, MagnitudesBeyondTheRangeSaturateOrVanish) {
    expect_cases({
        {"1e4932", saturated},
        {"0.1e4933", saturated},
        {"-1e4932", -saturated},
        {"1e9999999", saturated},  // the exponent stops growing at 9999
        {"10000e4929", saturated},
        {"9.9e4931", 0xd.505d9d5bf6936e5p+16380_real},
        {"9.99e4931", 0xd.6f59cfa9996639dp+16380_real},
        {"1e-4934", 0.0_real},
        {"0.01e-4931", 0.0_real},
        {"-1e-4934", -0.0_real},
        {"1e-99999", 0.0_real},
        // The smallest magnitudes still above the flush threshold fall into the subnormal range.
        {"1e-4932", 0x2.61247c8f29357f0p-16385_real},
        {"7e-4932", 0x8.53ffb3f5103b3c9p-16384_real},
        // Here 10^4950 itself lies beyond the extended range; the value is taken as zero.
        {"123456789012345678e-4950", 0.0_real},
    });
}

// Up to 10^27 every power is exact and the result is the nearest extended value; beyond it
// the rounded table entries and the order of the products decide the last bit. The expected
// values follow that order of products, each rounded with exact rational arithmetic.
TEST(ParseNumber, PowersOfTenAreFormedFromTheRoundedTableInItsOrder) {
    expect_cases({
        {"1e27", 0xc.ecb8f27f4200f3ap+86_real},
        {"1e-27", 0x9.e74d1b791e07e48p-93_real},
        {"1e32", 0x9.dc5ada82b70b59ep+103_real},
        {"1e64", 0xc.2781f49ffcfa6d5p+209_real},
        {"1e128", 0x9.3ba47c980e98ce0p+422_real},
        {"1e256", 0xa.a7eebfb9df9de8ep+847_real},
        {"1e512", 0xe.319a0aea60e91c7p+1697_real},
        {"1e1024", 0xc.976758681750c17p+3398_real},
        {"1e2048", 0x9.e8b3b5dc53d5de5p+6800_real},
        {"1e4096", 0xc.46052028a20979bp+13603_real},
        {"1e-4096", 0xa.6dd04c8d2ce9fdep-13610_real},
        {"1e4100", 0xe.fb7941c199cc911p+13616_real},  // 10^4 x 10^4096, the large factor last
        {"1e-4100", 0x8.8b1c81e2a70bdf2p-13623_real},
        {"1e4500", 0xc.c910e78664e5137p+14945_real},
        {"9e-4600", 0x9.da965d8574e8bcep-15281_real},  // differs when 10^4096 is taken first
        {"1e300", 0xb.f21e44003acdd2dp+993_real},      // differs when the highest bit is taken first
        {"1e-300", 0xa.b70fe17c79ac6cap-1000_real},
        {"2.5e100", 0xb.6e0c377cfa2e12ep+330_real},
        {"3.141592653589793238e-5", 0x8.3c49821824674dap-18_real},
        {"123456789012345678e28", 0xd.d7093ce3318305ap+146_real},
        // Each of these is one unit in the last place away from the nearest extended value.
        {"1e33", 0xc.5371912364ce306p+106_real},
        {"123456789012345678e30", 0xa.cfff37917eae5c7p+153_real},
        {"123456789012345678e-40", 0xe.eccd744f5c259c2p-80_real},
    });
}

TEST(ParseNumber, RadixLiteralsAreSixteenBitTwosComplement) {
    expect_cases({
        {"&H1F", 31.0_real},
        {"&h1f", 31.0_real},
        {"&HFFFF", -1.0_real},
        {"&H7FFF", 32767.0_real},
        {"&H8000", -32768.0_real},
        {"&H10000", 0.0_real},
        {"&H0000000000001", 1.0_real},
        {"&HFG", 15.0_real},
        {"&H", 0.0_real},
        {"&17", 15.0_real},
        {"&O17", 15.0_real},
        {"&Q17", 15.0_real},
        {"&o17", 15.0_real},
        {"&177777", -1.0_real},
        {"&200000", 0.0_real},
        {"&B101", 5.0_real},
        {"&b1012", 5.0_real},
        {"&B", 0.0_real},
        {"&8", 0.0_real},
        {"&", 0.0_real},
        {"&x1", 0.0_real},
        {"  &H10", 16.0_real},
        {"-&H10", -0.0_real},
        {"+&H10", 0.0_real},
    });
}

}  // namespace
}  // namespace quorvale
