// Effects: light shading, which makes the blob scene look lit.
//
// The neighbours compared (right and below) lie ahead of the ascending pass and are still
// unshaded, so the in-place pass equals shading from an untouched copy. The horizontal
// samples have no guard (they read into the neighbouring rows); the two vertical guards are
// not mirror images: upward is cut for o <= 12,800, downward for o > 51,200, and the pixel at
// 51,200 samples light offset 64,000, outside the picture.
#include "scenes/effects.h"

#include "display/display.h"

namespace luminax {

namespace {
constexpr int shade_first = letterbox_first_offset;
constexpr int shade_last = letterbox_first_offset + letterbox_bytes - 1;
constexpr int forty_rows = 40 * 320;
}  // namespace

void shade_with_light(IntroState& state) {
    std::uint8_t* w = state.work.bytes;
    const std::uint8_t* light = state.light.bytes;
    for (int o = shade_first; o <= shade_last; ++o) {
        const std::uint8_t v = w[o];
        if (v == 0) {
            continue;
        }
        const std::uint8_t right = w[o + 1];
        std::uint8_t sample;
        if (v < right) {
            sample = light[o - 40];
        } else if (v > right) {
            sample = light[o + 40];
        } else {
            const std::uint8_t below = w[o + 320];
            if (v == below) {
                sample = light[o];
            } else if (v < below) {
                sample = o <= forty_rows ? std::uint8_t{0} : light[o - forty_rows];
            } else {
                sample = o > 51200 ? std::uint8_t{0} : light[o + forty_rows];
            }
        }
        w[o] = static_cast<std::uint8_t>((v & 0xe0) + sample);
    }
}

}  // namespace luminax
