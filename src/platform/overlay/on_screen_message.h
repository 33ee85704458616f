// On-screen messages: one short line (the volume, a pause, a seek's target, a saved
// screenshot's name, what could not be done) that a front end shows for about two seconds in
// the intro's own 8 x 8 characters, on black at the top (overlay_image.h lays it out, wrapped
// on a narrow view). Both the window and the page take their texts, dots and timing from here.
// The messages are the host's: they never reach a frame, a screenshot, a log or an export.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace luminax {

// The text's dots at one pixel a dot: `width` is 8 a character, `height` 8; lit[y * width + x]
// is 1 where the character's shape is.
struct TextDots {
    int width = 0;
    int height = 8;
    std::vector<std::uint8_t> lit;
};
TextDots text_dots(std::string_view text);

// The lines of `text` at most `chars` characters long, broken at spaces where it can be (a
// word longer than a line is cut into lines).
std::vector<std::string> wrap_at_spaces(std::string_view text, std::size_t chars);

// The message on show, for `shown_ns` from when it was given; a new one replaces it.
class MessageBoard {
public:
    static constexpr std::int64_t shown_ns = 2'000'000'000;

    void show(std::string text, std::int64_t now_ns);
    // The message to draw at `now_ns`, or nullptr.
    const std::string* current(std::int64_t now_ns) const;
    // Nanoseconds until current() changes, or -1 when nothing is on show.
    std::int64_t ns_left(std::int64_t now_ns) const;

private:
    std::string text_;
    std::int64_t since_ns_ = 0;
    bool any_ = false;
};

// The messages' words, the same in both front ends.
std::string volume_message(int percent, bool muted);  // "volume 85%", "muted"
inline constexpr std::string_view paused_message = "paused";
inline constexpr std::string_view playing_message = "playing";
// "to 1:05.0", from the time of the seek's target.
std::string seek_message(std::string_view time);
// "saved frame-0300.png"
std::string screenshot_message(std::string_view name);
// "folder refused: saved luminax0001.png", into the current folder instead
std::string screenshot_moved_message(std::string_view name);
inline constexpr std::string_view screenshot_failed_message = "screenshot not saved";
inline constexpr std::string_view fullscreen_refused_message = "fullscreen refused";
inline constexpr std::string_view no_audio_device_message = "no audio device: no sound";
inline constexpr std::string_view synth_failed_message = "no sound: the synthesizer did not start";
// One of the two above, for the reason the song player gave.
std::string_view no_sound_message(std::string_view why);

}  // namespace luminax
