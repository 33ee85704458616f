// Scenes: the swarm, sixteen ring-shaped stars trailing through the feedback blur.
//
// Each frame starts from the previous one, blurred and lowered, so every star drags a
// smeared trail. The circle's size (amplitude) and the stars' turn (phase) reverse after
// random runs of frames. The amplitude is compared here as an unsigned byte but read as a
// signed one by the wave scaling, so from 128 up the circle turns inside out and shrinks.
#include "display/display.h"
#include "drawing/rings.h"
#include "numbers/random.h"
#include "numbers/wave.h"
#include "scenes/effects.h"
#include "scenes/scenes.h"
#include "state/pacing.h"

namespace luminax {

namespace {

void step_amplitude(IntroState& state) {
    SwarmState& s = state.swarm;
    if (--s.amplitude_countdown == 0) {
        s.amplitude_growing ^= 1;
        s.amplitude_countdown = static_cast<std::uint8_t>(random_below(state, 80) + 30);
    }
    if ((s.amplitude_growing & 1) == 0) {
        if (s.amplitude >= 10) {
            s.amplitude = static_cast<std::uint8_t>(s.amplitude - 4);
            return;
        }
        s.amplitude_growing = 1;  // and grow at once, in this same frame
    }
    if (s.amplitude > 170) {
        s.amplitude_growing = 0;
    } else {
        s.amplitude = static_cast<std::uint8_t>(s.amplitude + 4);
    }
}

void step_phase(IntroState& state) {
    SwarmState& s = state.swarm;
    if (--s.phase_countdown == 0) {
        s.phase_increasing ^= 1;
        s.phase_countdown = static_cast<std::uint8_t>(random_below(state, 60) + 10);
    }
    s.phase = static_cast<std::uint8_t>((s.phase_increasing & 1) != 0 ? s.phase + 1 : s.phase - 1);
}

void stamp_star(IntroState& state, std::uint8_t angle) {
    const ScreenPoint p = swarm_point(state, angle);
    stamp_ring(state, static_cast<std::uint16_t>(p.row), static_cast<std::uint16_t>(p.column));
}

// Two running angles: u turns with the phase, d against it; the stars alternate between them.
void stamp_stars(IntroState& state, int count) {
    auto up = state.swarm.phase;
    auto down = static_cast<std::uint8_t>(255 - state.swarm.phase);
    stamp_star(state, up);
    for (int star = 2; star <= count; ++star) {
        if (star % 2 == 0) {
            down = static_cast<std::uint8_t>(down + 32);
            stamp_star(state, down);
        } else {
            up = static_cast<std::uint8_t>(up - 32);
            stamp_star(state, up);
        }
    }
}

}  // namespace

void run_swarm_scene(IntroState& state) {
    state.stamp_target = SurfaceId::work;
    for (;;) {
        step_amplitude(state);
        step_phase(state);
        update_clock(state);
        const std::uint16_t ticks = state.elapsed_ticks;
        copy_background_to_work(state);
        feedback_blur(state);
        stamp_stars(state,
                    ticks >= few_stars_from_ticks && ticks <= four_tiles_from_ticks ? 4 : 16);
        copy_work_to_background(state);
        if (ticks >= lit_swarm_from_ticks) {
            run_blob_scene(state);  // one frame: the opening's blob_scene_limit lies behind
        } else if (ticks >= four_tiles_from_ticks) {
            present_quad(state);
        } else {
            present_letterbox(state);
        }
        if (escape_pressed(state)) {
            return;
        }
        // After a blob frame this is the clock value that frame refreshed.
        if (state.elapsed_ticks > swarm_until_ticks) {
            return;
        }
    }
}

}  // namespace luminax
