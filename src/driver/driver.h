// The intro driver: start-up, the fixed sequence of phases, the title and closing cards, the
// striped backdrop, the clock, the Escape test and the counted pauses.
#pragma once

#include <cstdint>

#include "driver/intro_state.h"

namespace luminax {

// Runs the whole intro on `state` (whose machine must be set) and ends with the machine's
// end of the run. Returns only if the machine's end_of_run returns.
void run_intro(IntroState& state);

void update_clock(IntroState& state);
bool escape_pressed(IntroState& state);
void wait_frames(IntroState& state, std::uint16_t retraces);
void make_stripes(IntroState& state);

}  // namespace luminax
