// Big slanted text: block shape, clipping by glyph row, the 64,000 line rule and wrapping.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "display/display.h"
#include "drawing/font.h"
#include "drawing/text.h"
#include "test_machine.h"

namespace luminax {
namespace {

using testing::IntroFixture;

constexpr std::uint8_t ink = 5;

// Every offset of `surface` that differs from `fill`.
std::set<std::uint32_t> changed(const Surface& surface, std::uint8_t fill = 0) {
    std::set<std::uint32_t> result;
    for (std::uint32_t o = 0; o < 65536; ++o) {
        if (surface.bytes[o] != fill) {
            result.insert(o);
        }
    }
    return result;
}

struct Run {
    int row;
    int first_column;
    int length;
};

std::set<std::uint32_t> offsets_of(const std::vector<Run>& runs) {
    std::set<std::uint32_t> result;
    for (const Run& r : runs) {
        for (int i = 0; i < r.length; ++i) {
            result.insert(static_cast<std::uint32_t>(r.row * 320 + r.first_column + i));
        }
    }
    return result;
}

// Offsets of rows first..last (inclusive) that are in `offsets`.
std::set<std::uint32_t> in_rows(const std::set<std::uint32_t>& offsets, int first, int last) {
    std::set<std::uint32_t> result;
    for (const std::uint32_t o : offsets) {
        if (o >= static_cast<std::uint32_t>(first * 320) &&
            o < static_cast<std::uint32_t>((last + 1) * 320)) {
            result.insert(o);
        }
    }
    return result;
}

TEST(BigText, BlocksLeanRightWithAOnePixelGap) {
    ASSERT_EQ(font_8x8[static_cast<unsigned char>('\\')][0], 0xc0)
        << "the test relies on the PC font's backslash";
    IntroFixture f;
    draw_big_text(f.s(), 10, 100, "\\", ink);
    // Glyph row 0 has bits 7 and 6: two blocks, 5 columns apart; glyph row 1 starts at row 14.
    const auto expected = offsets_of({{10, 100, 4},
                                      {11, 99, 4},
                                      {12, 98, 4},
                                      {13, 97, 4},
                                      {10, 105, 4},
                                      {11, 104, 4},
                                      {12, 103, 4},
                                      {13, 102, 4}});
    EXPECT_EQ(in_rows(changed(f.s().work), 10, 13), expected);
    EXPECT_TRUE(in_rows(changed(f.s().work), 0, 9).empty());
    EXPECT_EQ(f.work(10, 104), 0) << "the gap between two set bits";
}

TEST(BigText, ABlockAtColumnZeroContinuesOnTheRowAbove) {
    IntroFixture f;
    draw_big_text(f.s(), 50, 0, "\\", ink);
    const auto drawn = changed(f.s().work);
    for (const std::uint32_t o : offsets_of({{50, 0, 4},
                                             {50, 319, 1},
                                             {51, 0, 3},
                                             {51, 318, 2},
                                             {52, 0, 2},
                                             {52, 317, 3},
                                             {53, 0, 1}})) {
        EXPECT_TRUE(drawn.count(o)) << "row " << o / 320 << " column " << o % 320;
    }
    EXPECT_FALSE(drawn.count(50 * 320 + 318));
    EXPECT_FALSE(drawn.count(49 * 320 + 319));
}

TEST(BigText, ClipsByGlyphRowAndByTheLineRule) {
    struct Case {
        std::uint16_t row;
        std::uint16_t column;
        std::set<std::uint32_t> exactly;  // empty: see the checks below
    };
    // Start row 199 keeps glyph row 0 and of each block its top line, except that a block at
    // column 0 or 1 also draws its second line, which starts at 63,999 or 64,000.
    const Case cases[] = {
        {199,
         0,
         {63680, 63681, 63682, 63683, 63999, 64000, 64001, 64002,  //
          63685, 63686, 63687, 63688}},
        {199,
         1,
         {63681, 63682, 63683, 63684, 64000, 64001, 64002, 64003,  //
          63686, 63687, 63688, 63689}},
        {199, 100, {63780, 63781, 63782, 63783, 63785, 63786, 63787, 63788}},
    };
    for (const Case& c : cases) {
        IntroFixture f;
        draw_big_text(f.s(), c.row, c.column, "\\", ink);
        EXPECT_EQ(changed(f.s().work), c.exactly) << "row " << c.row << " column " << c.column;
    }
}

TEST(BigText, LowStartRowsWrapIntoTheTopRows) {
    // Code 8 has bit 7 set in every glyph row.
    for (int g = 0; g < 8; ++g) {
        ASSERT_TRUE(font_8x8[8][g] & 0x80);
    }
    const char text[] = {8, 0};
    {
        // Glyph rows 0 and 1 in rows 192 to 199; rows 2 and 3 start past 64,000 and are
        // dropped; rows 4 to 7 wrap into rows 3 to 18, starting at column 164.
        IntroFixture f;
        draw_big_text(f.s(), 192, 100, text, ink);
        const auto drawn = changed(f.s().work);
        EXPECT_TRUE(in_rows(drawn, 0, 2).empty());
        EXPECT_TRUE(in_rows(drawn, 19, 191).empty());
        EXPECT_FALSE(in_rows(drawn, 192, 199).empty());
        for (int c = 164; c < 168; ++c) {
            EXPECT_EQ(f.work(3, c), ink);
        }
        EXPECT_EQ(f.work(3, 163), 0);
        EXPECT_LT(*drawn.rbegin(), 64000u) << "nothing past the picture";
    }
    {
        // From row 195 the last three glyph rows are dropped: the wrapped part ends at row 9.
        IntroFixture f;
        draw_big_text(f.s(), 195, 100, text, ink);
        const auto drawn = changed(f.s().work);
        EXPECT_FALSE(in_rows(drawn, 2, 9).empty());
        EXPECT_TRUE(in_rows(drawn, 10, 194).empty());
    }
}

TEST(BigText, DrawsNothingForAnEmptyTextOrARowOffThePicture) {
    struct Case {
        std::uint16_t row;
        const char* text;
    };
    for (const Case c : {Case{100, ""}, Case{200, "LUMINAX"}, Case{65535, "LUMINAX"}}) {
        IntroFixture f;
        draw_big_text(f.s(), c.row, 10, c.text, ink);
        EXPECT_TRUE(changed(f.s().work).empty()) << "row " << c.row << " text '" << c.text << "'";
    }
}

TEST(BigText, CellsAre40ColumnsApartWhateverTheirShapes) {
    IntroFixture spaced;
    draw_big_text(spaced.s(), 60, 10, " L", ink);
    IntroFixture alone;
    draw_big_text(alone.s(), 60, 50, "L", ink);
    EXPECT_FALSE(changed(alone.s().work).empty());
    EXPECT_EQ(changed(spaced.s().work), changed(alone.s().work));

    // A ninth character from column 0 starts one row below the start row.
    IntroFixture nine;
    draw_big_text(nine.s(), 50, 0, "ABCDEFGHI", ink);
    IntroFixture split;
    draw_big_text(split.s(), 50, 0, "ABCDEFGH", ink);
    draw_big_text(split.s(), 51, 0, "I", ink);
    EXPECT_EQ(changed(nine.s().work), changed(split.s().work));
}

TEST(BigText, OnlySetsPixelsEvenInColourZero) {
    IntroFixture inked;
    IntroFixture cleared;
    fill_surface(inked.s(), SurfaceId::work, 9);
    fill_surface(cleared.s(), SurfaceId::work, 9);
    draw_big_text(inked.s(), 80, 20, "LUMINAX", 200);
    draw_big_text(cleared.s(), 80, 20, "LUMINAX", 0);
    std::set<std::uint32_t> inked_at;
    std::set<std::uint32_t> cleared_at;
    for (std::uint32_t o = 0; o < 64000; ++o) {
        if (inked.s().work.bytes[o] == 200)
            inked_at.insert(o);
        if (cleared.s().work.bytes[o] == 0)
            cleared_at.insert(o);
        ASSERT_TRUE(cleared.s().work.bytes[o] == 0 || cleared.s().work.bytes[o] == 9);
    }
    EXPECT_FALSE(inked_at.empty());
    EXPECT_EQ(inked_at, cleared_at);
}

TEST(BigText, DrawsIntoTheTargetSurface) {
    IntroFixture f;
    f.s().text_target = SurfaceId::background;
    draw_big_text(f.s(), 40, 120, "4K", 64);
    EXPECT_TRUE(changed(f.s().work).empty());
    EXPECT_FALSE(changed(f.s().background).empty());
}

}  // namespace
}  // namespace luminax
