// Big slanted block text drawn from the 8 x 8 font.
#pragma once

#include <cstdint>

#include "state/intro_state.h"

namespace luminax {

// Draws the zero-terminated `text` into the surface that text_target names, each set glyph
// bit as a 4 x 4 block leaning right, in cells of 40 columns by 32 rows. Rows above 199
// (unsigned, so negative rows too) draw nothing; glyph rows are clipped by start row + glyph
// row; block lines starting past offset 64,000 are dropped; columns and offsets wrap.
void draw_big_text(IntroState& state, std::uint16_t row, std::uint16_t column, const char* text,
                   std::uint8_t colour);

}  // namespace luminax
