// The intro's one pseudo-random generator: a 32-bit LCG, multiplier 134,775,813, increment 1.
#pragma once

#include <cstdint>

#include "state/intro_state.h"

namespace luminax {

// Steps random_seed once, then returns floor(seed x n / 2^32): 0 to n - 1, and 0 for n = 0.
// The result comes from the seed's high bits through the product, not from a remainder.
std::uint16_t random_below(IntroState& state, std::uint16_t n);

}  // namespace luminax
