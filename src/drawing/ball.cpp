// Drawing: the ball texture and its addition into the light field.
//
// The ball is drawn once, ring by ring from the centre out, each ring plotted point by point
// from the wave table; the light field is then only ever raised by adding the texture, so a
// frame costs no trigonometry at all.
#include "drawing/ball.h"

#include <cstring>

#include "display/display.h"
#include "numbers/wave.h"

namespace luminax {

void make_ball_texture(IntroState& state) {
    std::uint8_t* texels = state.texture;
    std::memset(texels, 0, ball_size * ball_size);
    int level = 31;
    for (int r = 1; r <= 63; ++r) {
        const auto radius = static_cast<std::uint8_t>(r);
        for (int a = 255; a >= 1; --a) {  // angle 0 is not plotted
            const auto angle = static_cast<std::uint8_t>(a);
            const int x = scale_by_radius(cosine_at(angle), radius);
            const int y = scale_by_radius(sine_table[angle], radius);
            const int t = x + (y - 1) * ball_size;
            texels[t] = static_cast<std::uint8_t>(level);
            // Filling the left neighbour closes the gaps between a ring's points.
            if (texels[t - 1] == 0) {
                texels[t - 1] = static_cast<std::uint8_t>(level);
            }
        }
        if (r % 2 == 1) {
            --level;
        }
    }
    for (int t = ball_size; t < ball_size * ball_size - ball_size; ++t) {
        if (texels[t] == 0 && texels[t - ball_size] != 0 && texels[t + ball_size] != 0) {
            texels[t] = texels[t - ball_size];
        }
    }
}

void add_ball(IntroState& state, std::int16_t row, std::int16_t column) {
    const std::uint8_t* texel = state.texture;
    Surface& light = state.light;
    auto o = row_offset(static_cast<std::uint16_t>(row), static_cast<std::uint16_t>(column));
    for (int ty = 0; ty < ball_size; ++ty) {
        for (int tx = 0; tx < ball_size; ++tx, ++texel) {
            if (*texel != 0) {
                const int sum = light[o] + *texel;
                light[o] = static_cast<std::uint8_t>(sum > 31 ? 31 : sum);
            }
            o = static_cast<std::uint16_t>(o + 1);
        }
        o = static_cast<std::uint16_t>(o + 192);
    }
}

}  // namespace luminax
