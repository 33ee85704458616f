// The ball of light: a 128 x 128 texture of light levels, added into the light surface.
#pragma once

#include <cstdint>

#include "state/intro_state.h"

namespace luminax {

inline constexpr int ball_size = 128;

// Builds the texture in state.texture: rings of radius 1 to 63 at levels 31 - r/2, then the
// single holes between rings filled from above.
void make_ball_texture(IntroState& state);

// Adds the texture into light with its top-left texel at (row, column), saturating at 31 and
// skipping zero texels. Offsets wrap; nothing is clipped.
void add_ball(IntroState& state, std::int16_t row, std::int16_t column);

}  // namespace luminax
