// Numbers: the 256-entry wave table and the operations built on it.
//
// Angles are bytes (256 steps a turn, wrapping); wave values are bytes centred on 127; the
// scaling is one signed 8 x 8-bit product and an arithmetic shift, so nothing here needs
// floating point and every result is the same on every machine.
#include "numbers/wave.h"

namespace luminax {

const std::array<std::uint8_t, 256> sine_table = {
    127, 130, 133, 136, 139, 143, 146, 149, 152, 155, 158, 161, 164, 167, 170, 173, 176, 179, 182,
    184, 187, 190, 193, 195, 198, 200, 203, 205, 208, 210, 213, 215, 217, 219, 221, 223, 225, 227,
    229, 231, 233, 235, 236, 238, 239, 241, 242, 243, 245, 246, 247, 248, 249, 250, 250, 251, 252,
    252, 253, 253, 253, 254, 254, 254, 254, 254, 254, 254, 253, 253, 252, 252, 251, 251, 250, 249,
    248, 247, 246, 245, 244, 243, 241, 240, 239, 237, 235, 234, 232, 230, 228, 226, 224, 222, 220,
    218, 216, 214, 211, 209, 207, 204, 202, 199, 196, 194, 191, 188, 186, 183, 180, 177, 174, 171,
    168, 165, 162, 159, 156, 153, 150, 147, 144, 141, 138, 135, 132, 129, 125, 122, 119, 116, 113,
    110, 107, 104, 101, 97,  94,  91,  88,  85,  83,  80,  77,  74,  71,  68,  65,  63,  60,  57,
    55,  52,  50,  47,  45,  43,  40,  38,  36,  34,  32,  30,  28,  26,  24,  22,  20,  19,  17,
    15,  14,  13,  11,  10,  9,   8,   7,   6,   5,   4,   3,   3,   2,   1,   1,   1,   0,   0,
    0,   0,   0,   0,   0,   1,   1,   1,   2,   2,   3,   4,   4,   5,   6,   7,   8,   9,   11,
    12,  13,  15,  16,  18,  19,  21,  23,  25,  27,  29,  31,  33,  35,  37,  39,  41,  44,  46,
    49,  51,  54,  56,  59,  62,  64,  67,  70,  73,  75,  78,  81,  84,  87,  90,  93,  96,  99,
    102, 105, 108, 111, 115, 118, 121, 124, 127,
};

std::uint8_t cosine_at(std::uint8_t angle) {
    const auto w =
        static_cast<std::uint8_t>(255 - sine_table[static_cast<std::uint8_t>(angle + 192)]);
    return w == 255 ? std::uint8_t{254} : w;
}

std::int16_t scale_by_amplitude(const IntroState& state, std::uint8_t v) {
    return scale_wave(v, state.swarm.amplitude);
}

std::int16_t scale_by_radius(std::uint8_t v, std::uint8_t radius) {
    return static_cast<std::int16_t>(64 + scale_wave(v, radius));
}

std::int16_t wave_row(const IntroState& state, std::uint8_t angle) {
    return static_cast<std::int16_t>(99 + scale_by_amplitude(state, sine_table[angle]));
}

ScreenPoint swarm_point(const IntroState& state, std::uint8_t angle) {
    return ScreenPoint{
        wave_row(state, angle),
        static_cast<std::int16_t>(159 + scale_by_amplitude(state, cosine_at(angle)))};
}

}  // namespace luminax
