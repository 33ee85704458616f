// The ring sprite and field, the ball texture and its addition into the light field.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <utility>

#include "display/display.h"
#include "drawing/ball.h"
#include "drawing/rings.h"
#include "numbers/random.h"
#include "test_machine.h"

namespace luminax {
namespace {

using testing::IntroFixture;

int count_changed(const Surface& s, std::uint8_t fill) {
    int n = 0;
    for (std::uint32_t o = 0; o < 65536; ++o) {
        n += s.bytes[o] != fill;
    }
    return n;
}

TEST(RingSprite, StampsTwentySixPixelsAndKeepsTheRest) {
    IntroFixture f;
    fill_surface(f.s(), SurfaceId::work, 33);
    for (std::uint32_t o = 64000; o < 65536; ++o)
        f.s().work.bytes[o] = 33;
    stamp_ring(f.s(), 100, 150);
    EXPECT_EQ(count_changed(f.s().work, 33), 26);
    // The sprite's middle: line 3 is x o x x x o x.
    const std::uint8_t line3[] = {224, 33, 224, 224, 224, 33, 224};
    for (int c = 0; c < 7; ++c) {
        EXPECT_EQ(f.work(103, 150 + c), line3[c]) << c;
    }
}

TEST(RingSprite, DropsRowsBelowThePictureAndWholeRingsAboveIt) {
    struct Case {
        std::uint16_t row;
        int lines_drawn;
    };
    // Pixels per sprite line: 3, 2, 3, 5, 5, 3, 2, 3.
    const int per_line[] = {3, 2, 3, 5, 5, 3, 2, 3};
    for (const Case c :
         {Case{200, 0}, Case{65535, 0}, Case{65529, 0}, Case{199, 1}, Case{193, 7}, Case{192, 8}}) {
        IntroFixture f;
        stamp_ring(f.s(), c.row, 100);
        int expected = 0;
        for (int line = 0; line < c.lines_drawn; ++line)
            expected += per_line[line];
        EXPECT_EQ(count_changed(f.s().work, 0), expected) << "row " << c.row;
    }
}

TEST(RingSprite, WrapsColumnsIntoTheNextRow) {
    IntroFixture f;
    stamp_ring(f.s(), 100, 318);
    // Line 3 (x o x x x o x): sprite columns 0 and 1 at 318, 319; 2 to 6 at 0 to 4 below.
    EXPECT_EQ(f.work(103, 318), 224);
    EXPECT_EQ(f.work(103, 319), 0);
    const std::uint8_t wrapped[] = {224, 224, 224, 0, 224};
    for (int c = 0; c < 5; ++c) {
        EXPECT_EQ(f.work(104, c), wrapped[c]) << c;
    }
}

TEST(RingField, IsBackdropAndRingInkOnly) {
    IntroFixture f;
    make_ring_field(f.s());
    EXPECT_EQ(f.s().stamp_target, SurfaceId::background);
    int rings = 0;
    for (std::uint32_t o = 0; o < 64000; ++o) {
        const std::uint8_t v = f.s().background.bytes[o];
        ASSERT_TRUE(v == 192 || v == 224) << o;
        rings += v == 224;
    }
    EXPECT_GT(rings, 20000);
    // Each ring takes two draws.
    auto fresh = std::make_unique<IntroState>();
    for (int i = 0; i < 4000; ++i)
        random_below(*fresh, 1);
    EXPECT_EQ(f.s().random_seed, fresh->random_seed);
}

class BallTexture : public ::testing::Test {
protected:
    void SetUp() override { make_ball_texture(f.s()); }
    std::uint8_t texel(int row, int column) { return f.s().texture[row * ball_size + column]; }
    // The first texel of `level` in reading order, (-1, -1) when there is none.
    std::pair<int, int> find_texel(std::uint8_t level) {
        for (int r = 0; r < ball_size; ++r) {
            for (int c = 0; c < ball_size; ++c) {
                if (texel(r, c) == level)
                    return {r, c};
            }
        }
        return {-1, -1};
    }
    IntroFixture f;
};

TEST_F(BallTexture, IsADiscBrightestInTheMiddle) {
    for (const auto& [r, c] : {std::pair{62, 63}, {62, 64}, {63, 63}, {63, 64}}) {
        EXPECT_EQ(texel(r, c), 31) << r << ", " << c;
    }
    EXPECT_EQ(texel(2, 54), 1);
    int nonzero = 0;
    int brightest = 0;
    for (int r = 0; r < ball_size; ++r) {
        for (int c = 0; c < ball_size; ++c) {
            const std::uint8_t t = texel(r, c);
            nonzero += t != 0;
            brightest += t == 31;
            if (r < 2 || r > 123 || c < 3 || c > 124) {
                ASSERT_EQ(t, 0) << r << ", " << c;
            }
        }
    }
    EXPECT_EQ(nonzero, 11662);
    EXPECT_EQ(brightest, 4);
}

TEST_F(BallTexture, AddsSaturatingAndSkipsZeroTexels) {
    fill_surface(f.s(), SurfaceId::light, 1);
    add_ball(f.s(), 0, 0);
    EXPECT_EQ(f.light(62, 63), 31);  // 1 + 31 capped
    EXPECT_EQ(f.light(2, 54), 2);
    EXPECT_EQ(f.light(0, 0), 1);
    EXPECT_EQ(f.light(130, 0), 1);

    // Two balls add up: find a texel of 10 and put both balls over it.
    const auto [row, column] = find_texel(10);
    ASSERT_GE(row, 0);
    fill_surface(f.s(), SurfaceId::light, 1);
    add_ball(f.s(), 50, 100);
    add_ball(f.s(), 50, 100);
    EXPECT_EQ(f.light(50 + row, 100 + column), 21);

    const auto [twenty_r, twenty_c] = find_texel(20);
    ASSERT_GE(twenty_r, 0);
    fill_surface(f.s(), SurfaceId::light, 20);
    add_ball(f.s(), 10, 10);
    EXPECT_EQ(f.light(10 + twenty_r, 10 + twenty_c), 31) << "20 + 20 saturates";
}

TEST_F(BallTexture, WrapsRowsAndOffsetsWithoutClipping) {
    // The second ball's lowest place stays inside the picture.
    fill_surface(f.s(), SurfaceId::light, 1);
    for (std::uint32_t o = 64000; o < 65536; ++o)
        f.s().light.bytes[o] = 1;
    add_ball(f.s(), 72, 187);
    std::uint32_t last = 0;
    for (std::uint32_t o = 0; o < 65536; ++o)
        if (f.s().light.bytes[o] != 1)
            last = o;
    EXPECT_LE(last, 63994u);

    // Eight rows lower, texture rows 120 to 123 land past the picture.
    fill_surface(f.s(), SurfaceId::light, 1);
    add_ball(f.s(), 80, 187);
    bool past_picture = false;
    for (std::uint32_t o = 64000; o < 65536; ++o)
        past_picture |= f.s().light.bytes[o] != 1;
    EXPECT_TRUE(past_picture);

    // At column 250 each texture row continues from column 319 into the next row.
    IntroFixture g;
    make_ball_texture(g.s());
    fill_surface(g.s(), SurfaceId::light, 1);
    add_ball(g.s(), 0, 250);
    for (int ty = 0; ty < ball_size; ++ty) {
        for (int tx = 0; tx < ball_size; ++tx) {
            const int o = ty * 320 + 250 + tx;
            const std::uint8_t t = g.s().texture[ty * ball_size + tx];
            const int expected = t == 0 ? 1 : std::min(31, 1 + t);
            ASSERT_EQ(g.s().light.bytes[o], expected) << ty << ", " << tx;
        }
    }
    EXPECT_GT(g.light(62, 0), 1) << "texel (61, 70) lands in column 0 of the next row";
}

}  // namespace
}  // namespace luminax
