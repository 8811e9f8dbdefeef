#pragma once

// A run of operations of the software extended real carried unpacked: sign, exponent and
// significand stay apart from one operation to the next, and no operation tests the range
// of its operands or of its result. Each operation rounds as SoftExtendedReal's rounds (to
// 64 bits, nearest, ties to even), with an exponent that has no bounds.
//
// That gives the x87's bits as long as every operand of the run is a normal number and no
// result leaves the normal range. Instead of testing that at every operation, each value
// carries a range code: the operands' exponents, taken from the bottom of a window, and
// ORed together through the run, so that one comparison at the end tells whether every
// operand lay in the window. The window, 2^-4095 to 2^4097, is narrow enough that a run
// which multiplies at most three operands together cannot leave the normal range; a run is
// held to that at compile time by UnpackedExponentBound. The two other cases that the unpacked operations leave to
// the general ones mark the code too: a difference that cancels to zero (or to less than
// the larger operand's last place), and an addend 64 places or more below the other.
//
// Where `exact()` is false the caller works the run again with SoftExtendedReal's own
// operations, which handle everything. Where it is true, every operation of the run gave
// the bits that the packed operation would have given.
//
// A caller that runs one run after another on the results of the last can test the
// operands' codes itself, once, and work the runs on tested() operands, which carry no
// code: a run's code then holds only its own operations' marks, and `exact_in_window()`
// tests those, the codes the caller kept, and the result's own place in the window, which
// makes the result a tested operand of the next run.

#include <bit>
#include <cstdint>
#include <type_traits>

#include "real/soft_extended_real.hpp"

namespace quorvale {

class UnpackedSoftReal {
public:
    using Soft = SoftExtendedReal;

    // How often an operation's exact result lies halfway between two neighbours, the one
    // case where rounding depends on the rounded value's last bit. Where ties are common,
    // the last bit is cleared by a select, which adds two operations to the operation's
    // latency; where the caller knows them to be rare, by a branch, which adds none.
    enum class Ties { common, rare };

    // The operands' exponent fields lie in [window_low, window_low + window_size).
    static constexpr std::uint32_t window_low = 0x3000;
    static constexpr std::uint32_t window_size = 0x2000;

    // The magnitude of an operand's unbiased exponent is at most operand_bound, and a result
    // whose bound stays within normal_bound lies in the normal range.
    static constexpr std::int32_t operand_bound = 4096;
    static constexpr std::int32_t normal_bound = 16382;

    UnpackedSoftReal() = default;

    // A value as the operand of a run; any bits, also a zero, a denormal, an infinity, a NaN
    // or an encoding the x87 refuses, whose code then falls outside the window.
    [[gnu::always_inline]] static constexpr UnpackedSoftReal operand(Soft value) {
        UnpackedSoftReal result;
        const std::uint32_t word = value.sign_exponent();
        result.sign_exponent_ = (word & Soft::exponent_mask) | ((word & Soft::sign_bit) << sign_shift);
        result.significand_ = value.significand();
        // An operand without its integer bit (a zero, a denormal or an unnormal) has the
        // top bit of ~significand >> 50 at the window's size; with it, that value lies within.
        static_assert(window_size == std::uint32_t{1} << 13);
        result.code_ = result.code_of_exponent() | static_cast<std::uint32_t>(~result.significand_ >> 50);
        return result;
    }

    // Whether every operation of the run that made this value gave the x87's bits.
    [[gnu::always_inline]] constexpr bool exact() const { return code_ < window_size; }

    // The code of an operand, for a caller that tests the range of a run's operands itself
    // (once for a whole run of steps, say) and works the run on them as tested().
    [[gnu::always_inline]] constexpr std::uint32_t code() const { return code_; }

    // The value as the operand of a run, with its range already tested by the caller: it
    // carries no code, so that the run's code holds only what its own operations mark.
    [[gnu::always_inline]] constexpr UnpackedSoftReal tested() const {
        UnpackedSoftReal result = *this;
        result.code_ = 0;
        return result;
    }

    // Whether the run gave the x87's bits, its operands' codes (those it did not carry)
    // lay in the window, and the result lies in the window too, so that it can be a tested
    // operand of the next run.
    [[gnu::always_inline]] constexpr bool exact_in_window(std::uint32_t operand_codes) const {
        return (code_ | operand_codes | code_of_exponent()) < window_size;
    }

    // The value in the x87's layout. Exact for an exact result, and for an operand whatever
    // its bits.
    [[gnu::always_inline]] constexpr Soft packed() const {
        // Bits 15 to 30 of the word are clear (the field is less than 2^15), so that the
        // sign comes down to the x87's place with one shift and one or.
        return Soft::from_parts(static_cast<std::uint16_t>(sign_exponent_ | (sign_exponent_ >> sign_shift)),
                                significand_);
    }

    [[gnu::always_inline]] friend constexpr UnpackedSoftReal operator*(UnpackedSoftReal left, UnpackedSoftReal right) {
        return multiply<Ties::common>(left, right);
    }

