// The scenes: the blob scene (opening and credits phases) and the swarm scene.
#pragma once

#include "state/intro_state.h"

namespace luminax {

// The scenes' moments on the intro's clock, in elapsed ticks. The opening's blob scene runs
// until opening_until_ticks (IntroState's first blob_scene_limit).
// From here the swarm stamps 4 stars; up to here the blob scene draws its first ball.
inline constexpr std::uint16_t few_stars_from_ticks = 410;
inline constexpr std::uint16_t four_tiles_from_ticks = 590;  // 16 stars again after it
inline constexpr std::uint16_t lit_swarm_from_ticks = 765;   // the swarm in the blob scene
// The swarm ends once past it; past it the blob scene draws the credits.
inline constexpr std::uint16_t swarm_until_ticks = 1110;
inline constexpr std::uint16_t credits_until_ticks = 1535;  // the credits' blob scene limit

// Renders blob-scene frames until Escape or elapsed_ticks >= blob_scene_limit after a frame;
// always at least one frame.
void run_blob_scene(IntroState& state);
// The caption over the stripes in background, then the blob scene until opening_until_ticks.
void start_opening_phase(IntroState& state);
// The ring field in background, the scroller armed, then the blob scene until credits_until_ticks.
void start_credits_phase(IntroState& state);
// Sixteen counter-rotating stars trailing through the feedback blur until past swarm_until_ticks.
void run_swarm_scene(IntroState& state);

}  // namespace luminax
