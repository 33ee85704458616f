// The intro's state on demand: the numbers a viewer studies, read from the IntroState the host
// runs and from the emulated PC as they stood at one presentation, and their line in a state
// log (one line a presentation, columns for plotting).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/pc/run_measure.h"
#include "state/intro_state.h"

namespace luminax {

struct IntroReadout {
    std::uint64_t presentation = 0;   // from 1
    std::uint64_t retrace = 0;        // the retrace it was shown at
    std::uint16_t tick_word = 0;      // the BIOS tick word during that retrace
    std::uint16_t elapsed_ticks = 0;  // the intro's clock, which decides the scene and its phase
    Scene scene = Scene::prompt;

    // The swarm: the size of its circle (unsigned; 128 and more act as negative) and the angle
    // that turns its stars.
    std::uint8_t swarm_amplitude = 0;
    std::uint8_t swarm_angle = 0;
    // The blob scene: the top-left texel of each ball's texture (the first ball's row as
    // its angle and the amplitude give it).
    std::int16_t ball1_row = 0;
    std::int16_t ball1_column = 0;
    std::int16_t ball2_row = 0;
    std::int16_t ball2_column = 0;
    // The credits: the row of the top line and the record it shows (none before arming).
    std::int16_t scroll_position = 0;
    std::optional<int> credit_line;

    std::uint32_t random_seed = 0;  // the generator's state
};

// The readout of presentation `presentation` at `retrace` with the tick word `tick_word`,
// taken while `state` is as that presentation left it (a frame observer's on_presented).
IntroReadout read_intro(const IntroState& state, std::uint64_t presentation, std::uint64_t retrace,
                        std::uint16_t tick_word);

// Whether a scene shows the swarm, the balls of the blob scene, the scroller.
bool shows_swarm(Scene scene);
bool shows_balls(Scene scene);
bool shows_scroller(Scene scene);

// The state log's first line, naming its columns, after a '#'.
std::string state_log_header();
// The readout as one line of the log (no newline): the scene as one word, decimal numbers, the
// seed in hex, and '-' for the numbers of a scene not on show.
std::string state_log_line(const IntroReadout& readout);

}  // namespace luminax
