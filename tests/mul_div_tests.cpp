// The 128-bit-free multiply-divide against the definition of floor division, on every machine
// (a 32-bit one has no wider type to compare with), and against a 128-bit division where the
// compiler has one; then the retrace timing built on it, at the ends of its range.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "platform/export/export_frames.h"
#include "platform/pc/mul_div.h"
#include "platform/pc/vga_timing.h"

namespace luminax {
namespace {

constexpr std::uint64_t max64 = ~std::uint64_t{0};

std::uint64_t mul_mod(std::uint64_t x, std::uint64_t y, std::uint64_t prime) {
    return (x % prime) * (y % prime) % prime;  // prime < 2^32: the product fits
}

// q x c + r == a x b as 128-bit numbers, with r < c: compared modulo 2^64 and modulo three
// primes, whose product with 2^64 exceeds 2^128, so both sides (below 2^128) are equal.
bool is_floor_division(std::uint64_t a, std::uint64_t b, std::uint64_t c, QuotientRemainder qr) {
    if (qr.remainder >= c || qr.quotient * c + qr.remainder != a * b) {
        return false;
    }
    for (const std::uint64_t prime : {4'294'967'291ull, 4'294'967'279ull, 65'521ull}) {
        if ((mul_mod(qr.quotient, c, prime) + qr.remainder % prime) % prime !=
            mul_mod(a, b, prime)) {
            return false;
        }
    }
    return true;
}

// The largest a whose quotient floor(a x b / c) still fits in 64 bits.
std::uint64_t largest_fitting(std::uint64_t b, std::uint64_t c) {
    if (b <= c) {
        return max64;
    }
    // floor((2^64 x c - 1) / b), with (2^64 - 1) x c = q x b + r: q, plus one when the rest,
    // r + c - 1 (below 2b), reaches b.
    const QuotientRemainder qr = mul_div_with_remainder(max64, c, b);
    return qr.quotient + (qr.remainder >= b - c + 1 ? 1 : 0);
}

struct Divisors {
    std::uint64_t b;
    std::uint64_t c;
};

// The products and divisors the timing uses, and some that stress the long division: a
// divisor with its top bit set, one of 1, a product just past 2^64.
const Divisors divisors[] = {
    {vga::dots_per_frame * 1'000'000'000ull, vga::dot_clock_hz},
    {vga::dot_clock_hz, vga::dots_per_frame * 1'000'000'000ull},
    {vga::pit_hz, vga::pit_divisor * 1'000'000'000ull},
    {vga::dots_per_frame * 10, vga::dot_clock_hz},
    {audio_rate_hz * vga::dots_per_frame, vga::dot_clock_hz},
    {max64, max64},
    {max64, max64 - 1},
    {1ull << 63, (1ull << 63) + 1},
    {3, 1},
    {0xffff'ffffull, 0x1'0000'0001ull},
};

TEST(MulDiv, IsFloorDivisionOverTheWholeRangeOfEachUse) {
    std::mt19937_64 random(33);
    for (const Divisors& d : divisors) {
        const std::uint64_t top = largest_fitting(d.b, d.c);
        std::vector<std::uint64_t> as = {
            0, 1, 2, 0xffff'ffffull, 0x1'0000'0000ull, 0x1'0000'0001ull, top / 2, top - 1, top};
        for (int i = 0; i < 2000; ++i) {
            as.push_back(random() % top);
            as.push_back((random() >> (random() % 64)) % top);
        }
        for (const std::uint64_t a : as) {
            const QuotientRemainder qr = mul_div_with_remainder(a, d.b, d.c);
            ASSERT_TRUE(is_floor_division(a, d.b, d.c, qr))
                << a << " x " << d.b << " / " << d.c << " gave " << qr.quotient << " rest "
                << qr.remainder;
            EXPECT_EQ(mul_div_floor(a, d.b, d.c), qr.quotient);
            EXPECT_EQ(mul_div_ceil(a, d.b, d.c), qr.quotient + (qr.remainder != 0));
#ifdef __SIZEOF_INT128__
            __extension__ typedef unsigned __int128 Wide;
            EXPECT_EQ(qr.quotient, static_cast<std::uint64_t>(Wide{a} * d.b / d.c));
#endif
        }
        // One past the top the quotient no longer fits: its low 64 bits, as a cast of the
        // 128-bit quotient gives.
#ifdef __SIZEOF_INT128__
        if (top != max64) {
            __extension__ typedef unsigned __int128 Wide;
            for (const std::uint64_t a : {top + 1, max64}) {
                EXPECT_EQ(mul_div_floor(a, d.b, d.c),
                          static_cast<std::uint64_t>(Wide{a} * d.b / d.c));
            }
        }
#endif
    }
}

// Each retrace starts at the first nanosecond at which it has started, and the tick count is
// the same whether counted from retraces or from nanoseconds: at the start, around the
// first product past 64 bits (a retrace at 51,357, a nanosecond count past 7.3 x 10^11) and
// some centuries on.
TEST(MulDiv, RetraceTimingRoundTripsAtTheEndsOfItsRange) {
    for (const std::uint64_t first :
         {1ull, 51'300ull, 2'000'000'000ull, 1'000'000'000'000ull, 1'284'000'000'000ull}) {
        for (std::uint64_t n = first; n < first + 200; ++n) {
            const std::uint64_t ns = vga::retrace_start_ns(n);
            ASSERT_EQ(vga::retraces_started_by(ns), n) << n;
            ASSERT_EQ(vga::retraces_started_by(ns - 1), n - 1) << n;
        }
    }
    // Figures worked out by hand: the run's last retrace, 6002, starts at 6002 x 359,200 /
    // 25.175 MHz = 85.637275074... s, and 1,000 s hold 18,206.5 ticks of 1,193,182 / 65,536 Hz.
    EXPECT_EQ(vga::retrace_start_ns(6002), 85'637'275'075ull);
    EXPECT_EQ(vga::ticks_at_ns(1'000'000'000'000ull), 18'206ull);
    EXPECT_EQ(vga::retraces_started_by(85'637'275'074ull), 6001ull);
}

// The BIOS tick count at a retrace counts on by 0 or 1 a retrace past 43,040,439 retraces
// (about seven days), where n x 428,590,974,400 first needs more than 64 bits, and stays exact
// far beyond: 1,031,168,000 retraces hold 267,869,359 ticks exactly (the ratio in lowest
// terms).
TEST(MulDiv, TicksAtRetraceCountOnPastTheFirstProductBeyond64Bits) {
    for (const std::uint64_t first : {1ull, 43'040'339ull, 5'000'000'000ull}) {
        for (std::uint64_t n = first; n < first + 200; ++n) {
            const std::uint64_t step = vga::ticks_at_retrace(n + 1) - vga::ticks_at_retrace(n);
            ASSERT_LE(step, 1u) << n;
        }
    }
    for (const std::uint64_t times : {1ull, 100ull, 1'000'000ull}) {
        EXPECT_EQ(vga::ticks_at_retrace(times * 1'031'168'000ull), times * 267'869'359ull);
        EXPECT_EQ(vga::ticks_at_retrace(times * 1'031'168'000ull - 1), times * 267'869'359ull - 1);
    }
}

}  // namespace
}  // namespace luminax
