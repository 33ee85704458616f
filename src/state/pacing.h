// The intro's pacing services: the clock, the Escape test and the counted pause. They sit just
// above the intro's state, below every subsystem, so that scenes and music can pace themselves
// without seeing the driver's sequence.
#pragma once

#include <cstdint>

#include "state/intro_state.h"

namespace luminax {

// elapsed_ticks <- (tick word - clock_start) modulo 65,536: the unsigned 16-bit difference, so
// a tick word that wrapped past 65,535 still counts on (clock_start 65,500, word 100 -> 136).
void update_clock(IntroState& state);

// One read of the keyboard port: true exactly when it holds 01h, Escape's make code. A
// release (81h) or any other key's byte makes it false again.
bool escape_pressed(IntroState& state);

// Waits up to `retraces` vertical retraces, testing Escape after each; returns after the
// first retrace that finds Escape held. The count is 16-bit and decremented after the wait,
// so wait_frames(1) waits exactly one retrace and wait_frames(0) waits 65,536 (the count
// wraps), as the original loop did; the intro itself passes only 80, 90 and 200.
void wait_frames(IntroState& state, std::uint16_t retraces);

}  // namespace luminax
