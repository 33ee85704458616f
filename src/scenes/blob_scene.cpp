// Scenes: the blob scene, the intro's typical frame.
//
// A frame starts from a fresh light field of level 1 and a copy of the background, adds one
// or two balls of light and lets the shading give every pixel its brightness from the light.
// The balls' motion advances once per frame while the phase lengths are counted in clock
// ticks, as on the original: a faster machine shows more frames and more motion.
#include "display/display.h"
#include "drawing/ball.h"
#include "drawing/rings.h"
#include "drawing/text.h"
#include "numbers/wave.h"
#include "scenes/effects.h"
#include "scenes/scenes.h"
#include "scenes/scroller.h"
#include "state/pacing.h"

namespace luminax {

namespace {

constexpr std::uint8_t caption_colour = 64;  // band 2, level 0

void move_first_ball(BlobMotion& m) {
    if ((m.ball1_direction & 1) == 0) {
        m.ball1_column = static_cast<std::int16_t>(m.ball1_column + 6);
        if (static_cast<std::uint16_t>(m.ball1_column) >= 184) {
            m.ball1_direction = 1;
        }
    } else {
        m.ball1_column = static_cast<std::int16_t>(m.ball1_column - 6);
        if (m.ball1_column < 6) {
            m.ball1_direction = 0;
        }
    }
}

// Four legs: right and down, left, right and up, left. The row changes before the column.
void move_second_ball(BlobMotion& m) {
    switch (m.ball2_state) {
        case 0:
            if (m.ball2_row <= 67) {
                m.ball2_row = static_cast<std::int16_t>(m.ball2_row + 4);
            }
            m.ball2_column = static_cast<std::int16_t>(m.ball2_column + 6);
            if (static_cast<std::uint16_t>(m.ball2_column) >= 184) {
                m.ball2_state = 1;
            }
            break;
        case 1:
            m.ball2_column = static_cast<std::int16_t>(m.ball2_column - 6);
            if (m.ball2_column < 6) {
                m.ball2_state = 2;
            }
            break;
        case 2:
            if (static_cast<std::uint16_t>(m.ball2_row) >= 4) {
                m.ball2_row = static_cast<std::int16_t>(m.ball2_row - 4);
            }
            m.ball2_column = static_cast<std::int16_t>(m.ball2_column + 6);
            if (static_cast<std::uint16_t>(m.ball2_column) >= 184) {
                m.ball2_state = 3;
            }
            break;
        default:
            m.ball2_column = static_cast<std::int16_t>(m.ball2_column - 6);
            if (m.ball2_column < 6) {
                m.ball2_state = 0;
            }
            break;
    }
}

}  // namespace

void run_blob_scene(IntroState& state) {
    BlobMotion& m = state.blob;
    for (;;) {
        fill_surface(state, SurfaceId::light, 1);
        copy_background_to_work(state);
        move_first_ball(m);
        move_second_ball(m);
        update_clock(state);
        // The intro's timeline: the credits follow the swarm's end, and the first ball
        // goes as the swarm thins out to four stars.
        if (state.elapsed_ticks > swarm_until_ticks) {
            draw_credits(state);
        } else if (state.elapsed_ticks <= few_stars_from_ticks) {
            m.ball1_angle = static_cast<std::uint8_t>(m.ball1_angle + 10);
            add_ball(state, static_cast<std::int16_t>(wave_row(state, m.ball1_angle) - 64),
                     m.ball1_column);
        }
        add_ball(state, m.ball2_row, m.ball2_column);
        shade_with_light(state);
        present_letterbox(state);
        if (escape_pressed(state) || state.elapsed_ticks >= state.blob_scene_limit) {
            return;
        }
    }
}

void start_opening_phase(IntroState& state) {
    state.text_target = SurfaceId::background;
    draw_big_text(state, 40, 120, "4K", caption_colour);
    draw_big_text(state, 80, 20, "LUMINAX", caption_colour);
    draw_big_text(state, 120, 60, "intro", caption_colour);
    run_blob_scene(state);
}

void start_credits_phase(IntroState& state) {
    make_ring_field(state);
    state.blob_scene_limit = credits_until_ticks;
    arm_credits(state);
    state.text_target = SurfaceId::work;
    run_blob_scene(state);
}

}  // namespace luminax
