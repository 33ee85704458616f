// Drawing: the ring sprite of the swarm's stars and of the credits' backdrop.
#include "drawing/rings.h"

#include "display/display.h"
#include "numbers/random.h"

namespace luminax {

namespace {
constexpr std::uint8_t o = 0;
constexpr std::uint8_t x = ring_ink;
}  // namespace

const std::array<std::uint8_t, 56> ring_sprite = {
    o, o, x, x, x, o, o,  //
    o, x, o, o, o, x, o,  //
    x, o, o, x, o, o, x,  //
    x, o, x, x, x, o, x,  //
    x, o, x, x, x, o, x,  //
    x, o, o, x, o, o, x,  //
    o, x, o, o, o, x, o,  //
    o, o, x, x, x, o, o,  //
};

void stamp_ring(IntroState& state, std::uint16_t row, std::uint16_t column) {
    if (row > 199) {
        return;
    }
    Surface& target = state.surface(state.stamp_target);
    std::uint16_t offset = row_offset(row, column);
    for (int line = 0; line < 8; ++line) {
        if (row + line > 199) {
            return;  // screen rows only grow, so no later line is drawn either
        }
        for (int c = 0; c < 7; ++c) {
            const std::uint8_t ink = ring_sprite[static_cast<std::size_t>(line * 7 + c)];
            if (ink != 0) {
                target[static_cast<std::uint16_t>(offset + c)] = ink;
            }
        }
        offset = static_cast<std::uint16_t>(offset + 320);
    }
}

void make_ring_field(IntroState& state) {
    state.stamp_target = SurfaceId::background;
    fill_surface(state, SurfaceId::background, 192);
    for (int i = 0; i < 2000; ++i) {
        const std::uint16_t column = random_below(state, 310);  // the column is drawn first
        const auto row = static_cast<std::uint16_t>(random_below(state, 150) + 25);
        stamp_ring(state, row, column);
    }
}

}  // namespace luminax
