// Effects: the feedback blur that smears the swarm's stars into trails.
//
// In place and ascending, so a value written at one pixel already feeds its right and lower
// neighbours in the same pass: trails spread further right and down than left and up. The
// "minus one" makes every trail fade a little with each frame it survives.
#include "scenes/effects.h"

namespace luminax {

void feedback_blur(IntroState& state) {
    std::uint8_t* w = state.work.bytes;
    for (int o = blur_first_offset; o <= blur_last_offset; ++o) {
        const unsigned sum = w[o - 320] + w[o - 1] + w[o + 1] + w[o + 320];
        unsigned v = sum >> 2;
        if (v >= 2) {
            --v;
        }
        w[o] = static_cast<std::uint8_t>(v);
    }
}

}  // namespace luminax
