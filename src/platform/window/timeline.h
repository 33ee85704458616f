// The player's timeline: a thin bar below the picture with the position ("0:32.4 / 1:25.6")
// and a mark where each scene begins. The host draws it on black beside the intro's picture,
// never into a frame, so it reaches no frame log, screenshot or export.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/player/player.h"
#include "platform/window/view_geometry.h"

namespace luminax {

using TimelineView = TimelineState;

// "m:ss.t" of retrace `retrace` (tenths cut, not rounded).
std::string time_of_retrace(std::uint64_t retrace);
// "0:32.4 / 1:25.6 swarm": the position, the run's length and the scene on show, or the scene
// at `pointed` (the retrace under the pointer) when there is one.
std::string timeline_text(const TimelineView& view,
                          std::optional<std::uint64_t> pointed = std::nullopt);

// The retrace `seconds` after the start (a whole retrace, rounded to the nearest).
std::uint64_t retrace_at_seconds(double seconds);

struct TimelineLayout {
    PixelRect bar;    // the whole bar, black
    PixelRect track;  // the line the position moves along
    int glyph_scale = 1;
};

// The bar's height in an output of `output` pixels.
int timeline_height(PixelSize output);
// Where the bar and its track lie at the bottom of `output`.
TimelineLayout timeline_layout(PixelSize output, const std::string& text);
// The retrace under column `x` of the track, clamped to the run.
std::uint64_t retrace_at_track_x(const TimelineLayout& layout, int x, std::uint64_t total);

}  // namespace luminax
