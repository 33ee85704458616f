// The wave table, its fixed-point scaling and the random generator, checked against the
// values the motion of the intro depends on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>

#include "numbers/random.h"
#include "numbers/wave.h"
#include "state/intro_state.h"

namespace luminax {
namespace {

TEST(WaveTable, HoldsOnePeriodAroundTheCentre) {
    EXPECT_EQ(sine_table[0], 127);
    EXPECT_EQ(sine_table[255], 127);
    EXPECT_EQ(sine_table[128], 125);
    EXPECT_EQ(sine_table[137], 97);
    EXPECT_EQ(*std::max_element(sine_table.begin(), sine_table.end()), 254);
    // Comparing the two conditions for equality tests both directions: 254 must fill entries 61 to
    // 67 and appear nowhere else, and 0 must do the same in entries 188 to 194.
    for (int i = 0; i < 256; ++i) {
        const bool at_peak = i >= 61 && i <= 67;
        const bool at_trough = i >= 188 && i <= 194;
        EXPECT_EQ(sine_table[i] == 254, at_peak) << "entry " << i;
        EXPECT_EQ(sine_table[i] == 0, at_trough) << "entry " << i;
    }
}

TEST(WaveTable, CosineNeverReaches255) {
    struct Case {
        std::uint8_t angle;
        std::uint8_t cosine;
    };
    // 0 and 3 read table entries 0 and 1, which would give 255 and 254.
    for (const Case c : {Case{0, 254}, Case{3, 254}, Case{5, 254}, Case{64, 128}, Case{128, 1},
                         Case{192, 130}, Case{249, 254}, Case{255, 254}}) {
        EXPECT_EQ(cosine_at(c.angle), c.cosine) << "angle " << int{c.angle};
    }
    // The counter is an int because a byte would wrap from 255 to 0 and the loop would not end.
    for (int a = 0; a < 256; ++a) {
        const std::uint8_t c = cosine_at(static_cast<std::uint8_t>(a));
        EXPECT_GE(c, 1);
        EXPECT_LE(c, 254);
    }
}

TEST(WaveScaling, ReadsTheAmplitudeAsASignedByte) {
    struct Case {
        std::uint8_t amplitude;
        std::uint8_t v;
        std::int16_t offset;
    };
    // The offsets are (v - 127) x amplitude / 128, rounded down. Amplitude 172 counts as 172 - 256
    // = -84, so v 254 gives 127 x -84 / 128 = -83.3, hence -84, while v 0 gives 83.3, hence 83.
    const Case cases[] = {
        {20, 0, -20},   {20, 1, -20},     {20, 127, 0},  {20, 254, 19},   {124, 254, 123},
        {124, 0, -124}, {128, 254, -127}, {128, 0, 127}, {172, 254, -84}, {172, 0, 83},
    };
    auto state = std::make_unique<IntroState>();
    for (const Case& c : cases) {
        state->swarm.amplitude = c.amplitude;
        EXPECT_EQ(scale_by_amplitude(*state, c.v), c.offset)
            << "amplitude " << int{c.amplitude} << ", v " << int{c.v};
    }
}

TEST(WaveScaling, ShiftFloorsTowardsMinusInfinity) {
    // (7 - 127) x 20 = -2,400 / 128 = -18.75, floored to -19; -2,540 gives -20, not -19.
    EXPECT_EQ(scale_wave(7, 20), -19);
    EXPECT_EQ(scale_wave(0, 20), -20);
    // -1 / 128 must become -1; a division that truncates would give 0.
    EXPECT_EQ(scale_wave(126, 1), -1);
}

// The results lie around 64. At radius 63, v 0 gives 64 - 63 = 1 and v 254 gives 64 + 62 = 126;
// rounding down makes the two sides uneven.
TEST(WaveScaling, RadiusKeepsTheBallTextureInside) {
    for (int v = 0; v <= 254; ++v) {
        const auto value = static_cast<std::uint8_t>(v);
        const std::int16_t wide = scale_by_radius(value, 63);
        EXPECT_GE(wide, 1);
        EXPECT_LE(wide, 126);
        EXPECT_EQ(scale_by_radius(value, 1), v < 127 ? 63 : 64) << "v " << v;
    }
}

TEST(WavePositions, SwarmPointsRunClockwise) {
    struct Case {
        std::uint8_t angle;
        std::int16_t row;
        std::int16_t column;
    };
    auto state = std::make_unique<IntroState>();  // amplitude 20
    // Rows grow downwards, so right, bottom, left, top is clockwise. The centre is row 99, column
    // 159, and amplitude 20 gives offsets from -20 to 19, hence rows 79 to 118.
    for (const Case c :
         {Case{0, 99, 178}, Case{64, 118, 159}, Case{128, 98, 139}, Case{192, 79, 159}}) {
        const ScreenPoint p = swarm_point(*state, c.angle);
        EXPECT_EQ(p.row, c.row) << "angle " << int{c.angle};
        EXPECT_EQ(p.column, c.column) << "angle " << int{c.angle};
        EXPECT_EQ(wave_row(*state, c.angle), c.row);
    }
    std::int16_t lowest = 1000;
    std::int16_t highest = -1000;
    for (int a = 0; a < 256; ++a) {
        const std::int16_t row = wave_row(*state, static_cast<std::uint8_t>(a)) - 64;
        lowest = std::min(lowest, row);
        highest = std::max(highest, row);
    }
    EXPECT_EQ(lowest, 15);
    EXPECT_EQ(highest, 54);
}

TEST(Random, DrawsFromTheHighBitsOfTheSteppedSeed) {
    struct Case {
        std::uint16_t n;
        std::uint16_t first_draw;
    };
    // The draw is n x stepped seed / 2^32, rounded down: 8C11261Bh is about 0.547 of the range, so
    // n 60 gives 32.8, hence 32. A bound of 0 yields 0 and still steps the seed.
    for (const Case c :
         {Case{60, 32}, Case{80, 43}, Case{310, 169}, Case{150, 82}, Case{0, 0}, Case{1, 0}}) {
        auto state = std::make_unique<IntroState>();
        EXPECT_EQ(random_below(*state, c.n), c.first_draw) << "n " << c.n;
        EXPECT_EQ(state->random_seed, 0x8C11261Bu) << "every draw steps the seed, n " << c.n;
    }
}

TEST(Random, TenDrawsFromTheInitialSeed) {
    // One state serves all ten draws, so this pins the sequence and not just single values.
    auto state = std::make_unique<IntroState>();
    const std::uint16_t expected[] = {54, 61, 78, 32, 14, 28, 95, 90, 3, 89};
    for (const std::uint16_t e : expected) {
        EXPECT_EQ(random_below(*state, 100), e);
    }
}

TEST(Random, StaysBelowTheBoundAtTheTopOfTheRange) {
    auto state = std::make_unique<IntroState>();
    // The seed that steps to FFFFFFFFh: (s x 134,775,813 + 1) = FFFFFFFFh mod 2^32.
    std::uint32_t inverse = 1;  // multiplicative inverse of the odd multiplier, by Newton steps
    // Each pass doubles the number of correct low bits. An odd multiplier guarantees one at the
    // start, so five passes reach all 32; the unsigned wrap-around supplies the mod 2^32.
    for (int i = 0; i < 5; ++i) {
        inverse *= 2u - 134775813u * inverse;
    }
    // Solves the step backwards: take off the 1 that is added last, then undo the multiplication.
    state->random_seed = (0xFFFFFFFFu - 1u) * inverse;
    EXPECT_EQ(random_below(*state, 65535), 65534);
    EXPECT_EQ(state->random_seed, 0xFFFFFFFFu);
}

}  // namespace
}  // namespace luminax
