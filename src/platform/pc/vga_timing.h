// Timing of the emulated PC: the VGA's mode 13h retrace and the BIOS timer tick.
//
// Mode 13h scans 800 x 449 dots at 25.175 MHz, so a frame lasts 359,200 / 25,175,000 s
// (70.0863 Hz). The BIOS timer interrupt runs at 1,193,182 / 65,536 Hz (18.2065 ticks a
// second). Retrace n (n = 1, 2, ...) starts at n frames after program start; the tick count
// between retrace n and n + 1 is floor(n x 428,590,974,400 / 1,649,868,800,000), which is
// n frames expressed in ticks.
#pragma once

#include <cstdint>

#include "platform/pc/mul_div.h"

namespace luminax::vga {

inline constexpr std::uint64_t dot_clock_hz = 25'175'000;
inline constexpr std::uint64_t dots_per_frame = 359'200;  // 800 x 449
inline constexpr std::uint64_t pit_hz = 1'193'182;
inline constexpr std::uint64_t pit_divisor = 65'536;

// Ticks counted at the start of retrace n: floor(n x dots_per_frame x pit_hz /
// (dot_clock_hz x pit_divisor)), exact for every n (the product passes 64 bits after about
// seven days of retraces).
constexpr std::uint64_t ticks_at_retrace(std::uint64_t n) {
    return mul_div_floor(n, dots_per_frame * pit_hz, dot_clock_hz * pit_divisor);
}

// Start of retrace n in nanoseconds after program start, rounded up so that the retrace has
// begun at that instant.
constexpr std::uint64_t retrace_start_ns(std::uint64_t n) {
    return mul_div_ceil(n, dots_per_frame * 1'000'000'000ull, dot_clock_hz);
}

// The last retrace that has started at `ns` nanoseconds after program start (0 before the
// first one).
constexpr std::uint64_t retraces_started_by(std::uint64_t ns) {
    return mul_div_floor(ns, dot_clock_hz, dots_per_frame * 1'000'000'000ull);
}

// Ticks counted `ns` nanoseconds after program start.
constexpr std::uint64_t ticks_at_ns(std::uint64_t ns) {
    return mul_div_floor(ns, pit_hz, pit_divisor * 1'000'000'000ull);
}

static_assert(dots_per_frame * pit_hz == 428'590'974'400ull);
static_assert(dot_clock_hz * pit_divisor == 1'649'868'800'000ull);

}  // namespace luminax::vga
