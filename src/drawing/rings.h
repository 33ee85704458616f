// The ring sprite, stamped with transparency, and the field of 2,000 rings.
#pragma once

#include <array>
#include <cstdint>

#include "state/intro_state.h"

namespace luminax {

inline constexpr std::uint8_t ring_ink = 224;  // band 7, level 0

// 8 lines of 7 bytes, top line first; 0 is transparent.
extern const std::array<std::uint8_t, 56> ring_sprite;

// Stamps the sprite with its top-left pixel at (row, column) into stamp_target. A row above
// 199 (unsigned) draws nothing; lines below row 199 are dropped; columns wrap.
void stamp_ring(IntroState& state, std::uint16_t row, std::uint16_t column);

// background := colour 192 strewn with 2,000 rings at random places; stamp_target := background.
void make_ring_field(IntroState& state);

}  // namespace luminax
