// Numbers: random draws. The generator is never reseeded, so a run's values are always the
// same sequence; only how many the swarm takes before the ring field can differ.
#include "numbers/random.h"

namespace luminax {

std::uint16_t random_below(IntroState& state, std::uint16_t n) {
    state.random_seed = state.random_seed * 134'775'813u + 1u;
    return static_cast<std::uint16_t>((std::uint64_t{state.random_seed} * n) >> 32);
}

}  // namespace luminax
