// The wave table and its fixed-point scaling: every circle, wave and the ball of light.
#pragma once

#include <array>
#include <cstdint>

#include "state/intro_state.h"

namespace luminax {

// One period of a sine around 127, stored exactly (no formula reproduces it); 0 to 254.
extern const std::array<std::uint8_t, 256> sine_table;

// 255 - sine_table[(i + 192) mod 256], with 255 replaced by 254: 1 to 254.
std::uint8_t cosine_at(std::uint8_t angle);

// ((v - 127) as int8) x (m as int8), shifted right arithmetically by 7 (floor of /128).
constexpr std::int16_t scale_wave(std::uint8_t v, std::uint8_t multiplier) {
    const auto d = static_cast<std::int8_t>(static_cast<std::uint8_t>(v - 127));
    const auto m = static_cast<std::int8_t>(multiplier);
    return static_cast<std::int16_t>((d * m) >> 7);
}

// scale_wave by the swarm amplitude, read as a signed byte (128 to 172 act as -128 to -84).
std::int16_t scale_by_amplitude(const IntroState& state, std::uint8_t v);
// 64 + scale_wave(v, r).
std::int16_t scale_by_radius(std::uint8_t v, std::uint8_t radius);
// 99 + scale_by_amplitude(sine_table[i]).
std::int16_t wave_row(const IntroState& state, std::uint8_t angle);

struct ScreenPoint {
    std::int16_t row = 0;
    std::int16_t column = 0;
};

// A point of the circle around row 99, column 159 whose size is the swarm amplitude; angles
// grow clockwise from the rightmost point.
ScreenPoint swarm_point(const IntroState& state, std::uint8_t angle);

}  // namespace luminax
