// The feedback blur and the light shading, on the surfaces the scenes use.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "display/display.h"
#include "scenes/effects.h"
#include "test_machine.h"

namespace luminax {
namespace {

using testing::IntroFixture;

// Pins the blur on flat input. The values fit an in-place average of the left, right, upper and
// lower pixel, rounded down, then less 1 unless that would turn a 1 into 0.
TEST(FeedbackBlur, FlatSurfacesSettleByTheirRules) {
    struct Case {
        std::uint8_t v;
        std::uint8_t first;  // row 10, column 0
        std::uint8_t rest;   // every other pixel of rows 10 to 189
    };
    // For 100, the first pixel sees four untouched neighbours: 400 / 4 - 1 = 99. The next already
    // reads that 99 on its left: 399 / 4 rounds to 99, less 1 is 98.
    for (const Case c : {Case{255, 254, 253}, Case{100, 99, 98}, Case{3, 2, 1}, Case{2, 1, 1},
                         Case{1, 1, 1}, Case{0, 0, 0}}) {
        IntroFixture f;
        fill_surface(f.s(), SurfaceId::work, c.v);
        feedback_blur(f.s());
        EXPECT_EQ(f.work(10, 0), c.first) << "v " << int{c.v};
        for (int row = 0; row < 200; ++row) {
            // Row 10 starts at column 1 because its first pixel has its own expected value, tested
            // above.
            for (int column = (row == 10 ? 1 : 0); column < 320; ++column) {
                const std::uint8_t expected = (row >= 10 && row <= 189) ? c.rest : c.v;
                ASSERT_EQ(f.work(row, column), expected)
                    << "v " << int{c.v} << " at " << row << ", " << column;
            }
        }
    }
}

TEST(FeedbackBlur, ASinglePixelSpreadsRightAndDown) {
    IntroFixture f;
    f.work(100, 160) = 224;
    feedback_blur(f.s());
    // Entry [0][0] is row 99, column 159. The pixel above the dot gets 224 / 4 - 1 = 55; the dot
    // itself then averages the new 55 above and 55 to the left: 110 / 4 rounds to 27, less 1 is
    // 26. Results feed later pixels, so the trail runs right and down.
    const std::uint8_t expected[4][4] = {
        {0, 55, 12, 2},
        {55, 26, 8, 1},
        {12, 8, 3, 1},
        {2, 1, 1, 0},
    };
    for (int row = 0; row < 200; ++row) {
        for (int column = 0; column < 320; ++column) {
            const bool inside = row >= 99 && row <= 102 && column >= 159 && column <= 162;
            const std::uint8_t e = inside ? expected[row - 99][column - 159] : 0;
            ASSERT_EQ(f.work(row, column), e) << row << ", " << column;
        }
    }
}

// Neighbours are taken by offset, not by column: column 319 is followed by column 0 of the next
// row. A blur that stopped at the row ends would leave both tested pixels 0.
TEST(FeedbackBlur, NeighboursRunThroughTheRowEnds) {
    IntroFixture right_edge;
    right_edge.work(100, 319) = 200;
    feedback_blur(right_edge.s());
    EXPECT_GT(right_edge.work(101, 0), 0);

    IntroFixture left_edge;
    left_edge.work(100, 0) = 200;
    feedback_blur(left_edge.s());
    EXPECT_GT(left_edge.work(99, 319), 0);
}

TEST(FeedbackBlur, NeverWrites255AndNeverTouchesTheOuterRows) {
    IntroFixture f;
    std::mt19937 random(7);
    // The fixed seed repeats the same noise on each run, and the many 255s, also in the border
    // rows that feed the blur, press on the upper limit.
    for (std::uint32_t o = 0; o < 65536; ++o) {
        f.s().work.bytes[o] = static_cast<std::uint8_t>(random() % 3 == 0 ? 255 : random());
    }
    const std::vector<std::uint8_t> before(f.s().work.bytes, f.s().work.bytes + 65536);
    for (int pass = 0; pass < 5; ++pass) {
        feedback_blur(f.s());
    }
    for (std::uint32_t o = 0; o < 65536; ++o) {
        if (o >= blur_first_offset && o <= blur_last_offset) {
            ASSERT_NE(f.s().work.bytes[o], 255) << o;
        } else {
            ASSERT_EQ(f.s().work.bytes[o], before[o]) << o;
        }
    }
}

// Light values that tell the sample apart by where it was read.
struct ShadingCase {
    const char* what;
    int row;
    int column;
    std::uint8_t v, right, below;
    std::uint8_t result;
};

TEST(LightShading, PicksTheSampleOnTheSideOfTheSmallerColour) {
    // Each result is the colour's top three bits plus the light sample, so 175 gives 160 + 5. A
    // difference to the right decides before the pixel below is looked at. The row 40 and row 160
    // cases sit on either side of offsets 12,800 and 51,200, where the vertical samples start and
    // stop.
    const ShadingCase cases[] = {
        {"flat", 100, 100, 160, 160, 160, 160 + 5},
        {"flat, own level dropped", 100, 100, 175, 175, 175, 160 + 5},
        {"right is larger", 100, 100, 160, 224, 0, 160 + 6},
        {"right is smaller", 100, 100, 224, 160, 0, 224 + 7},
        {"below is larger", 100, 100, 160, 160, 224, 160 + 8},
        {"below is smaller", 100, 100, 224, 224, 160, 224 + 9},
        {"below is larger, row 30", 30, 100, 160, 160, 224, 160},
        {"below is larger, row 40 column 0", 40, 0, 160, 160, 224, 160},
        {"below is larger, row 40 column 1", 40, 1, 160, 160, 224, 160 + 8},
        {"below is larger, row 41", 41, 100, 160, 160, 224, 160 + 8},
        {"below is smaller, row 160 column 0", 160, 0, 224, 224, 160, 224 + 12},
        {"below is smaller, row 160 column 1", 160, 1, 224, 224, 160, 224},
        {"below is smaller, row 174", 174, 100, 224, 224, 160, 224},
        {"colour 0", 100, 100, 0, 160, 224, 0},
    };
    for (const ShadingCase& c : cases) {
        IntroFixture f;
        const int o = c.row * 320 + c.column;
        f.s().work.bytes[o] = c.v;
        f.s().work.bytes[o + 1] = c.right;
        f.s().work.bytes[o + 320] = c.below;
        std::uint8_t* light = f.s().light.bytes;
        light[o] = 5;
        light[o - 40] = 6;
        light[o + 40] = 7;
        if (o >= 12800)
            light[o - 12800] = 8;
        // Row 174 would index 68,580, beyond the 65,536 bytes of the surface.
        if (o + 12800 < 65536)
            light[o + 12800] = 9;
        // Must follow the write above: for row 160, column 0 both hit offset 64,000, and the
        // expected 224 + 12 needs this value to win.
        light[64000] = 12;  // the byte after the picture, sampled from offset 51,200
        shade_with_light(f.s());
        EXPECT_EQ(f.s().work.bytes[o], c.result) << c.what;
    }
}

// A 0 pixel is not shaded itself, yet it counts as the smaller colour beside 160, which selects
// the sample 40 to the right.
TEST(LightShading, ZeroStillServesAsANeighbour) {
    IntroFixture f;
    const int o = 100 * 320 + 100;
    f.s().work.bytes[o] = 160;  // right and below are 0: right is smaller
    f.s().light.bytes[o + 40] = 17;
    shade_with_light(f.s());
    EXPECT_EQ(f.s().work.bytes[o], 160 + 17);
    EXPECT_EQ(f.s().work.bytes[o + 1], 0);
}

// Shading computed from an untouched copy of work, pixel by pixel.
std::vector<std::uint8_t> shaded_from_copy(const std::vector<std::uint8_t>& work,
                                           const std::uint8_t* light) {
    // Starting from the copy leaves zero pixels and the rows outside 25 to 174 as they were.
    std::vector<std::uint8_t> out = work;
    for (int o = 8000; o < 56000; ++o) {
        const int v = work[o];
        if (v == 0)
            continue;
        const int right = work[o + 1];
        const int below = work[o + 320];
        int sample;
        if (v != right) {
            sample = light[v < right ? o - 40 : o + 40];
        } else if (v == below) {
            sample = light[o];
        } else if (v < below) {
            // Offset 12,800 itself gets no light, although index 0 exists; sampling starts at
            // 12,801.
            sample = o <= 12800 ? 0 : light[o - 12800];
        } else {
            // Offset 51,200 still samples, reading index 64,000, so `light` must reach past the
            // picture's 64,000 bytes.
            sample = o > 51200 ? 0 : light[o + 12800];
        }
        out[o] = static_cast<std::uint8_t>((v & 0xe0) + sample);
    }
    return out;
}

// In-place shading matches only if each pixel is handled before its right and lower neighbours
// change, since it compares against their unshaded colours.
TEST(LightShading, InPlaceEqualsShadingFromACopy) {
    std::mt19937 random(11);
    // 160 and 175 differ as neighbours but share their top three bits; 31 is not 0, so it is
    // shaded, yet keeps nothing but the sample.
    const std::uint8_t colours[] = {0, 64, 160, 175, 224, 192, 31};
    for (int trial = 0; trial < 3; ++trial) {
        IntroFixture f;
        for (std::uint32_t o = 0; o < 65536; ++o) {
            // Runs of one colour make flat areas and edges both common.
            f.s().work.bytes[o] =
                random() % 4 == 0 ? colours[random() % 7] : f.s().work.bytes[o == 0 ? 0 : o - 1];
            // Samples below 32 fit under the three colour bits, so the sum peaks at 224 + 31 = 255
            // and cannot overflow the byte.
            f.s().light.bytes[o] = static_cast<std::uint8_t>(random() % 32);
        }
        const std::vector<std::uint8_t> before(f.s().work.bytes, f.s().work.bytes + 65536);
        const auto expected = shaded_from_copy(before, f.s().light.bytes);
        shade_with_light(f.s());
        const std::vector<std::uint8_t> after(f.s().work.bytes, f.s().work.bytes + 65536);
        EXPECT_EQ(after, expected) << "trial " << trial;
        // Rows 0 to 24 and all bytes from row 175 on stay unshaded; row 175 is still read as the
        // lower neighbour of row 174.
        for (int o = 0; o < 8000; ++o)
            ASSERT_EQ(after[o], before[o]);
        for (int o = 56000; o < 65536; ++o)
            ASSERT_EQ(after[o], before[o]);
    }
}

}  // namespace
}  // namespace luminax
