// How fast the retraces come on the host's clock: 1/8, 1/4, 1/2, 1 or 2 times real time, as
// video players step it ([ and ], Backspace back to 1). The intro never sees the speed: its
// clock is the retrace count, so a run at any speed presents the same frames at the same
// retraces; only the host's time between two retraces is scaled, and the song's tempo with it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/pc/mul_div.h"
#include "platform/pc/vga_timing.h"

namespace luminax {

// `times` / `per` times real time: 1/4 is {1, 4}, 2 is {2, 1}.
struct PlaybackSpeed {
    std::uint8_t times = 1;
    std::uint8_t per = 1;
    friend bool operator==(const PlaybackSpeed&, const PlaybackSpeed&) = default;
};

inline constexpr PlaybackSpeed normal_speed{1, 1};
// Slowest first.
inline constexpr PlaybackSpeed speed_steps[] = {{1, 8}, {1, 4}, {1, 2}, {1, 1}, {2, 1}};

// The step below `speed` ([), held at 1/8; the step above (]), held at 2. A speed between
// steps goes to the nearest step on that side.
PlaybackSpeed slower(PlaybackSpeed speed);
PlaybackSpeed faster(PlaybackSpeed speed);

// "1/8", "1/4", "1/2", "1", "2".
std::string speed_text(PlaybackSpeed speed);
// "speed 1/4": the message a change of speed shows.
std::string speed_message(PlaybackSpeed speed);
// --speed's value: one of the steps, written as a fraction ("1/4") or a decimal ("0.25",
// ".25", "2.0"), compared exactly (no rounding: "0.3" is refused); none for anything else.
std::optional<PlaybackSpeed> speed_named(std::string_view text);
// "0.125, 0.25, 0.5, 1 or 2", for messages and help.
std::string speed_values_listed();

// The song's tempo factor: 0.25 at 1/4 (its pitch stays).
inline double tempo_factor(PlaybackSpeed speed) {
    return static_cast<double>(speed.times) / speed.per;
}

// Host nanoseconds from the start of one retrace to the start of the retrace `retraces`
// later, at `speed`, rounded up so that the retrace has begun at that instant (at 1 it is
// vga::retrace_start_ns).
constexpr std::uint64_t retrace_span_ns(std::uint64_t retraces, PlaybackSpeed speed) {
    return mul_div_ceil(retraces, vga::dots_per_frame * 1'000'000'000ull * speed.per,
                        vga::dot_clock_hz * speed.times);
}

// The retraces begun `ns` host nanoseconds after one began, at `speed` (the inverse of
// retrace_span_ns: the last retrace whose span fits in `ns`).
constexpr std::uint64_t retraces_begun_within(std::uint64_t ns, PlaybackSpeed speed) {
    return mul_div_floor(ns, vga::dot_clock_hz * speed.times,
                         vga::dots_per_frame * 1'000'000'000ull * speed.per);
}

static_assert(retrace_span_ns(1, normal_speed) == vga::retrace_start_ns(1));
static_assert(retrace_span_ns(70, {1, 2}) == vga::retrace_start_ns(140));

}  // namespace luminax
