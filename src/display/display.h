// The display: the mode switch, the surface fills and copies, the two presentations, the wait
// for vertical retrace, the 16-bit offset rule and the banded palette.
#pragma once

#include <cstdint>

#include "state/intro_state.h"

namespace luminax {

inline constexpr std::uint16_t letterbox_first_offset = 8000;  // row 25
inline constexpr std::uint16_t letterbox_bytes = 48000;        // rows 25 to 174

void set_mode_13h(IntroState& state);
void wait_retrace(IntroState& state);

// Waits for a retrace, then copies rows 25 to 174 of work to the screen.
void present_letterbox(IntroState& state);
// Waits for a retrace, then shows every second row and column of work's window as four tiles.
void present_quad(IntroState& state);

void copy_background_to_work(IntroState& state);
void copy_work_to_background(IntroState& state);
// Stores `value` at offsets 0 to 63,999; offsets from 64,000 up are left as they are.
void fill_surface(IntroState& state, SurfaceId surface, std::uint8_t value);

// (row x 320 + column) modulo 65,536, for every 16-bit row (negative rows included).
constexpr std::uint16_t row_offset(std::uint16_t row, std::uint16_t column) {
    return static_cast<std::uint16_t>((row << 8) + (row << 6) + column);
}

void set_dac_colour(IntroState& state, std::uint8_t index, std::uint8_t red, std::uint8_t green,
                    std::uint8_t blue);
// Programs entries 255 down to 1 so that an index reads as band (top 3 bits) and level.
void load_palette(IntroState& state);

}  // namespace luminax
