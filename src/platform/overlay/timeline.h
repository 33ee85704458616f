// The player's timeline: a bar along the bottom of the view with the position and the run's
// length ("0:32.4 / 1:25.6") and the speed when it is not 1 ("1/2x") at its left, the scene on
// show at its right and a mark where each scene begins; the pointer over it names the scene and the
// time under it in a small label. Its words, its layout and the retrace under a click, the same for
// the window and the page. It is the host's, drawn beside or over the picture, never into a frame,
// so it reaches no frame log, screenshot or export.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/overlay/view_geometry.h"
#include "platform/pc/run_measure.h"
#include "platform/player/player_model.h"

namespace luminax {

// "m:ss.t" of retrace `retrace`, to the nearest tenth of a second.
std::string time_of_retrace(std::uint64_t retrace);
// The retrace `seconds` after the start (a whole retrace, rounded to the nearest).
std::uint64_t retrace_at_seconds(double seconds);
// Why a run shown from retrace `from` (up to `to`) would show nothing of a run that ends at
// `end_retrace`, in the words the user gave (`from_words`: "--from 86", "#t=86"), or "" when
// it shows something: "--from 86 is at or past the run's end: the run lasts 1:25.6 (6002
// retraces)".
std::string range_refusal(std::uint64_t end_retrace, std::uint64_t from,
                          std::string_view from_words, std::optional<std::uint64_t> to = {},
                          std::string_view to_words = {});

// "0:32.4 / 1:25.6": the position, padded to the length of the total so that the words keep
// their width as the position grows.
std::string timeline_position_text(const TimelineState& view);
// The name of the scene on show at `retrace` ("" before the first).
std::string timeline_scene_text(const TimelineState& view, std::uint64_t retrace);
// "swarm 0:32.4": what the label above the pointer says of the retrace under it.
std::string pointed_text(const TimelineState& view, std::uint64_t pointed);
// The characters of the field the scene on show is written in: its longest name.
int scene_field_chars();
// "1/2x" at a speed other than 1, "" at 1 (the usual speed goes without saying).
std::string timeline_speed_text(const TimelineState& view);
// The characters of the field the speed is written in, after the position and a space: the
// longest speed's words. The field is kept at 1 too, so that the bar's length never changes
// with the speed.
int speed_field_chars();

struct TimelineLayout {
    PixelRect block;  // black: the bar and its words, on one row or two
    PixelRect track;  // the line the position moves along
    int glyph_scale = 1;
    int text_y = 0;      // the top of the words' characters
    int position_x = 0;  // the position and the total start here
    int speed_x = 0;     // the speed's field starts here
    int scene_x = 0;     // the scene's field starts here
};

// The size of the rows of the timeline and of the messages in an output of `output` pixels.
int overlay_row_height(PixelSize output);
// The glyph scale for rows of overlay_row_height(output).
int overlay_glyph_scale(PixelSize output);

// Where the timeline lies in `output` with the picture at `picture`: along the bottom, below
// the picture when the black band there is high enough, else over the picture's bottom edge.
// The place does not depend on the position, the speed, the scene or the pointer. The track takes
// at least 60% of the width: when the words beside it would leave less, they go on a row of their
// own above it, in smaller characters when they would not fit otherwise.
TimelineLayout timeline_layout(PixelSize output, PixelRect picture, std::uint64_t total);
// The column of retrace `retrace` on the track.
int track_x_of(const TimelineLayout& layout, std::uint64_t retrace, std::uint64_t total);
// The retrace under column `x` of the track, clamped to the run.
std::uint64_t retrace_at_track_x(const TimelineLayout& layout, int x, std::uint64_t total);
// The retrace under the point (x, y) when it is on the timeline (a click or a tap seeks
// there), else none.
std::optional<std::uint64_t> retrace_at_point(const TimelineLayout& layout, int x, int y,
                                              std::uint64_t total);

}  // namespace luminax