    // The product and the sum, rounded for ties of the given frequency.
    template <Ties ties>
    [[gnu::always_inline]] static constexpr UnpackedSoftReal multiply(UnpackedSoftReal left, UnpackedSoftReal right) {
        std::uint64_t high = 0, low = 0;
        soft_real_detail::multiply_wide(left.significand_, right.significand_, high, low);
        // The product of two significands in [2^63, 2^64) lies in [2^126, 2^128): normalised
        // on its top bit, it is rounded once. (The bit shifted in is added, not ORed, so
        // that the shift and the bit are one instruction, lea, on the step's chain.)
        UnpackedSoftReal result;
        // The fields add up, and so do the sign bits, into their exclusive or at the top bit:
        // in an exact run the sum of the fields never reaches it.
        std::uint32_t sign_exponent = left.sign_exponent_ + right.sign_exponent_ - Soft::exponent_bias;
        // The exponent is set in each way of the branch on the top bit rather than as a sum
        // with the bit: with the branch predicted, it is ready long before the product, and the
        // next addition's alignment, which waits for it, waits only for the significand.
        std::uint64_t normal_high = high, normal_low = low;
        if ((high >> 63) != 0) {
            sign_exponent += 1;
            keep_apart(sign_exponent);
        } else {
            normal_high = (high << 1) + (low >> 63);
            normal_low = low << 1;
        }
        result.sign_exponent_ = sign_exponent;
        result.code_ = left.code_ | right.code_;
        result.round<ties>(normal_high, normal_low);
        return result;
    }

    [[gnu::always_inline]] friend constexpr UnpackedSoftReal operator+(UnpackedSoftReal left, UnpackedSoftReal right) {
        return add<Ties::common>(left, right, 0);
    }
    [[gnu::always_inline]] friend constexpr UnpackedSoftReal operator-(UnpackedSoftReal left, UnpackedSoftReal right) {
        return add<Ties::common>(left, right, sign_bit);
    }
    template <Ties ties>
    [[gnu::always_inline]] static constexpr UnpackedSoftReal sum(UnpackedSoftReal left, UnpackedSoftReal right) {
        return add<ties>(left, right, 0);
    }

private:
    // The sign's place in sign_exponent_, the top bit, so that a product's sum of sign bits
    // leaves nothing above it, and a difference of two words has the fields' difference in
    // its low bits whatever the signs.
    static constexpr int sign_shift = 16;
    static constexpr std::uint32_t sign_bit = std::uint32_t{Soft::sign_bit} << sign_shift;
    static_assert(sign_bit == std::uint32_t{1} << 31);

    // Rounds high:low, with high's top bit set, to the significand, to nearest: half a last
    // place rounds up, and a tie then goes back to the even neighbour. (Fewer operations
    // hang on high this way than when the last bit takes part in the carry.)
    template <Ties ties>
    [[gnu::always_inline]] constexpr void round(std::uint64_t high, std::uint64_t low) {
        constexpr std::uint64_t half = std::uint64_t{1} << 63;
        significand_ = high + (low >> 63);
        if constexpr (ties == Ties::common) {
            if (low == half) {
                significand_ &= ~std::uint64_t{1};
            }
        } else {
            if (low == half) [[unlikely]] {
                significand_ &= ~std::uint64_t{1};
                keep_apart(significand_);
            }
        }
        if (significand_ == 0) [[unlikely]] {
            // All ones rounded up into the next binade.
            significand_ = Soft::integer_bit;
            sign_exponent_ += 1;
        }
    }

    // Keeps a value that one way of a branch changes from being merged with the other way's
    // into one expression of the branch's condition (a sum with a flag, or a select), which
    // would make it wait for the data that the branch tests. An empty assembler statement,
    // where there is one: the compiler cannot see through it, so the two ways stay two.
    template <typename Word>
    [[gnu::always_inline]] static constexpr void keep_apart(Word& value) {
#if defined(__GNUC__)
        if (!std::is_constant_evaluated()) {
            asm("" : "+r"(value));
        }
#else
        static_cast<void>(value);
#endif
    }

    [[gnu::always_inline]] constexpr std::uint32_t field() const {
        return sign_exponent_ & ~sign_bit;
    }
    [[gnu::always_inline]] constexpr std::uint32_t code_of_exponent() const {
        return field() - window_low;
    }

    template <Ties ties>
    [[gnu::always_inline]] static constexpr UnpackedSoftReal add(UnpackedSoftReal left, UnpackedSoftReal right,
                                                                 std::uint32_t negate_right) {
        right.sign_exponent_ ^= negate_right;
        // The larger field first: the fields compare as the words without their signs. (Of
        // equal fields, the difference below finds the larger significand.) Each order has
        // its own copy of the rest, so that neither has to move its values into the other's
        // registers.
        const std::uint32_t left_key = left.sign_exponent_ << 1, right_key = right.sign_exponent_ << 1;
        if (right_key > left_key) {
            return add_ordered<ties>(right, left);
        }
        return add_ordered<ties>(left, right);
    }

