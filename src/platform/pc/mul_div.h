// floor(a x b / c) and its ceiling on 64-bit integers, with no 128-bit type: 32-bit machines
// have none. The product is kept as two 64-bit halves and divided by shifts and subtractions.
#pragma once

#include <cstdint>

namespace luminax {

// The 128-bit product a x b as its high and low 64 bits.
struct WideProduct {
    std::uint64_t high = 0;
    std::uint64_t low = 0;
};

constexpr WideProduct multiply_wide(std::uint64_t a, std::uint64_t b) {
    constexpr std::uint64_t half = 0xffff'ffffull;
    const std::uint64_t a_low = a & half;
    const std::uint64_t a_high = a >> 32;
    const std::uint64_t b_low = b & half;
    const std::uint64_t b_high = b >> 32;
    const std::uint64_t low_low = a_low * b_low;
    const std::uint64_t high_low = a_high * b_low;
    const std::uint64_t low_high = a_low * b_high;
    // The middle column adds three 32-bit numbers: no overflow.
    const std::uint64_t middle = (low_low >> 32) + (high_low & half) + (low_high & half);
    return {a_high * b_high + (high_low >> 32) + (low_high >> 32) + (middle >> 32),
            (middle << 32) | (low_low & half)};
}

// A quotient and its remainder.
struct QuotientRemainder {
    std::uint64_t quotient = 0;
    std::uint64_t remainder = 0;
};

// floor(a x b / c) and (a x b) mod c, for c > 0. The quotient is exact whenever it fits in 64
// bits; past that it is its low 64 bits, as a 128-bit division cast to 64 bits gives.
constexpr QuotientRemainder mul_div_with_remainder(std::uint64_t a, std::uint64_t b,
                                                   std::uint64_t c) {
    const WideProduct product = multiply_wide(a, b);
    if (product.high == 0) {
        return {product.low / c, product.low % c};
    }
    // Long division of the low half, one bit at a time, after the high half's remainder; the
    // high half's own quotient lies above bit 63 and is dropped. The running remainder stays
    // below c, so doubling it overflows only when it is past c anyway.
    std::uint64_t remainder = product.high % c;
    std::uint64_t quotient = 0;
    for (int bit = 63; bit >= 0; --bit) {
        const bool carry = (remainder >> 63) != 0;
        remainder = (remainder << 1) | ((product.low >> bit) & 1);
        if (carry || remainder >= c) {
            remainder -= c;
            quotient |= std::uint64_t{1} << bit;
        }
    }
    return {quotient, remainder};
}

// floor(a x b / c), for c > 0 (see mul_div_with_remainder for a quotient past 64 bits).
constexpr std::uint64_t mul_div_floor(std::uint64_t a, std::uint64_t b, std::uint64_t c) {
    return mul_div_with_remainder(a, b, c).quotient;
}

// ceil(a x b / c), for c > 0.
constexpr std::uint64_t mul_div_ceil(std::uint64_t a, std::uint64_t b, std::uint64_t c) {
    const QuotientRemainder division = mul_div_with_remainder(a, b, c);
    return division.quotient + (division.remainder != 0 ? 1 : 0);
}

}  // namespace luminax
