// The credits scroller: records, the unarmed state, the wrap and the advance budget.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "display/display.h"
#include "drawing/text.h"
#include "scenes/scroller.h"
#include "test_machine.h"

namespace luminax {
namespace {

using testing::IntroFixture;

// The credits are checked first as packed data and then in motion, by calling draw_credits again
// and again and comparing the scroller's state or the work surface with text drawn directly by
// draw_big_text. Position, first line and advance budget live in each fixture's state and carry
// over from call to call. Drawing has an effect only after arm_credits, and each call then moves
// the lines up one row.
std::vector<std::string> record_texts() {
    std::vector<std::string> texts;
    const std::uint8_t* line = credit_lines.data();
    for (int i = 0; i < 19; ++i) {
        // A record is a length byte, the text and a closing zero, so "LUMINAX" takes 1 + 7 + 1 = 9
        // bytes.
        const std::uint8_t length = line[0];
        texts.emplace_back(reinterpret_cast<const char*>(line + 1));
        EXPECT_EQ(texts.back().size(), length) << "record " << i;
        EXPECT_EQ(line[length + 1], 0) << "record " << i;
        line = next_credit_line(line);
    }
    EXPECT_EQ(line, credit_lines.data() + credit_lines.size());
    return texts;
}

TEST(Credits, NineteenRecordsBackToBack) {
    const std::vector<std::string> expected = {
        "LUMINAX", "by",    "Zantor", "Quellix", " ", "CODE", "Nilo", "&", "Advanced", "GRAVIS",
        " ",       "MUSIC", "Orveth", " ",       " ", " ",    " ",    " ", " "};
    EXPECT_EQ(record_texts(), expected);
}

TEST(Credits, DoNothingUntilArmed) {
    IntroFixture f;
    draw_credits(f.s());
    EXPECT_EQ(f.s().scroller.position, 175);
    EXPECT_EQ(f.s().scroller.advance_budget, 14);
    // The surface is compared beyond the 64,000 picture bytes, so a stray write below the last row
    // is caught too.
    for (std::uint32_t o = 0; o < 65536; ++o)
        ASSERT_EQ(f.s().work.bytes[o], 0);
}

TEST(Credits, FirstCallDrawsTheTitleAtRow174) {
    IntroFixture scrolled;
    arm_credits(scrolled.s());
    EXPECT_EQ(scrolled.s().scroller.position, 175) << "arming leaves the position alone";
    draw_credits(scrolled.s());
    IntroFixture direct;
    // Lines are centred with 40 columns a letter: seven letters take 280 of 320, which leaves 20
    // on the left.
    draw_big_text(direct.s(), 174, 20, "LUMINAX", credits_colour);
    EXPECT_TRUE(std::memcmp(scrolled.s().work.bytes, direct.s().work.bytes, 65536) == 0);
}

// The scroller's state after each call, counted from arming.
struct Step {
    int call;
    std::int16_t position;
    int first_record;
    std::uint8_t budget;
};

TEST(Credits, WrapAfterDrawingAndSpendTheBudget) {
    IntroFixture f;
    arm_credits(f.s());
    // Call n leaves position 175 - n until call 182, where -7 wraps by 32 to 25 and the next
    // record becomes first. Wraps then come every 32 calls: the 13th, at 566, reaches record 13,
    // and the 14th, at 598, spends the last of the budget without advancing. Later wraps change
    // only the position, so call 2000 is 1402 % 32 = 26 rows on, at -1.
    const Step steps[] = {
        {1, 174, 0, 14},  {181, -6, 0, 14}, {182, 25, 1, 13},
        {183, 24, 1, 13}, {214, 25, 2, 12}, {566, 25, 13, 1},
        {598, 25, 13, 0}, {630, 25, 13, 0}, {2000, 25 - (2000 - 598) % 32, 13, 0},
    };
    std::vector<const std::uint8_t*> records;
    for (const std::uint8_t* line = credit_lines.data(); records.size() < 19;
         line = next_credit_line(line)) {
        // Records are told apart by address, since several hold the same blank text.
        records.push_back(line);
    }
    int call = 0;
    for (const Step& s : steps) {
        while (call < s.call) {
            // Clearing before each call leaves only the last call's drawing for the blank check at
            // the end.
            fill_surface(f.s(), SurfaceId::work, 0);
            draw_credits(f.s());
            ++call;
        }
        EXPECT_EQ(f.s().scroller.position, s.position) << "call " << s.call;
        EXPECT_EQ(f.s().scroller.first_line, records[s.first_record]) << "call " << s.call;
        EXPECT_EQ(f.s().scroller.advance_budget, s.budget) << "call " << s.call;
    }
    // From the 13th advance on every drawn line is blank.
    for (std::uint32_t o = 0; o < 64000; ++o)
        ASSERT_EQ(f.s().work.bytes[o], 0) << o;
}

TEST(Credits, TheTopLineVanishesAtRowMinusOne) {
    IntroFixture f;
    arm_credits(f.s());
    for (int call = 0; call < 175; ++call)
        draw_credits(f.s());  // position 0
    ASSERT_EQ(f.s().scroller.position, 0);
    IntroFixture g;
    // Only the scroller is carried over, because f's surface still holds the traces of 175
    // uncleared draws.
    g.s().scroller = f.s().scroller;
    fill_surface(g.s(), SurfaceId::work, 0);
    draw_credits(g.s());  // position -1: "LUMINAX" is not drawn, "by" at 31 is
    IntroFixture expected;
    draw_big_text(expected.s(), 31, 120, "by", credits_colour);
    draw_big_text(expected.s(), 63, 40, "Zantor", credits_colour);
    draw_big_text(expected.s(), 95, 20, "Quellix", credits_colour);
    // Lines stand 32 rows apart, so record 5 falls at -1 + 5 * 32 = 159. The blank record at 127
    // needs no call, and "Nilo", due at 191, must not appear.
    draw_big_text(expected.s(), 159, 80, "CODE", credits_colour);
    EXPECT_TRUE(std::memcmp(g.s().work.bytes, expected.s().work.bytes, 65536) == 0);
}

}  // namespace
}  // namespace luminax
