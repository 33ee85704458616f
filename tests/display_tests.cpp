// The display: offsets, fills and copies, both presentations and the banded palette.
#include <gtest/gtest.h>

#include <cstdint>

#include "display/display.h"
#include "test_machine.h"

namespace luminax {
namespace {

using testing::IntroFixture;

// Checks the offset arithmetic as a plain function, then runs fills, copies, presentation and
// palette loading on an IntroFixture local to the test, so no state passes between tests. Pixels
// are written into the surfaces, a display function is called, and the result is read from another
// surface, from the screen or from the palette entries. The machine's counters of retraces and
// presentations let the tests pin the pacing along with the picture.
TEST(RowOffset, WrapsInSixteenBits) {
    struct Case {
        std::uint16_t row;
        std::uint16_t column;
        std::uint16_t offset;
    };
    // Row 255, column 319 gives 81,919, which less 65,536 is 16,383. Row 200 does not wrap: 64,000
    // is the first offset past the picture.
    for (const Case c : {Case{0, 0, 0}, Case{199, 319, 63999}, Case{200, 0, 64000},
                         Case{255, 319, 16383}, Case{25, 0, 8000}}) {
        EXPECT_EQ(row_offset(c.row, c.column), c.offset) << c.row << ", " << c.column;
    }
}

TEST(Surfaces, FillsAndCopiesStopAtThePicture) {
    IntroFixture f;
    IntroState& s = f.s();
    // These 1,536 bytes can be addressed but lie outside the picture. Each surface gets its own
    // marker, so a fill or copy that ran too far would replace it with another value. The counter
    // is 32-bit because a 16-bit one could never reach 65,536 and the loop would not end.
    for (std::uint32_t o = 64000; o < 65536; ++o) {
        s.background.bytes[o] = 0x11;
        s.work.bytes[o] = 0x22;
        s.light.bytes[o] = 0x33;
    }
    fill_surface(s, SurfaceId::background, 160);
    fill_surface(s, SurfaceId::light, 1);
    copy_background_to_work(s);
    EXPECT_EQ(s.work.bytes[0], 160);
    EXPECT_EQ(s.work.bytes[63999], 160);
    // Work changes from 160 to 7 before the copy back, so the background can only read 7 if that
    // copy really reached its last pixel.
    fill_surface(s, SurfaceId::work, 7);
    copy_work_to_background(s);
    EXPECT_EQ(s.background.bytes[63999], 7);
    for (std::uint32_t o = 64000; o < 65536; ++o) {
        ASSERT_EQ(s.background.bytes[o], 0x11) << o;
        ASSERT_EQ(s.work.bytes[o], 0x22) << o;
        ASSERT_EQ(s.light.bytes[o], 0x33) << o;
    }
}

TEST(Presentation, LetterboxShowsRows25To174AfterOneRetrace) {
    IntroFixture f;
    IntroState& s = f.s();
    fill_surface(s, SurfaceId::work, 5);
    // Three calls show that both counters rise by one per presentation.
    for (int i = 0; i < 3; ++i) {
        present_letterbox(s);
    }
    EXPECT_EQ(f.machine.retrace, 3u);
    EXPECT_EQ(f.machine.presentations, 3u);
    for (int row = 0; row < 200; ++row) {
        const std::uint8_t expected = (row >= 25 && row <= 174) ? 5 : 0;
        ASSERT_EQ(f.screen(row, 0), expected) << "row " << row;
        ASSERT_EQ(f.screen(row, 319), expected) << "row " << row;
    }
}

TEST(Presentation, QuadShowsEvenColumnsAboveAndOddColumnsBelow) {
    IntroFixture f;
    IntroState& s = f.s();
    // Even and odd columns hold different values, so each tile shows which columns it was built
    // from.
    for (int column = 0; column < 320; ++column) {
        f.work(25, column) = column % 2 == 0 ? 7 : 9;
        f.work(26, column) = 99;  // every second row is never shown
    }
    present_quad(s);
    EXPECT_EQ(f.machine.retrace, 1u);
    for (int column = 0; column < 320; ++column) {
        ASSERT_EQ(f.screen(25, column), 7) << column;
        ASSERT_EQ(f.screen(100, column), 9) << column;
    }
    // The screen is kept before the skipped row changes from 99 to 42; an equal screen afterwards
    // proves that row 26 has no influence at all.
    const auto screen_before = f.machine.screen_memory;
    for (int column = 0; column < 320; ++column) {
        f.work(26, column) = 42;
    }
    present_quad(s);
    EXPECT_EQ(f.machine.screen_memory, screen_before);
    EXPECT_EQ(f.screen(24, 0), 0);
    EXPECT_EQ(f.screen(175, 0), 0);
}

TEST(Presentation, QuadTilesTakeEverySecondRowAndColumn) {
    IntroFixture f;
    for (int row = 0; row < 200; ++row) {
        for (int column = 0; column < 320; ++column) {
            // Sideways neighbours differ by 1 and rows two apart by 14, so a wrong source pixel
            // shows. For k = 1, j = 3 the source is row 27, columns 6 and 7: 195 goes to screen
            // row 26, columns 3 and 163, and 196 to row 101, same columns.
            f.work(row, column) = static_cast<std::uint8_t>(row * 7 + column);
        }
    }
    present_quad(f.s());
    for (int k = 0; k < 75; ++k) {
        for (int j = 0; j < 160; ++j) {
            const std::uint8_t a = f.work(25 + 2 * k, 2 * j);
            const std::uint8_t b = f.work(25 + 2 * k, 2 * j + 1);
            ASSERT_EQ(f.screen(25 + k, j), a);
            ASSERT_EQ(f.screen(25 + k, 160 + j), a);
            ASSERT_EQ(f.screen(100 + k, j), b);
            ASSERT_EQ(f.screen(100 + k, 160 + j), b);
        }
    }
}

TEST(Palette, BandsReadAsHueAndLevel) {
    IntroFixture f;
    // The mode comes first because a BIOS mode set loads default colours, which would replace a
    // palette loaded earlier.
    f.machine.set_mode_13h();
    load_palette(f.s());
    struct Case {
        int index;
        std::uint8_t red, green, blue;
    };
    const Case cases[] = {
        {0, 0, 0, 0},     {1, 7, 7, 7},    {28, 61, 61, 61},  {29, 63, 63, 63},  {30, 63, 63, 63},
        {31, 63, 63, 63}, {32, 3, 0, 0},   {45, 29, 9, 0},    {63, 63, 60, 60},  {85, 45, 45, 15},
        {96, 0, 0, 0},    {110, 0, 28, 0}, {127, 60, 60, 60}, {160, 3, 0, 0},    {170, 23, 0, 0},
        {175, 33, 0, 0},  {192, 3, 0, 3},  {224, 0, 0, 3},    {255, 60, 60, 63},
    };
    const Palette6& p = f.machine.dac.entries();
    for (const Case& c : cases) {
        EXPECT_EQ(p[c.index * 3 + 0], c.red) << "entry " << c.index;
        EXPECT_EQ(p[c.index * 3 + 1], c.green) << "entry " << c.index;
        EXPECT_EQ(p[c.index * 3 + 2], c.blue) << "entry " << c.index;
    }
    // Within every band a higher level is at least as bright in every channel.
    for (int band = 0; band < 8; ++band) {
        // Comparison stays inside a band because brightness starts afresh at the next one: red
        // falls from 63 at entry 31 to 3 at entry 32. Band 0 starts by comparing entry 2 with
        // entry 1.
        for (int level = (band == 0 ? 2 : 1); level < 32; ++level) {
            const int index = band * 32 + level;
            for (int channel = 0; channel < 3; ++channel) {
                EXPECT_GE(p[index * 3 + channel], p[(index - 1) * 3 + channel])
                    << "entry " << index;
            }
        }
    }
}

}  // namespace
}  // namespace luminax
