// The scenes: the blob scene (opening and credits phases) and the swarm scene.
#pragma once

#include "state/intro_state.h"

namespace luminax {

// Renders blob-scene frames until Escape or elapsed_ticks >= blob_scene_limit after a frame;
// always at least one frame.
void run_blob_scene(IntroState& state);
// The caption over the stripes in background, then the blob scene until 240 ticks.
void start_opening_phase(IntroState& state);
// The ring field in background, the scroller armed, then the blob scene until 1,535 ticks.
void start_credits_phase(IntroState& state);
// Sixteen counter-rotating stars trailing through the feedback blur until past 1,110 ticks.
void run_swarm_scene(IntroState& state);

}  // namespace luminax