    // The sum of two values of the same or opposite signs, the larger field first.
    template <Ties ties>
    [[gnu::always_inline]] static constexpr UnpackedSoftReal add_ordered(UnpackedSoftReal left,
                                                                         UnpackedSoftReal right) {
        // The fields' difference, and in the top bit the signs' (which the shift and the code
        // below drop).
        const std::uint32_t distance = left.sign_exponent_ - right.sign_exponent_;
        // A distance of 64 or more marks the code; the shift is taken modulo 64 so that it is
        // defined for every distance.
        const std::uint32_t shift = distance & 63;
#if defined(__SIZEOF_INT128__) && !defined(__wasm__)
        // One double shift where the processor has one.
        const unsigned __int128 shifted = (static_cast<unsigned __int128>(right.significand_) << 64) >> shift;
        const std::uint64_t aligned = static_cast<std::uint64_t>(shifted >> 64);
        const std::uint64_t lost = static_cast<std::uint64_t>(shifted);
#else
        const std::uint64_t aligned = right.significand_ >> shift;
        const std::uint64_t lost = (right.significand_ << (63 - shift)) << 1;
#endif
        UnpackedSoftReal result;
        result.sign_exponent_ = left.sign_exponent_;
        result.code_ = left.code_ | right.code_;
        // The distance, 7 places up, reaches the window's size where it is 64 or more, and
        // stays below it, as an operand's code does, where it is less (no branch, no test).
        // The fields' difference is less than 2^15, so that shifted it stays within the word.
        static_assert(window_size == 64u << 7);
        result.code_ |= distance << 7;
        std::uint64_t high = 0, low = 0;
        if (((left.sign_exponent_ ^ right.sign_exponent_) & sign_bit) == 0) {
            high = left.significand_ + aligned;
            low = lost;
            if (high < aligned) {
                low = (high << 63) | (low >> 1) | (low & 1);
                high = (high >> 1) | Soft::integer_bit;
                result.sign_exponent_ += 1;
                keep_apart(result.sign_exponent_);
            }
        } else {
            low = 0 - lost;
            high = left.significand_ - aligned - (lost != 0);
            if (left.significand_ < aligned) [[unlikely]] {
                // Equal fields, and nothing lost: the right operand is the larger, and the
                // difference takes its sign.
                high = aligned - left.significand_;
                result.sign_exponent_ ^= sign_bit;
            }
            if ((high >> 63) == 0) {
                if ((high >> 62) != 0) [[likely]] {
                    // One place to normalise: always so where the operands lie two or more
                    // places apart, since the difference is then at least 2^62.
                    high = (high << 1) + (low >> 63);
                    low <<= 1;
                    result.sign_exponent_ -= 1;
                    keep_apart(result.sign_exponent_);
                } else {
                    // Operands at most one place apart, whose difference cancels further.
                    if (high == 0) [[unlikely]] {
                        result.code_ |= window_size;
                        high = Soft::integer_bit;
                    }
                    const int normalise = std::countl_zero(high);
                    high = (high << normalise) | ((low >> 1) >> (63 - normalise));
                    low <<= normalise;
                    result.sign_exponent_ -= static_cast<std::uint32_t>(normalise);
                }
            }
        }
        result.round<ties>(high, low);
        return result;
    }

    std::uint64_t significand_;
    // The exponent field in the low 15 bits, as the x87 keeps it, and the sign in the top bit.
    std::uint32_t sign_exponent_;
    std::uint32_t code_;
};

// The bound of the magnitude of every unbiased exponent in a run of unpacked operations,
// worked out from the operations alone: a run written once for any number type is worked
// with this type at compile time, and a run whose bound stays within normal_bound never
// leaves the normal range when its operands lie in the window.
class UnpackedExponentBound {
public:
    static constexpr UnpackedExponentBound operand() { return UnpackedExponentBound(UnpackedSoftReal::operand_bound); }
    constexpr std::int32_t bound() const { return bound_; }
    constexpr bool within_normal_range() const { return bound_ <= UnpackedSoftReal::normal_bound; }

    // A product's exponent is the sum of its operands' or one more, and one more again where
    // the rounding carries.
    friend constexpr UnpackedExponentBound operator*(UnpackedExponentBound left, UnpackedExponentBound right) {
        return UnpackedExponentBound(left.bound_ + right.bound_ + 2);
    }
    // A sum carries at most one place out of the larger operand's binade, and a difference
    // that the unpacked run keeps loses at most 64 places below it.
    friend constexpr UnpackedExponentBound operator+(UnpackedExponentBound left, UnpackedExponentBound right) {
        return UnpackedExponentBound((left.bound_ > right.bound_ ? left.bound_ : right.bound_) + 64);
    }
    friend constexpr UnpackedExponentBound operator-(UnpackedExponentBound left, UnpackedExponentBound right) {
        return left + right;
    }

private:
    explicit constexpr UnpackedExponentBound(std::int32_t bound) : bound_(bound) {}
    std::int32_t bound_;
};

}  // namespace quorvale
