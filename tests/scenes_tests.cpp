// The blob scene and the swarm scene: motion, the windows of the clock, nesting and Escape.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "display/display.h"
#include "drawing/ball.h"
#include "drawing/rings.h"
#include "scenes/scenes.h"
#include "scenes/scroller.h"
#include "test_machine.h"

namespace luminax {
namespace {

using testing::IntroFixture;

// A scene on the scripted machine: the clock reads `ticks`, and Escape is pressed from
// retrace `escape_from` on, so the scene runs exactly that many frames (one retrace each)
// unless the clock ends it first.
struct SceneRun : IntroFixture {
    std::vector<BlobMotion> blob_after_frame;
    std::vector<SwarmState> swarm_after_frame;

    SceneRun(std::uint16_t ticks, std::uint64_t escape_from) {
        make_ball_texture(s());
        machine.ticks = ticks;
        machine.key_for_retrace = [escape_from](std::uint64_t r) -> std::uint8_t {
            return r >= escape_from ? 0x01 : 0x00;
        };
        machine.on_presented = [this] {
            blob_after_frame.push_back(s().blob);
            swarm_after_frame.push_back(s().swarm);
        };
    }
};

TEST(BlobScene, BallsFollowTheirPaths) {
    SceneRun run(0, 250);
    run_blob_scene(run.s());
    ASSERT_EQ(run.blob_after_frame.size(), 250u);
    const auto& frames = run.blob_after_frame;
    // Frame 1: the first ball at column 6 with angle 10, the second at (72, 181), leg 1.
    EXPECT_EQ(frames[0].ball1_column, 6);
    EXPECT_EQ(frames[0].ball1_angle, 10);
    EXPECT_EQ(frames[0].ball2_row, 72);
    EXPECT_EQ(frames[0].ball2_column, 181);
    EXPECT_EQ(frames[0].ball2_state, 1);
    EXPECT_EQ(frames[30].ball1_column, 186);
    EXPECT_EQ(frames[30].ball1_direction, 1);
    EXPECT_EQ(frames[61].ball1_column, 0);
    EXPECT_EQ(frames[61].ball1_direction, 0);
    EXPECT_EQ(frames[30].ball2_column, 1);
    EXPECT_EQ(frames[30].ball2_state, 2);
    for (std::size_t i = 31; i < frames.size(); ++i) {
        EXPECT_GE(frames[i].ball2_row, 0) << "frame " << i + 1;
        EXPECT_LE(frames[i].ball2_row, 68) << "frame " << i + 1;
        EXPECT_EQ((frames[i].ball2_column - 1) % 6, 0) << "frame " << i + 1;
        EXPECT_GE(frames[i].ball1_column, 0);
        EXPECT_LE(frames[i].ball1_column, 186);
    }
    EXPECT_EQ(frames[48].ball2_row, 0) << "the row reaches 0 in the 18th frame of leg 2";
    EXPECT_EQ(frames[61].ball2_state, 3);
    EXPECT_EQ(frames[123].ball2_row, 68);
    EXPECT_EQ(frames[123].ball2_state, 1);
}

TEST(BlobScene, TheClockEndsItAfterTheFrameThatReachesTheLimit) {
    struct Case {
        std::uint16_t first_ticks;
        std::size_t frames;
    };
    // The clock reads first_ticks in the first frame and one more in each frame after.
    for (const Case c : {Case{238, 3}, Case{239, 2}, Case{240, 1}, Case{5000, 1}}) {
        IntroFixture f;
        make_ball_texture(f.s());
        f.machine.tick_for_retrace = [c](std::uint64_t r) {
            return static_cast<std::uint16_t>(c.first_ticks + r);
        };
        run_blob_scene(f.s());
        EXPECT_EQ(f.machine.presentations, c.frames) << "from " << c.first_ticks;
    }
}

TEST(BlobScene, OverlaysFollowTheClock) {
    struct Case {
        std::uint16_t ticks;
        bool first_ball;
        bool credits;
    };
    for (const Case c : {Case{410, true, false}, Case{411, false, false}, Case{1110, false, false},
                         Case{1111, false, true}}) {
        SceneRun run(c.ticks, 1);
        arm_credits(run.s());
        run_blob_scene(run.s());
        ASSERT_EQ(run.machine.presentations, 1u);
        EXPECT_EQ(run.s().blob.ball1_angle, c.first_ball ? 10 : 0) << c.ticks;
        EXPECT_EQ(run.s().blob.ball1_column, 6) << "the first ball moves regardless";
        EXPECT_EQ(run.s().scroller.position, c.credits ? 174 : 175) << c.ticks;
    }
}

TEST(BlobScene, LightsThePictureFromTheLightField) {
    SceneRun run(0, 1);
    fill_surface(run.s(), SurfaceId::background, 160);
    run_blob_scene(run.s());
    // A flat backdrop takes the light where it falls: the second ball's centre is bright,
    // far from both balls only the refill's level 1 remains.
    const int centre_row = 72 + 63;
    const int centre_column = 181 + 64;
    EXPECT_EQ(run.screen(centre_row, centre_column), 160 + 31);
    EXPECT_EQ(run.screen(170, 5), 160 + 1);
    // Rows outside the letterbox stay black.
    EXPECT_EQ(run.screen(20, 100), 0);
}

TEST(SwarmScene, FirstFrameStarsStandWhereTheWaveTablePutsThem) {
    SceneRun run(0, 1);
    run_swarm_scene(run.s());
    ASSERT_EQ(run.machine.presentations, 1u);
    EXPECT_EQ(run.s().swarm.amplitude, 24);
    EXPECT_EQ(run.s().swarm.phase, 1);
    const int stars[16][2] = {{99, 182},  {115, 176}, {82, 176},  {122, 159},
                              {75, 160},  {116, 143}, {81, 142},  {99, 135},
                              {98, 135},  {82, 141},  {115, 141}, {75, 158},
                              {122, 158}, {81, 175},  {116, 175}, {98, 182}};
    // Every ink pixel belongs to one of the sprites, and each sprite's top line is there.
    std::vector<bool> covered(64000, false);
    for (const auto& star : stars) {
        for (int line = 0; line < 8; ++line) {
            for (int c = 0; c < 7; ++c) {
                if (ring_sprite[line * 7 + c] != 0) {
                    covered[(star[0] + line) * 320 + star[1] + c] = true;
                }
            }
        }
        for (int c = 2; c <= 4; ++c) {
            EXPECT_EQ(run.background(star[0], star[1] + c), ring_ink) << star[0] << ", " << star[1];
        }
    }
    for (int o = 0; o < 64000; ++o) {
        ASSERT_EQ(run.s().background.bytes[o] == ring_ink, covered[o]) << o;
    }
    EXPECT_TRUE(
        std::equal(run.s().background.bytes, run.s().background.bytes + 64000, run.s().work.bytes));
}

TEST(SwarmScene, AmplitudeAndPhaseOverTheFirst140Frames) {
    SceneRun run(0, 140);
    run_swarm_scene(run.s());
    const auto& f = run.swarm_after_frame;
    ASSERT_EQ(f.size(), 140u);
    for (int frame = 1; frame <= 38; ++frame) {
        EXPECT_EQ(f[frame - 1].amplitude, 20 + 4 * frame) << "frame " << frame;
    }
    for (int frame = 1; frame <= 39; ++frame) {
        EXPECT_EQ(f[frame - 1].phase, frame) << "frame " << frame;
    }
    EXPECT_EQ(f[38].amplitude, 172);
    EXPECT_EQ(f[38].amplitude_growing, 0);
    EXPECT_EQ(f[39].amplitude, 168);
    EXPECT_EQ(f[79].amplitude, 8);
    EXPECT_EQ(f[80].amplitude, 12);
    EXPECT_EQ(f[39].phase, 38) << "the first draw, 32, reverses the phase in frame 40";
    EXPECT_EQ(f[39].phase_countdown, 42);
    // The next reversals of the phase fall in frames 82 and 128.
    std::vector<int> reversals;
    for (int frame = 41; frame <= 140; ++frame) {
        if (f[frame - 1].phase_increasing != f[frame - 2].phase_increasing) {
            reversals.push_back(frame);
        }
    }
    EXPECT_EQ(reversals, (std::vector<int>{82, 128}));
    EXPECT_EQ(f[138].amplitude, 104);
    EXPECT_EQ(f[139].amplitude, 108);
    EXPECT_EQ(f[139].amplitude_growing, 1);
    EXPECT_EQ(f[139].amplitude_countdown, 55);
}

// What one swarm frame at `ticks` does from an empty background.
struct SwarmFrame : SceneRun {
    std::vector<std::uint8_t> background_at_presentation;
    explicit SwarmFrame(std::uint16_t ticks) : SceneRun(ticks, 1) {
        fill_surface(s(), SurfaceId::light, 0);
        machine.on_presented = [this] {
            background_at_presentation.assign(s().background.bytes, s().background.bytes + 64000);
        };
        run_swarm_scene(s());
    }
    int ink_pixels() const {
        return static_cast<int>(std::count(s_background(), s_background() + 64000, ring_ink));
    }
    const std::uint8_t* s_background() const { return state->background.bytes; }
    bool letterboxed() const {
        return std::equal(state->background.bytes + 8000, state->background.bytes + 56000,
                          machine.screen_memory.begin() + 8000);
    }
    bool blob_frame_ran() const { return state->light.bytes[0] == 1; }
};

TEST(SwarmScene, WindowsOfTheClock) {
    struct Case {
        std::uint16_t ticks;
        bool four_stars;
        const char* shown;  // "letterbox", "quad" or "blob"
    };
    for (const Case c :
         {Case{409, false, "letterbox"}, Case{410, true, "letterbox"}, Case{589, true, "letterbox"},
          Case{590, true, "quad"}, Case{591, false, "quad"}, Case{764, false, "quad"},
          Case{765, false, "blob"}}) {
        const SwarmFrame frame(c.ticks);
        const std::string shown = c.shown;
        ASSERT_EQ(frame.machine.presentations, 1u) << c.ticks;
        EXPECT_EQ(frame.blob_frame_ran(), shown == "blob") << c.ticks;
        if (shown != "blob") {
            EXPECT_EQ(frame.letterboxed(), shown == "letterbox") << c.ticks;
        }
        // Four stars have fewer ink pixels than the 16 of the full circle.
        EXPECT_EQ(frame.ink_pixels() < 150, c.four_stars) << c.ticks << ": " << frame.ink_pixels();
    }
}

TEST(SwarmScene, ANestedBlobFrameLeavesTheBackgroundAlone) {
    const SwarmFrame quad(764);
    const SwarmFrame blob(765);
    EXPECT_EQ(blob.background_at_presentation,
              std::vector<std::uint8_t>(blob.s_background(), blob.s_background() + 64000));
    EXPECT_TRUE(std::equal(quad.s_background(), quad.s_background() + 64000, blob.s_background()))
        << "the swarm's own picture is the same with or without the blob frame";
}

TEST(SwarmScene, EndsOnTheClockTheBlobFrameRefreshed) {
    // Each read of the tick word gives the next value: the swarm reads 1,110, its blob frame
    // 1,111, which ends the scene; the blob frame's credits call finds the scroller unarmed.
    IntroFixture f;
    make_ball_texture(f.s());
    int reads = 0;
    f.machine.tick_for_retrace = [&reads](std::uint64_t) {
        return static_cast<std::uint16_t>(1110 + reads++);
    };
    run_swarm_scene(f.s());
    EXPECT_EQ(f.machine.presentations, 1u);
    EXPECT_EQ(f.s().elapsed_ticks, 1111);
    EXPECT_EQ(f.s().scroller.position, 175);
    EXPECT_EQ(f.s().scroller.first_line, nullptr);
}

TEST(SwarmScene, RunsToPastTheEndOfItsWindow) {
    struct Case {
        std::uint16_t first_ticks;
        std::size_t frames;
    };
    for (const Case c : {Case{1109, 3}, Case{1111, 1}}) {
        IntroFixture f;
        make_ball_texture(f.s());
        int reads = 0;
        // Two reads a frame (the swarm's and its blob frame's), one tick per frame.
        f.machine.tick_for_retrace = [&reads, c](std::uint64_t) {
            return static_cast<std::uint16_t>(c.first_ticks + reads++ / 2);
        };
        run_swarm_scene(f.s());
        EXPECT_EQ(f.machine.presentations, c.frames) << c.first_ticks;
    }
}

}  // namespace
}  // namespace luminax
