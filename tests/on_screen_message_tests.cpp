// On-screen messages: the dots of their text are the font's, they show for two seconds and a
// new one replaces the old, and their words.
#include <gtest/gtest.h>

#include <string>

#include "drawing/font.h"
#include "platform/overlay/on_screen_message.h"

namespace luminax {
namespace {

TEST(OnScreenMessage, DotsAreTheFontsCharactersSideBySide) {
    const TextDots dots = text_dots("M9%");
    ASSERT_EQ(dots.width, 24);
    ASSERT_EQ(dots.height, 8);
    ASSERT_EQ(dots.lit.size(), 24u * 8u);
    const char text[] = "M9%";
    int lit = 0;
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 24; ++x) {
            const std::uint8_t row = font_8x8[static_cast<unsigned char>(text[x / 8])][y];
            const int expected = (row & (0x80 >> (x % 8))) != 0 ? 1 : 0;
            ASSERT_EQ(dots.lit[static_cast<std::size_t>(y * 24 + x)], expected) << x << ", " << y;
            lit += expected;
        }
    }
    EXPECT_GT(lit, 20);  // the font is there: the characters are not blank
    EXPECT_EQ(text_dots("").width, 0);
    EXPECT_TRUE(text_dots("").lit.empty());
}

TEST(OnScreenMessage, ShowsForTwoSecondsAndTheNewestWins) {
    constexpr std::int64_t second = 1'000'000'000;
    MessageBoard board;
    EXPECT_EQ(board.current(0), nullptr);
    EXPECT_EQ(board.ns_left(0), -1);
    board.show("volume 80%", 10 * second);
    ASSERT_NE(board.current(10 * second), nullptr);
    EXPECT_EQ(*board.current(11 * second), "volume 80%");
    EXPECT_EQ(board.ns_left(11 * second), second);
    board.show("muted", 11 * second);  // replaces it, with two seconds of its own
    EXPECT_EQ(*board.current(12 * second + second / 2), "muted");
    EXPECT_EQ(board.current(13 * second), nullptr);
    EXPECT_EQ(board.ns_left(13 * second), -1);
}

TEST(OnScreenMessage, Words) {
    EXPECT_EQ(volume_message(85, false), "volume 85%");
    EXPECT_EQ(volume_message(85, true), "muted");
    EXPECT_EQ(volume_message(0, false), "volume 0%");
    EXPECT_EQ(seek_message("1:05.0"), "to 1:05.0");
    EXPECT_EQ(no_sound_message("no audio device: ALSA: no card"), no_audio_device_message);
    EXPECT_EQ(no_sound_message("no audio device named 'x': none"), no_audio_device_message);
    EXPECT_EQ(no_sound_message("no SoundFont found"), synth_failed_message);
    EXPECT_EQ(screenshot_message("frame-0300.png"), "saved frame-0300.png");
}

}  // namespace
}  // namespace luminax
