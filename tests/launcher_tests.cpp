// The music launcher: the tail and block handed to the player, the order of the DOS requests
// and where each failure stops them, the prompt and the error card.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "display/display.h"
#include "drawing/text.h"
#include "driver/driver.h"
#include "music/launcher.h"
#include "music/song.h"
#include "scenes/effects.h"
#include "test_machine.h"

namespace luminax {
namespace {

using testing::IntroFixture;
using Requests = std::vector<std::string>;

// The load request as the scripted machine records it, shared by the expected lists of two tests
// below so that both name the same path.
const std::string player_load = std::string("load ") + "C:\\ULTRASND\\PLAYMIDI.EXE";

// The length byte 0Ah counts the ten characters from '-' to 'D'. It counts neither itself nor the
// closing zero, so the array is 1 + 10 + 1 = 12 bytes.
TEST(Launcher, PlayerTailIsLengthTenTheWordsAndAZeroByte) {
    const std::array<std::uint8_t, 12> expected = {0x0A, '-', 'T', 'S', 'R', ' ',
                                                   '~',  '.', 'M', 'I', 'D', 0x00};
    EXPECT_EQ(player_tail, expected);
}

TEST(Launcher, ExecBlockPassesTheIntrosEnvironmentAndNoFileControlBlocks) {
    IntroFixture f;
    // Offset 2Ch of a DOS program's prefix holds its environment segment, low byte first: EFh then
    // BEh must be read as BEEFh. Two different bytes make a swapped read show up.
    f.machine.prefix[0x2c] = 0xEF;
    f.machine.prefix[0x2d] = 0xBE;
    const ExecBlock block = make_exec_block(f.s());
    EXPECT_EQ(block.environment_segment, 0xBEEF);
    // Compares addresses, not contents: the block has to point at player_tail itself.
    EXPECT_EQ(block.command_tail, player_tail.data());
    EXPECT_EQ(block.first_fcb, nullptr);
    EXPECT_EQ(block.second_fcb, nullptr);
}

TEST(Launcher, WritesTheWholeSongClosesItAndStartsThePlayer) {
    IntroFixture f;
    // Starts the text target on the wrong surface, so that finding it on work afterwards proves
    // launch_music sets it.
    f.s().text_target = SurfaceId::background;
    f.machine.return_code = 0x0300;  // exit code 0; the high byte says it stayed resident
    launch_music(f.s());

    EXPECT_FALSE(f.s().music_error);
    EXPECT_EQ(f.s().text_target, SurfaceId::work);
    // The whole list is compared, so an extra, missing or reordered request fails. The close comes
    // before the load, so the player opens a finished file.
    EXPECT_EQ(f.machine.requests,
              (Requests{"create ~.MID", "write 19892", "close", player_load, "return code"}));
    const auto song = embedded_song();
    // With both ends given for each range, std::equal also compares the lengths: a song cut short
    // in the file does not pass.
    EXPECT_TRUE(
        std::equal(song.begin(), song.end(), f.machine.written.begin(), f.machine.written.end()));
    EXPECT_EQ(f.machine.exec_tail,
              std::vector<std::uint8_t>(player_tail.begin(), player_tail.end()));
    EXPECT_EQ(f.machine.exec_block.environment_segment, 0x1234);
    EXPECT_EQ(f.machine.presentations, 1u) << "only the prompt is shown";
}

// A failure to create, write or close ends the requests at that point, while a failed load still
// goes on to ask for the return code. Only the low byte of that code counts: 03FFh gives FFh, an
// error, and 0200h gives 00h, a success. The load failure with return code 0 shows that the
// failure raises music_error by itself, without help from the code.
TEST(Launcher, EachFailureSetsMusicErrorAndStopsWhereItShould) {
    struct Case {
        const char* what;
        bool fail_create;
        bool fail_write;
        bool fail_close;
        bool fail_load;
        std::uint16_t return_code;
        Requests requests;
        bool music_error;
    };
    const Requests all = {"create ~.MID", "write 19892", "close", player_load, "return code"};
    const Case cases[] = {
        {"create fails", true, false, false, false, 0, {"create ~.MID"}, true},
        {"write fails", false, true, false, false, 0, {"create ~.MID", "write 19892"}, true},
        {"close fails",
         false,
         false,
         true,
         false,
         0,
         {"create ~.MID", "write 19892", "close"},
         true},
        {"load fails, return code 0", false, false, false, true, 0, all, true},
        {"load fails, return code 1", false, false, false, true, 1, all, true},
        {"player exits with 1", false, false, false, false, 0x0001, all, true},
        {"player exits with 255 after going resident", false, false, false, false, 0x03FF, all,
         true},
        {"only the high byte is set", false, false, false, false, 0x0200, all, false},
    };
    for (const Case& c : cases) {
        // A new fixture for each case, so that neither the recorded requests nor a raised
        // music_error carries over into the next one.
        IntroFixture f;
        f.machine.fail_create = c.fail_create;
        f.machine.fail_write = c.fail_write;
        f.machine.fail_close = c.fail_close;
        f.machine.fail_load = c.fail_load;
        f.machine.return_code = c.return_code;
        launch_music(f.s());
        EXPECT_EQ(f.machine.requests, c.requests) << c.what;
        EXPECT_EQ(f.s().music_error, c.music_error) << c.what;
        EXPECT_EQ(f.s().text_target, SurfaceId::work) << c.what;
    }
}

// The launch itself goes through to its last request here, so the flag that remains is the one set
// beforehand: success must leave it alone rather than write false.
TEST(Launcher, ASetMusicErrorIsNeverCleared) {
    IntroFixture f;
    f.s().music_error = true;
    launch_music(f.s());
    EXPECT_EQ(f.machine.requests.back(), "return code");
    EXPECT_TRUE(f.s().music_error);
}

// What the letterbox shows after `draw` has composed work, with `blurs` passes of the blur.
std::vector<std::uint8_t> letterboxed(void (*draw)(IntroState&), int blurs) {
    IntroFixture f;
    draw(f.s());
    for (int i = 0; i < blurs; ++i) {
        feedback_blur(f.s());
    }
    // Bytes outside the letterbox stay 0. The band keeps the same offset in work and on the
    // screen, so the result can be compared with the whole of screen_memory.
    std::vector<std::uint8_t> screen(screen_bytes, 0);
    std::copy_n(f.s().work.bytes + letterbox_first_offset, letterbox_bytes,
                screen.begin() + letterbox_first_offset);
    return screen;
}

// Composes the expected picture from the drawing calls, independently of the launcher, so that a
// changed position, word or colour there shows as a difference.
void draw_prompt(IntroState& s) {
    fill_surface(s, SurfaceId::work, 0);
    draw_big_text(s, 45, 20, "Prepare", 143);
    draw_big_text(s, 85, 120, "to", 143);
    draw_big_text(s, 125, 40, "Music!", 143);
}

void draw_error_card(IntroState& s) {
    fill_surface(s, SurfaceId::work, 30);
    draw_big_text(s, 50, 99, "GUS", 170);
    draw_big_text(s, 110, 60, "error!", 170);
}

// A run without the player: the prompt (blurred once), then the error card (not blurred) for
// 200 frames, then the title cards, and the run still reaches its end.
TEST(Launcher, WithoutThePlayerTheErrorCardFollowsThePromptFor200Frames) {
    IntroFixture f;
    f.machine.fail_load = true;
    f.machine.use_virtual_clock();
    std::vector<std::vector<std::uint8_t>> screens;
    std::vector<std::uint64_t> retraces;
    // Keeps the first three pictures with their retrace numbers: prompt, error card, first title
    // card. Later presentations are ignored, though the run goes on to its end.
    f.machine.on_presented = [&] {
        if (screens.size() < 3) {
            screens.push_back(f.machine.screen_memory);
            retraces.push_back(f.machine.retrace);
        }
    };
    IntroState& s = *f.state;
    // Puts every field back to its default, so the run cannot lean on what the fixture prepared.
    // This also wipes the machine pointer, which therefore has to be set after it.
    s = IntroState{};
    s.machine = &f.machine;
    run_intro(s);

    ASSERT_EQ(screens.size(), 3u);
    const auto prompt = letterboxed(draw_prompt, 1);
    // Zero, one and two blurs must give different pictures, or the comparison that follows could
    // not tell how often the prompt was blurred.
    EXPECT_NE(prompt, letterboxed(draw_prompt, 0));
    EXPECT_NE(prompt, letterboxed(draw_prompt, 2));
    EXPECT_EQ(screens[0], prompt) << "the prompt is blurred once";

    const auto card = letterboxed(draw_error_card, 0);
    EXPECT_NE(card, letterboxed(draw_error_card, 1));
    EXPECT_EQ(screens[1], card) << "the error card is not blurred";
    EXPECT_TRUE(s.music_error);

    // 200 retraces of the card's pause, then the first title card's own retrace.
    EXPECT_EQ(retraces[2] - retraces[1], 201u);
    EXPECT_NE(screens[2], card);
    EXPECT_TRUE(f.machine.ended);
    // The song file is deleted even though the player never loaded.
    EXPECT_NE(std::find(f.machine.requests.begin(), f.machine.requests.end(), "delete ~.MID"),
              f.machine.requests.end());
}

// The counterpart of the run above: without the card and its 200 retraces of pause, the second
// presentation follows one retrace after the first instead of 201.
TEST(Launcher, AGoodLaunchShowsNoErrorCard) {
    IntroFixture f;
    f.machine.use_virtual_clock();
    std::vector<std::uint64_t> retraces;
    f.machine.on_presented = [&] {
        if (retraces.size() < 2) {
            retraces.push_back(f.machine.retrace);
        }
    };
    IntroState& s = *f.state;
    s = IntroState{};
    s.machine = &f.machine;
    run_intro(s);
    ASSERT_EQ(retraces.size(), 2u);
    EXPECT_EQ(retraces[1] - retraces[0], 1u) << "the first title card follows the prompt";
    EXPECT_FALSE(s.music_error);
}

TEST(Launcher, EscapeCutsTheErrorCardShort) {
    IntroFixture f;
    // Escape's press code is in the port before the card starts. The card is still presented once,
    // and only its pause is cut.
    f.machine.keyboard = 0x01;
    draw_prompt(f.s());
    show_music_error_card(f.s());
    EXPECT_EQ(f.machine.retrace, 2u) << "the card's own retrace and one of its pause";
    EXPECT_EQ(f.machine.presentations, 1u);
}

}  // namespace
}  // namespace luminax
