// The timeline's words, its layout and the retrace under a click.
#include "platform/overlay/timeline.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/pc/mul_div.h"
#include "platform/pc/vga_timing.h"

namespace luminax {

// The position is counted in whole half-tenths, rounded down, and then halved after adding one, so
// a half goes up: 32.44 s is 648 halves and gives 324 tenths, 0:32.4, while 32.46 s is 649 and
// gives 325. Minutes run on past 59, as there is no field for hours.
std::string time_of_retrace(std::uint64_t retrace) {
    // The nearest tenth: the retrace nearest to 25 s begins 3 ms before it and says 0:25.0.
    // Rounded as floor((2 x + 1) / 2) of x in tenths, from the whole halves of a tenth.
    const std::uint64_t tenths =
        (mul_div_floor(retrace, vga::dots_per_frame * 20, vga::dot_clock_hz) + 1) / 2;
    // Room for the longest 64-bit number of minutes, 20 digits, with the seconds, the tenth and
    // the closing zero.
    char text[32];
    std::snprintf(text, sizeof text, "%llu:%02llu.%llu",
                  static_cast<unsigned long long>(tenths / 600),
                  static_cast<unsigned long long>(tenths / 10 % 60),
                  static_cast<unsigned long long>(tenths % 10));
    return text;
}

std::string range_refusal(std::uint64_t end_retrace, std::uint64_t from,
                          std::string_view from_words, std::optional<std::uint64_t> to,
                          std::string_view to_words) {
    const std::string length = "the run lasts " + time_of_retrace(end_retrace) + " (" +
                               std::to_string(end_retrace) + " retraces)";
    // The end is exclusive: a start equal to it already has no retrace left to show. This test
    // comes first, so a start past the end is named even when `to` is wrong too.
    if (from >= end_retrace) {
        return std::string(from_words) + " is at or past the run's end: " + length;
    }
    // `to` is exclusive as well, so from 100 to 100 is refused. A `to` beyond the run's end
    // passes.
    if (to && *to <= from) {
        return std::string(to_words) + " leaves no frame to show: " + length;
    }
    return "";
}

std::uint64_t retrace_at_seconds(double seconds) {
    // Written as a negation so that NaN, which fails every comparison, also gives 0, as negative
    // times do.
    if (!(seconds > 0)) {
        return 0;
    }
    return static_cast<std::uint64_t>(
        std::llround(seconds * static_cast<double>(vga::dot_clock_hz) /
                     static_cast<double>(vga::dots_per_frame)));
}

// A position past the end shows as the total, so it is never the longer text and the padding can
// only add spaces. With a total of 12:05.0, 0:32.4 gets one space in front. timeline_layout counts
// on this constant length.
std::string timeline_position_text(const TimelineState& view) {
    const std::string total = time_of_retrace(view.total);
    std::string position = time_of_retrace(std::min(view.position, view.total));
    if (position.size() < total.size()) {
        position.insert(0, total.size() - position.size(), ' ');
    }
    return position + " / " + total;
}

std::string timeline_scene_text(const TimelineState& view, std::uint64_t retrace) {
    const std::optional<Scene> scene = scene_at(view.scene_starts, retrace);
    return scene ? scene_name(*scene) : "";
}

std::string pointed_text(const TimelineState& view, std::uint64_t pointed) {
    const std::string scene = timeline_scene_text(view, pointed);
    return (scene.empty() ? "" : scene + " ") + time_of_retrace(pointed);
}

// Counts on the scenes being numbered from 0 without gaps, up to scene_count.
int scene_field_chars() {
    std::size_t longest = 0;
    for (int scene = 0; scene < scene_count; ++scene) {
        longest = std::max(longest, std::strlen(scene_name(static_cast<Scene>(scene))));
    }
    return static_cast<int>(longest);
}

std::string timeline_speed_text(const TimelineState& view) {
    return view.speed == normal_speed ? "" : speed_text(view.speed) + "x";
}

// Measures the very words timeline_speed_text draws, so the field follows a change to the speeds
// or their wording.
int speed_field_chars() {
    std::size_t longest = 0;
    for (const PlaybackSpeed speed : speed_steps) {
        TimelineState view;
        view.speed = speed;
        longest = std::max(longest, timeline_speed_text(view).size());
    }
    return static_cast<int>(longest);
}

// A thirtieth of the height: 1080 gives 36. Heights under 360 stay at 12 and those from 1200 up at
// 40.
int overlay_row_height(PixelSize output) {
    return std::clamp(output.h / 30, 12, 40);
}

// Leaves at least 4 pixels of the row free around the 8-pixel characters: a row of 36 gives scale
// 4, one of 12 gives 1.
int overlay_glyph_scale(PixelSize output) {
    return std::max(1, (overlay_row_height(output) - 4) / 8);
}

TimelineLayout timeline_layout(PixelSize output, PixelRect picture, std::uint64_t total) {
    const int width = std::max(output.w, 1);
    const int height = std::max(output.h, 1);
    const int row = overlay_row_height(output);
    const int margin = row / 2;
    // Position 0 will do for measuring, since the text is padded to the total's length.
    const int position_chars = static_cast<int>(timeline_position_text({0, total, {}}).size());
    // The position, a space and the speed's field.
    const int left_chars = position_chars + 1 + speed_field_chars();
    const int scene_chars = scene_field_chars();
    const int track_h = std::max(2, row / 6);
    // The inner max keeps the clamp's bounds in order when the block is taller than the output. A
    // picture that fills a height of 1080 puts a 36-pixel block at y 1044, over its last rows.
    const auto place_block = [&](int block_h) {
        // Below the picture when the band there holds it; else over the picture's bottom edge.
        const int y = std::clamp(picture.y + picture.h, 0, std::max(0, height - block_h));
        return PixelRect{0, y, width, block_h};
    };

    TimelineLayout layout;
    int scale = overlay_glyph_scale(output);
    // Four margins: one at each edge of the output and one on either side of the track.
    const int one_row_track = width - 4 * margin - (left_chars + scene_chars) * 8 * scale;
    // The 60% test in whole numbers, in 64 bits so the products cannot overflow. At 1920 x 1080
    // the margin is 18 and a character 32 wide, so up to 21 characters beside the track keep one
    // row. A negative track fails the test too.
    if (std::int64_t{one_row_track} * 10 >= std::int64_t{width} * 6) {
        // One row: the words at either end, the track between them.
        layout.block = place_block(row);
        layout.glyph_scale = scale;
        layout.text_y = layout.block.y + (row - 8 * scale) / 2;
        layout.position_x = margin;
        layout.speed_x = margin + (position_chars + 1) * 8 * scale;
        layout.scene_x = width - margin - scene_chars * 8 * scale;
        layout.track = {margin + left_chars * 8 * scale + margin,
                        layout.block.y + (row - track_h) / 2, one_row_track, track_h};
        return layout;
    }
    // Two rows: the words above, the track along the whole width below them.
    const int padding = row - 8 * scale;
    // Shrinks the characters until both fields fit with a margin between them, stopping at scale 1
    // however narrow the output. The padding was taken before this, so the space around the words
    // stays the same.
    while (scale > 1 && (left_chars + scene_chars) * 8 * scale + margin > width - 2 * margin) {
        --scale;
    }
    const int words_h = 8 * scale + padding;
    layout.block = place_block(words_h + row);
    layout.glyph_scale = scale;
    // An odd pixel of padding goes above the words: 5 splits into 3 above and 2 below.
    layout.text_y = layout.block.y + padding / 2 + padding % 2;
    layout.position_x = margin;
    layout.speed_x = margin + (position_chars + 1) * 8 * scale;
    layout.scene_x = width - margin - scene_chars * 8 * scale;
    layout.track = {margin, layout.block.y + words_h + (row - track_h) / 2,
                    std::max(1, width - 2 * margin), track_h};
    return layout;
}

// Multiplies before dividing to keep the fraction: retrace 3001 of 6002 on a track 1000 wide is
// column 500. A retrace past the end stays at the right end, and a total of 0 counts as 1 to avoid
// dividing by zero.
int track_x_of(const TimelineLayout& layout, std::uint64_t retrace, std::uint64_t total) {
    const std::uint64_t run = std::max<std::uint64_t>(1, total);
    return layout.track.x + static_cast<int>(std::min(retrace, run) *
                                             static_cast<std::uint64_t>(layout.track.w) / run);
}

// The reverse of track_x_of, also rounded down, so going there and back can land one column to the
// left. Column 250 of 1000 in a run of 6002 is retrace 1500; the right end gives the total itself.
std::uint64_t retrace_at_track_x(const TimelineLayout& layout, int x, std::uint64_t total) {
    const int into = std::clamp(x - layout.track.x, 0, layout.track.w);
    return total * static_cast<std::uint64_t>(into) /
           static_cast<std::uint64_t>(std::max(1, layout.track.w));
}

std::optional<std::uint64_t> retrace_at_point(const TimelineLayout& layout, int x, int y,
                                              std::uint64_t total) {
    const PixelRect& block = layout.block;
    // A little beyond either end of the track reaches the start and the end.
    const int reach = std::max(4, (layout.block.h - layout.track.h) / 4);
    // The block's full height counts, so the thin track is easy to hit, but sideways only the
    // track and its reach do. The right end is inclusive because that column stands for the total.
    if (y < block.y || y >= block.y + block.h || x < layout.track.x - reach ||
        x > layout.track.x + layout.track.w + reach) {
        return std::nullopt;
    }
    // The clamp in there turns a point within the reach into the start or the end of the run.
    return retrace_at_track_x(layout, x, total);
}

}  // namespace luminax
