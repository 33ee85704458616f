// Drawing: the ring sprite of the swarm's stars and of the credits' backdrop.
#include "drawing/rings.h"

#include <bit>
#include <cstring>

#include "display/display.h"
#include "numbers/random.h"

namespace luminax {

namespace {

constexpr std::uint8_t o = 0;
constexpr std::uint8_t x = ring_ink;

constexpr std::array<std::uint8_t, 56> sprite = {
    o, o, x, x, x, o, o,  //
    o, x, o, o, o, x, o,  //
    x, o, o, x, o, o, x,  //
    x, o, x, x, x, o, x,  //
    x, o, x, x, x, o, x,  //
    x, o, o, x, o, o, x,  //
    o, x, o, o, o, x, o,  //
    o, o, x, x, x, o, o,  //
};

// Each sprite line as the eight bytes from its offset on (the eighth is never ink): its ink,
// and a mask of the bytes the ink covers.
struct LineBits {
    std::uint64_t ink = 0;
    std::uint64_t mask = 0;
};

constexpr int byte_shift(std::size_t c) {
    return static_cast<int>(std::endian::native == std::endian::little ? 8 * c : 8 * (7 - c));
}

constexpr std::array<LineBits, 8> line_bits = [] {
    std::array<LineBits, 8> bits{};
    for (std::size_t line = 0; line < 8; ++line) {
        for (std::size_t c = 0; c < 7; ++c) {
            const std::uint64_t ink = sprite[line * 7 + c];
            bits[line].ink |= ink << byte_shift(c);
            bits[line].mask |= (ink != 0 ? std::uint64_t{0xff} : 0) << byte_shift(c);
        }
    }
    return bits;
}();

}  // namespace

const std::array<std::uint8_t, 56> ring_sprite = sprite;

void stamp_ring(IntroState& state, std::uint16_t row, std::uint16_t column) {
    if (row > 199) {
        return;
    }
    std::uint8_t* target = state.surface(state.stamp_target).bytes;
    std::uint16_t offset = row_offset(row, column);
    // Screen rows only grow, so the lines that fall below row 199 are the last ones.
    const int lines = row > 192 ? 200 - row : 8;
    for (int line = 0; line < lines; ++line) {
        if (offset <= 65536 - 8) {
            // Eight bytes at once, the transparent ones written back as they were.
            const LineBits& bits = line_bits[static_cast<std::size_t>(line)];
            std::uint64_t pixels = 0;
            std::memcpy(&pixels, target + offset, 8);
            pixels = (pixels & ~bits.mask) | bits.ink;
            std::memcpy(target + offset, &pixels, 8);
        } else {
            for (int c = 0; c < 7; ++c) {  // the line wraps at 65,536
                const std::uint8_t ink = sprite[static_cast<std::size_t>(line * 7 + c)];
                if (ink != 0) {
                    target[static_cast<std::uint16_t>(offset + c)] = ink;
                }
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
