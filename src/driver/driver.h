// The intro driver, the top of the core: start-up, the fixed sequence of phases, the title and
// closing cards and the striped backdrop. The clock, the Escape test and the counted pause it
// shares with every subsystem live below, in state/pacing.h.
#pragma once

#include <cstdint>

#include "state/intro_state.h"

namespace luminax {

// Runs the whole intro on `state` (whose machine must be set) and ends with the machine's
// end of the run. Returns only if the machine's end_of_run returns.
void run_intro(IntroState& state);

// Fills background with 160 and writes 12 offsets of 224 every 29 offsets from 0 while at
// least 29 of the 64,000 remain: 2,206 diagonal stripes, offsets from 64,000 up untouched.
void make_stripes(IntroState& state);

}  // namespace luminax
