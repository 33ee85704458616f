// The per-frame filters of the scenes: the swarm's feedback blur and the blob scene's light
// shading. Both work in place on work, in one ascending pass.
#pragma once

#include "state/intro_state.h"

namespace luminax {

inline constexpr std::uint16_t blur_first_offset = 3200;  // row 10
inline constexpr std::uint16_t blur_last_offset = 60799;  // row 189, column 319

// Each pixel of rows 10 to 189 becomes the mean of its four neighbours, lowered by one from 2
// up. Left and upper neighbours are already rewritten by this pass; the surface is one run of
// bytes, so column 0's left neighbour is column 319 of the row above.
void feedback_blur(IntroState& state);

// Rows 25 to 174: each non-zero pixel keeps its band and takes its level from light, read at
// the pixel in flat areas and 40 pixels or 40 rows away, on the smaller colour's side, at
// edges.
void shade_with_light(IntroState& state);

}  // namespace luminax
