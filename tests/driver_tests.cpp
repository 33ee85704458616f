// The driver: the striped backdrop, the 16-bit clock, the Escape rule of the pauses, and the
// cards of a whole run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "display/display.h"
#include "drawing/text.h"
#include "driver/driver.h"
#include "platform/pc/vga_timing.h"
#include "state/pacing.h"
#include "test_machine.h"

namespace luminax {
namespace {

using testing::IntroFixture;
using testing::TestMachine;

TEST(Stripes, RunDiagonallyInTwelvesEvery29Offsets) {
    IntroFixture f;
    for (std::uint32_t o = 64000; o < 65536; ++o) {
        f.s().background.bytes[o] = 0x5a;
    }
    make_stripes(f.s());
    struct Case {
        int row;
        int column;
        std::uint8_t colour;
    };
    for (const Case c : {Case{0, 0, 224}, Case{0, 11, 224}, Case{0, 12, 160}, Case{0, 28, 160},
                         Case{0, 29, 224}, Case{1, 28, 224}, Case{199, 294, 160}}) {
        EXPECT_EQ(f.background(c.row, c.column), c.colour) << c.row << ", " << c.column;
    }
    for (std::uint32_t o = 0; o < 63974; ++o) {
        const std::uint32_t row = o / 320;
        const std::uint32_t column = o % 320;
        const std::uint8_t expected = (row + column) % 29 < 12 ? 224 : 160;
        ASSERT_EQ(f.s().background.bytes[o], expected) << "row " << row << " column " << column;
    }
    // A 2,207th stripe would start at 63,974; it is not drawn.
    for (std::uint32_t o = 63974; o < 64000; ++o) {
        EXPECT_EQ(f.s().background.bytes[o], 160) << o;
    }
    EXPECT_EQ(f.s().background.bytes[63956], 224) << "the last stripe ends at 63,956";
    for (std::uint32_t o = 64000; o < 65536; ++o) {
        ASSERT_EQ(f.s().background.bytes[o], 0x5a) << o;
    }
}

TEST(Clock, CountsTicksModulo65536) {
    IntroFixture f;
    f.s().clock_start = 65500;
    f.machine.ticks = 100;
    update_clock(f.s());
    EXPECT_EQ(f.s().elapsed_ticks, 136);
}

TEST(Pauses, EscapeEndsAPauseAfterItsRetrace) {
    struct Case {
        const char* what;
        std::uint16_t retraces;
        std::vector<std::uint8_t> port_by_retrace;  // port byte from retrace i + 1 on
        std::uint64_t waited;
    };
    const Case cases[] = {
        {"no key", 80, {}, 80},
        {"Escape held from the start", 80, {0x01}, 1},
        {"Escape pressed at retrace 3", 80, {0x00, 0x00, 0x01}, 3},
        {"Escape pressed and released", 10, {0x01, 0x81}, 1},
        {"released before the first test", 10, {0x81}, 10},
        {"another key after Escape", 10, {0x00, 0x1c}, 10},
        {"a pause of one", 1, {}, 1},
        {"a count of zero wraps to 65,536", 0, {}, 65536},
    };
    for (const Case& c : cases) {
        IntroFixture f;
        f.machine.key_for_retrace = [&c](std::uint64_t retrace) -> std::uint8_t {
            if (c.port_by_retrace.empty() || retrace == 0)
                return 0;
            const auto i = static_cast<std::size_t>(
                std::min<std::uint64_t>(retrace, c.port_by_retrace.size()) - 1);
            return c.port_by_retrace[i];
        };
        wait_frames(f.s(), c.retraces);
        EXPECT_EQ(f.machine.retrace, c.waited) << c.what;
    }
}

// One whole run on the scripted machine with the virtual clock, keeping the screens the
// cards are judged by.
struct WholeRun {
    TestMachine machine;
    std::unique_ptr<IntroState> state = std::make_unique<IntroState>();
    std::vector<std::vector<std::uint8_t>> screens_2_to_4;
    std::vector<std::uint8_t> before_last;
    std::vector<std::uint8_t> last;

