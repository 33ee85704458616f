// The credits scroller: six lines of big text moving up one row a frame.
#pragma once

#include <array>
#include <cstdint>

#include "state/intro_state.h"

namespace luminax {

// 19 records back to back: length L, L character codes, a zero byte.
extern const std::array<std::uint8_t, 102> credit_lines;
inline constexpr std::uint8_t credits_colour = 64;  // band 2, level 0

// first_line := record 0; position and advance_budget stay as they are.
void arm_credits(IntroState& state);
// Once armed: moves up a row, draws six lines from first_line, and every 32 calls wraps the
// position and steps first_line on while the budget lasts. Before arming it does nothing.
void draw_credits(IntroState& state);
// The record after the one at `line`: its start plus its length plus 2.
const std::uint8_t* next_credit_line(const std::uint8_t* line);

}  // namespace luminax