    explicit WholeRun(std::uint8_t key = 0, bool fail_create = false) {
        machine.use_virtual_clock();
        machine.keyboard = key;
        machine.fail_create = fail_create;
        machine.on_presented = [this] {
            if (machine.presentations >= 2 && machine.presentations <= 4) {
                screens_2_to_4.push_back(machine.screen_memory);
            }
            before_last.swap(last);
            last = machine.screen_memory;
        };
        state->machine = &machine;
        run_intro(*state);
    }
};

// What the letterbox shows of `work` after `draw` on a copy of the striped backdrop.
std::vector<std::uint8_t> expected_card(const std::vector<std::uint8_t>& start,
                                        void (*draw)(IntroState&)) {
    IntroFixture f;
    std::copy(start.begin(), start.end(), f.s().work.bytes);
    draw(f.s());
    std::vector<std::uint8_t> screen(64000, 0);
    std::copy(f.s().work.bytes + 8000, f.s().work.bytes + 56000, screen.begin() + 8000);
    return screen;
}

std::vector<std::uint8_t> stripes() {
    IntroFixture f;
    make_stripes(f.s());
    return {f.s().background.bytes, f.s().background.bytes + 64000};
}

TEST(WholeRun, TitleCardsPileUpAndResetLiesOverTheLastCreditsFrame) {
    const WholeRun run;
    ASSERT_TRUE(run.machine.ended);
    ASSERT_EQ(run.screens_2_to_4.size(), 3u);
    EXPECT_EQ(run.screens_2_to_4[0], expected_card(stripes(), [](IntroState& s) {
                  draw_big_text(s, 45, 50, "ZANTOR", 175);
              }));
    EXPECT_EQ(run.screens_2_to_4[1], expected_card(stripes(), [](IntroState& s) {
                  draw_big_text(s, 45, 50, "ZANTOR", 175);
                  draw_big_text(s, 85, 30, "QUELLIX", 31);
              }));
    EXPECT_EQ(run.screens_2_to_4[2], expected_card(stripes(), [](IntroState& s) {
                  draw_big_text(s, 45, 50, "ZANTOR", 175);
                  draw_big_text(s, 85, 30, "QUELLIX", 31);
                  draw_big_text(s, 125, 5, "presents", 110);
              }));
    // The closing card: the last credits frame as it was shown, with "RESET" drawn over it.
    EXPECT_EQ(run.last, expected_card(run.before_last, [](IntroState& s) {
                  draw_big_text(s, 90, 60, "RESET", 85);
              }));
    EXPECT_NE(run.before_last, run.last);
    // The file is deleted after the closing card, then the 90-retrace pause, then the end.
    const auto& requests = run.machine.requests;
    ASSERT_GE(requests.size(), 2u);
    EXPECT_EQ(requests[requests.size() - 2], "delete ~.MID");
    EXPECT_EQ(requests.back(), "end");
    EXPECT_EQ(run.machine.presentations, 5672u);
    EXPECT_EQ(run.machine.retrace, 6002u);
}

TEST(WholeRun, EscapeHeldRunsEveryStepOnce) {
    const WholeRun run(0x01);
    ASSERT_TRUE(run.machine.ended);
    // Prompt, three title cards, one opening, one swarm, one credits frame and the closing
    // card; every pause lasts one retrace.
    EXPECT_EQ(run.machine.presentations, 8u);
    EXPECT_EQ(run.machine.retrace, 12u);
    EXPECT_EQ(run.last, expected_card(run.before_last, [](IntroState& s) {
                  draw_big_text(s, 90, 60, "RESET", 85);
              }));
    EXPECT_EQ(run.machine.requests.back(), "end");
}

TEST(WholeRun, TheErrorCardComesBeforeTheClockStarts) {
    const WholeRun normal;
    const WholeRun failed(0, true);
    ASSERT_TRUE(failed.machine.ended);
    EXPECT_TRUE(failed.state->music_error);
    EXPECT_EQ(normal.state->clock_start, vga::ticks_at_retrace(1));
    EXPECT_EQ(failed.state->clock_start, vga::ticks_at_retrace(202));
    // The scenes keep their lengths in ticks: the card adds its presentation and 200
    // retraces, give or take a frame where a phase boundary falls between ticks.
    EXPECT_NEAR(static_cast<double>(failed.machine.presentations),
                static_cast<double>(normal.machine.presentations + 1), 2.0);
    const std::uint64_t longer = failed.machine.retrace - normal.machine.retrace;
    EXPECT_GE(longer, 199u);
    EXPECT_LE(longer, 202u);
}

}  // namespace
}  // namespace luminax
